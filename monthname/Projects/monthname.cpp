/*
 * monthname: reads a date typed as dd/mm/yyyy and prints it back with the
 * month's name first: 25/12/2013 is December 25, 2013. The day and the year
 * are printed as read, without any calendar check.
 *
 * Only months 1 to 12 have a name. A month outside 1 to 12, or none typed,
 * is reported on standard output and the program ends with status 1. A
 * number that is not typed counts as 0: a year not typed is printed as 0,
 * and a month not typed is no month. A prompt that cannot be written, or
 * input that cannot be read, ends it with status 3 and a message on
 * standard error (check_streams), as does output lost at the end, when
 * standard output is written out and closed.
 *
 * The prompt ends without a newline, so it is written out with fflush before
 * the program waits for the answer, whatever standard output is: a terminal,
 * a pipe or a file.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define EXIT_STREAM_ERROR	3	/* output lost or input unreadable */

static void check_streams();
static void stream_error(const char *what, int reason);

/* Registered before main runs: the check is made however the program ends. */
[[maybe_unused]] static const int streams_checked = std::atexit(check_streams);

int
main()
{
	const char *const months[] = {
		"January", "February", "March", "April", "May", "June",
		"July", "August", "September", "October", "November", "December"
	};
	int dd = 0, mm = 0, yyyy = 0;

	std::printf("Enter a date (dd/mm/yyyy): ");
	/*
	 * Output that is lost ends the program before it waits for input.
	 * Some C libraries tell a failed flush by the error indicator alone,
	 * so both are asked.
	 */
	if (std::fflush(stdout) == EOF || std::ferror(stdout))
		std::exit(EXIT_STREAM_ERROR);
	(void)std::scanf("%2d/%2d/%d", &dd, &mm, &yyyy);
	if (std::ferror(stdin))
		std::exit(EXIT_STREAM_ERROR);

	if (mm < 1 || mm > 12) {
		std::printf("No such month: use dd/mm/yyyy with a month from 1 to 12");
		return 1;
	}
	std::printf("You entered the date %s %d, %d", months[mm - 1], dd, yyyy);
	return 0;
}

/*
 * check_streams -- runs as the program ends, however it ends. A printf
 * succeeds into the buffer even when its text can never be written (a full
 * disk, a closed or broken pipe), so what is still buffered is written out
 * here, then standard output is closed: some losses only the close tells (a
 * quota, a file system that writes late). A stream that failed, now or
 * earlier, is reported on standard error, then the program ends with status
 * 3. The reason given is errno as the failing call left it: the flush's or
 * the close's own, or the last failure's when only one of the two streams
 * had failed before. A close that finds no standard output open (EBADF)
 * when every write succeeded lost nothing: nothing was written. Registered
 * before main runs, the check runs after all that the program does, so
 * nothing writes to standard output once it is closed. Standard error has
 * only the status to tell its own loss.
 */
static void
check_streams()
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
}

/* monthname: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "monthname: %s error: %s\n", what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "monthname: %s error\n", what);
}
