/*
 * endless: once Enter is pressed at its prompt, writes the numbers from 1
 * on, a line each, and never ends: only a stop from outside ends it. Its
 * lines go out a buffer at a time, each write as large as the C library
 * makes it, many lines long, with a character of two bytes on each line
 * ("12 ·"), so that a write the page splits may fall inside one. A page's
 * test runs it in place of a program: the prompt is the first thing it
 * shows of each run.
 */
#include <cstdio>

int
main()
{
	static char buffer[1 << 16];
	if (std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer) != 0)
		return 1;
	if (std::fputs("Enter starts the numbers: ", stdout) < 0 || std::fflush(stdout) != 0)
		return 1;
	for (int c = std::getchar(); c != '\n'; c = std::getchar())
		if (c == EOF)
			return 0;
	for (unsigned long line = 1;; line++)
		if (std::printf("%lu \xc2\xb7\n", line) < 0)
			return 1;
}
