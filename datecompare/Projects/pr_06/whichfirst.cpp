/*
 * datecompare: reads two dates as day/month/year and prints the earlier one
 * first, or that they are the same day.
 *
 * No member of a date is checked: day 32 of January is 1 February, day 0 of
 * March is the last day of February, and month 13 is January of the next
 * year. Leap years are the years divisible by 4, with no century rule. A
 * number that is not typed counts as 0.
 *
 * Each prompt ends without a newline, so it is written out with fflush
 * before the program waits for the answer, whatever standard output is: a
 * terminal, a pipe or a file.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define EXIT_STREAM_ERROR	3	/* output lost or input unreadable */

struct date {
	int	day;
	int	month;
	int	year;
};

long long day_of_year(struct date d);
int compare_dates(struct date d1, struct date d2);

static void check_streams();
static void stream_error(const char *what, int reason);

/* Registered before main runs: the check is made however the program ends. */
[[maybe_unused]] static const int streams_checked = std::atexit(check_streams);

int
main()
{
	struct date d1 = {0, 0, 0}, d2 = {0, 0, 0};

	std::printf("Enter first date: ");
	std::fflush(stdout);
	(void)std::scanf("%d/%d/%d", &d1.day, &d1.month, &d1.year);
	std::printf("Enter second date: ");
	std::fflush(stdout);
	(void)std::scanf("%d/%d/%d", &d2.day, &d2.month, &d2.year);

	if (compare_dates(d1, d2) < 0)
		std::printf("%d/%d/%d is earlier than %d/%d/%d.",
		    d1.day, d1.month, d1.year, d2.day, d2.month, d2.year);
	else if (compare_dates(d1, d2) > 0)
		std::printf("%d/%d/%d is earlier than %d/%d/%d.",
		    d2.day, d2.month, d2.year, d1.day, d1.month, d1.year);
	else
		std::printf("Dates are the same.");
	return 0;
}

/*
 * day_of_year -- the number of d's day within its year, 1 for 1 January.
 * A month of 1 or less adds no month lengths, a month of 13 or more adds
 * all twelve. The count is a long long: any int day plus a year's worth of
 * months fits, where an int would overflow.
 */
long long
day_of_year(struct date d)
{
	int feb;
	int i;
	long long days;

	feb = d.year % 4 == 0 ? 29 : 28;
	const int days_in_months[13] =
	    {0, 31, feb, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

	days = d.day;
	/* A month above 13 stops at the end of the table, as 13 does. */
	for (i = 1; i < d.month && i < 13; i++)
		days += days_in_months[i];
	return days;
}

/*
 * compare_dates -- -1 if d1 comes before d2, 0 if they are the same day,
 * 1 if d1 comes after. Each date becomes a serial day count, its day of the
 * year plus 365 times its year plus the leap years before that year, so
 * that consecutive days get consecutive counts across month and year ends.
 * For years of any int the counts stay below 2^40, so a long long holds
 * them.
 */
int
compare_dates(struct date d1, struct date d2)
{
	long long y1 = d1.year, y2 = d2.year;
	long long days1, days2;

	/*
	 * The leap years before year y are those from 0 up to y - 1, year 0
	 * included; for a y of 0 or less, minus those from y up to -1. In long
	 * long, -y cannot overflow.
	 */
	days1 = day_of_year(d1) + 365 * y1 +
	    (y1 > 0 ? (y1 + 3) / 4 : -(-y1 / 4));
	days2 = day_of_year(d2) + 365 * y2 +
	    (y2 > 0 ? (y2 + 3) / 4 : -(-y2 / 4));
	if (days1 < days2)
		return -1;
	if (days1 == days2)
		return 0;
	return 1;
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

/* datecompare: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "datecompare: %s error: %s\n", what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "datecompare: %s error\n", what);
}
