/*
 * The check of the standard streams at exit. A printf whose text is still
 * in the buffer succeeds even when that text can never be written (a full
 * disk, a closed or broken pipe): only the flush at the end finds out. So
 * the streams are flushed and closed here, before the C library would do it
 * silently, and what failed is reported with a status of its own.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stream_check.h"

/*
 * The Windows C runtime sets errno after some failed writes and not after
 * others (a full device, a pipe whose reader is gone, a closed output), so a
 * reason there would be a guess: its write errors are reported without one.
 */
#if defined(_WIN32)
#define WRITE_REASON_KNOWN	false
#else
#define WRITE_REASON_KNOWN	true
#endif

static void check_streams();
static int read_error_reason();
static bool close_failed(std::FILE *stream);
static void report(const char *what, int reason);

/* Registered as the program starts, before main, so no program calls it. */
static const int registered = std::atexit(check_streams);

/*
 * errno as exit_stream_error found it, for the input when a read had failed
 * and for the output otherwise: the C library keeps no other record.
 */
static int read_failure_reason = 0;
static int write_failure_reason = 0;

void
exit_stream_error()
{
	int reason = errno;

	if (std::ferror(stdin))
		read_failure_reason = reason;
	else
		write_failure_reason = reason;
	std::exit(EXIT_STREAM_ERROR);
}

static void
check_streams()
{
	bool read_failed, write_failed;
	int read_reason = 0, write_reason;

	(void)registered;
	read_failed = std::ferror(stdin) != 0;
	if (read_failed)
		read_reason = read_error_reason();
	errno = 0;
	write_failed = close_failed(stdout);
	write_reason = errno;
	/*
	 * A failed write leaves nothing in the buffer, so a close with nothing
	 * left to write succeeds; the reason is then the one the program met.
	 */
	if (read_failed && read_reason == 0)
		read_reason = read_failure_reason;
	if (write_failed && write_reason == 0)
		write_reason = write_failure_reason;
	if (read_failed)
		report("read", read_reason);
	if (write_failed)
		report("write", WRITE_REASON_KNOWN ? write_reason : 0);
	/*
	 * Standard error has nowhere to report its own loss but the status. It
	 * is unbuffered, so its error indicator already tells; it stays open
	 * for what the sanitizers and valgrind may still have to say.
	 */
	if (read_failed || write_failed || std::ferror(stderr))
		std::_Exit(EXIT_STREAM_ERROR);
}

/*
 * A stream keeps no reason with its error indicator, and errno may have
 * changed since: so the input is asked once more. The errors met here (a
 * directory, an I/O error, no data yet on a non-blocking input) come back at
 * once; if the read now succeeds, the reason is unknown.
 */
static int
read_error_reason()
{
	std::clearerr(stdin);
	errno = 0;
	if (std::getc(stdin) == EOF && std::ferror(stdin))
		return errno;
	return 0;
}

/*
 * Whether writing or closing stream failed; errno tells why. The flush comes
 * first, so that a failure to write what was still buffered is told from a
 * failure of the close alone: a stream closed before the program started
 * (>&-) to which nothing was written fails only its close, with EBADF, and
 * nothing was lost. Writing to a pipe whose reader is gone (EPIPE, where
 * SIGPIPE is ignored) loses output like any other failure, and is reported.
 */
static bool
close_failed(std::FILE *stream)
{
	bool failed = std::ferror(stream) != 0;
	int reason = errno;

	if (std::fflush(stream) != 0) {
		failed = true;
		reason = errno;
	}
	if (std::fclose(stream) != 0 && (failed || errno != EBADF)) {
		if (!failed)
			reason = errno;
		failed = true;
	}
	errno = reason;
	return failed;
}

static void
report(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "%s: %s error: %s\n", stream_check_program, what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "%s: %s error\n", stream_check_program, what);
}
