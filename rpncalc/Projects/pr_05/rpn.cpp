/*
 * rpncalc: evaluates Reverse Polish expressions of single-digit operands.
 * Blanks are optional ("12+=" is 1 + 2), "=" prints the value and asks for
 * the next expression, "q" prints the value and ends the program. Characters
 * other than digits, + - * / = and q are skipped. A prompt that cannot be
 * written, or input that cannot be read, ends it with status 3, reported by
 * the check of the streams that every program links (stream_check.h).
 *
 * Each prompt ends without a newline, so it is written out with fflush
 * before the program waits for the answer, whatever standard output is: a
 * terminal, a pipe or a file.
 */
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "stack.h"
#include "stream_check.h"

[[noreturn]] static void stop(const char *message);
static int wrapped(unsigned value);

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
			exit_stream_error();
		for (;;) {
			if (std::scanf(" %c", &ch) != 1) {
				if (std::ferror(stdin))
					exit_stream_error();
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
