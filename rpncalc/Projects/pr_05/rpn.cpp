/*
 * rpncalc: evaluates Reverse Polish expressions of single-digit operands.
 * Blanks are optional ("12+=" is 1 + 2), "=" prints the value and asks for
 * the next expression, "q" prints the value and ends the program. Characters
 * other than digits, + - * / = and q are skipped. A prompt that cannot be
 * written, or input that cannot be read, ends it with status 3 and a message
 * on standard error (check_streams), as does output lost at the end, when
 * standard output is written out and closed.
 *
 * Each prompt ends without a newline, so it is written out with fflush
 * before the program waits for the answer, whatever standard output is: a
 * terminal, a pipe or a file.
 */
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stack.h"

#define EXIT_STREAM_ERROR	3	/* output lost or input unreadable */

[[noreturn]] static void stop(const char *message);
static int wrapped(unsigned value);

static void check_streams();
static void stream_error(const char *what, int reason);

/* Registered before main runs: the check is made however the program ends. */
[[maybe_unused]] static const int streams_checked = std::atexit(check_streams);

int
main()
{
	char ch = '\0';
	int temp;
	int dividend;

	while (ch != 'q') {
		std::printf("Enter an RPN expression: ");
		/*
		 * Output that is lost ends the program rather than the input.
		 * Some C libraries tell a failed flush by the error indicator
		 * alone, so both are asked.
		 */
		if (std::fflush(stdout) == EOF || std::ferror(stdout))
			std::exit(EXIT_STREAM_ERROR);
		for (;;) {
			if (std::scanf(" %c", &ch) != 1) {
				if (std::ferror(stdin))
					std::exit(EXIT_STREAM_ERROR);
				stop("End of input before q!");
			}
			if (ch == '=' || ch == 'q')
				break;
			if (std::isdigit(static_cast<unsigned char>(ch))) {
				push(ch - '0');
			} else if (ch == '+') {
				temp = pop();
				push(wrapped(static_cast<unsigned>(pop()) +
				    static_cast<unsigned>(temp)));
			} else if (ch == '-') {
				temp = pop();
				push(wrapped(static_cast<unsigned>(pop()) -
				    static_cast<unsigned>(temp)));
			} else if (ch == '*') {
				temp = pop();
				push(wrapped(static_cast<unsigned>(pop()) *
				    static_cast<unsigned>(temp)));
			} else if (ch == '/') {
				temp = pop();
				dividend = pop();
				if (temp == 0)
					stop("Division by zero!");
				if (temp == -1 && dividend == INT_MIN)
					stop("The quotient does not fit in an int!");
				push(dividend / temp);
			}
		}
		std::printf("Value of expression: %d\n", pop());
		make_empty();
	}
	return 0;
}

/*
 * Stops the program like the stack module's errors: the message on standard
 * output without a newline, then exit status 1. Used for what the stack
 * cannot see: a quotient that does not exist and input that runs out.
 */
static void
stop(const char *message)
{
	std::printf("%s", message);
	std::exit(1);
}

/*
 * Sums, differences and products wrap modulo 2^32. They are computed in
 * unsigned arithmetic, where wrapping is defined, and converted back.
 */
static int
wrapped(unsigned value)
{
	return static_cast<int>(value);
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

/* rpncalc: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "rpncalc: %s error: %s\n", what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "rpncalc: %s error\n", what);
}
