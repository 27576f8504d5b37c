// Runs one routine of a drill program by name, so that every routine, not only
// the one the program's own main calls, can be used and tested alone.
//
//	PROGRAM-routine           lists the routines, one per line: the name,
//	                          then a few words on what the routine does
//	PROGRAM-routine NAME      runs routine NAME once, then exits 0
//
// An unknown name, or more than one argument, is an error: exit status 2.
// Output that cannot be written and input that cannot be read are errors too,
// reported under the runner's name: exit status 3. Standard output is closed
// as the runner ends, whatever it did: a loss that only the close tells is
// one too.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "routine_runner.h"

#define EXIT_STREAM_ERROR	3	/* output lost or input unreadable */

[[noreturn]] static void check_streams(int status);
static void stream_error(const char *what, int reason);

static int
usage()
{
	std::fprintf(stderr, "usage: %s-routine [routine]\n"
	    "With no routine named, lists the routines of %s.\n",
	    program_name, program_name);
	return 2;
}

int
main(int argc, char *argv[])
{
	int i;
	int width;

	if (argc == 1) {
		width = 0;
		for (i = 0; i < routine_count; i++) {
			int length = static_cast<int>(std::strlen(routines[i].name));
			if (length > width)
				width = length;
		}
		for (i = 0; i < routine_count; i++)
			std::printf("%-*s  %s\n", width, routines[i].name,
			    routines[i].about);
		check_streams(0);
	}
	if (argc != 2)
		check_streams(usage());
	for (i = 0; i < routine_count; i++) {
		if (std::strcmp(argv[1], routines[i].name) == 0) {
			routines[i].run();
			check_streams(0);
		}
	}
	std::fprintf(stderr, "%s-routine: %s has no routine named \"%s\";"
	    " run %s-routine alone to list them\n",
	    program_name, program_name, argv[1], program_name);
	check_streams(2);
}

/*
 * The check that the drill program makes as it ends, made here instead, on
 * every way out of main, so that its messages name the runner: what is still
 * buffered is written out, standard output is closed, and a stream that
 * failed is reported on standard error with errno as the failing call left
 * it (the flush's or the close's own, or the last failure's when only one
 * stream had failed before; a close that finds no standard output open
 * after every write succeeded lost nothing). The runner then ends at once,
 * with status 3 if a stream failed and STATUS otherwise, through _Exit: the
 * program's own check, registered with atexit, never runs on a standard
 * output already closed, and cannot report the same failure again.
 */
static void
check_streams(int status)
{
	bool read_failed = std::ferror(stdin) != 0;
	bool write_failed = std::ferror(stdout) != 0;
	int read_reason = 0;
	int write_reason = 0;

	if (read_failed != write_failed)
		read_reason = write_reason = errno;
	errno = 0;
	if (std::fflush(stdout) == EOF)
		write_reason = errno;
	write_failed = std::ferror(stdout) != 0;
	errno = 0;
	if (std::fclose(stdout) == EOF && !write_failed && errno != EBADF) {
		write_failed = true;
		write_reason = errno;
	}
	if (read_failed)
		stream_error("read", read_reason);
	if (write_failed)
		stream_error("write", write_reason);
	if (read_failed || write_failed || std::ferror(stderr))
		std::_Exit(EXIT_STREAM_ERROR);
	std::_Exit(status);
}

/* PROGRAM-routine: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "%s-routine: %s error: %s\n", program_name,
		    what, std::strerror(reason));
	else
		std::fprintf(stderr, "%s-routine: %s error\n", program_name, what);
}
