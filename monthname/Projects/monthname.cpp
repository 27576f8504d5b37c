/*
 * monthname: reads a date typed as dd/mm/yyyy and prints it back with the
 * month's name first: 25/12/2013 is December 25, 2013. The day and the year
 * are printed as read, without any calendar check.
 *
 * Only months 1 to 12 have a name. Input that holds no month, and a month
 * outside 1 to 12, are reported on standard error and the program ends with
 * status 1. A year that is not typed is printed as 0. Input that cannot be
 * read ends it with status 3 (stream_check.h).
 *
 * The prompt ends without a newline, so it is written out with fflush before
 * the program waits for the answer, whatever standard output is: a terminal,
 * a pipe or a file.
 */
#include <cstdio>

#include "stream_check.h"

int
main()
{
	const char *const months[] = {
		"January", "February", "March", "April", "May", "June",
		"July", "August", "September", "October", "November", "December"
	};
	int dd = 0, mm = 0, yyyy = 0;
	int fields;

	std::printf("Enter a date (dd/mm/yyyy): ");
	std::fflush(stdout);
	fields = std::scanf("%2d/%2d/%d", &dd, &mm, &yyyy);

	/* Input that cannot be read is reported as the program ends. */
	if (fields == EOF && std::ferror(stdin))
		exit_stream_error();
	if (fields < 2) {
		std::fflush(stdout);
		std::fprintf(stderr, "monthname: no month read: type the date as dd/mm/yyyy\n");
		return 1;
	}
	if (mm < 1 || mm > 12) {
		std::fflush(stdout);
		std::fprintf(stderr, "monthname: %d is not a month: use 1 to 12\n", mm);
		return 1;
	}
	std::printf("You entered the date %s %d, %d", months[mm - 1], dd, yyyy);
	return 0;
}
