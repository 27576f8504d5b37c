/*
 * flood: writes the numbers 1 to 200000, a line each, each line written
 * out on its own (fflush), as a program writing to a terminal line by line
 * does, then ends with status 0. A page's test runs it in place of a
 * program: far more than the terminal can show at once, all of which must
 * reach it, in order.
 */
#include <cstdio>

#define LINES	200000

int
main()
{
	for (long line = 1; line <= LINES; line++)
		if (std::printf("%ld\n", line) < 0 || std::fflush(stdout) != 0)
			return 1;
	return 0;
}
