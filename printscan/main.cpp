/*
 * printscan: formatted input and output drills. The program adds two
 * fractions typed as a/b + c/d; its other routines reformat a date, an item
 * record, a book number and a telephone number, sum a magic square, and show
 * what field widths, precisions and conversions typed side by side do.
 *
 * Every variable that scanf fills starts at 0, so input that ends early or
 * does not match the format prints zeros for the parts that were not read.
 * Sums are computed in long long, where they cannot overflow; a fraction
 * sum is checked before it is printed as a pair of ints.
 *
 * Each prompt is written out with fflush before the program waits for the
 * answer, whatever standard output is (a terminal, a pipe or a file): most
 * prompts end without a newline, and a pipe or a file would hold back even
 * the one that ends with one (pr_05).
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define EXIT_STREAM_ERROR	3	/* output lost or input unreadable */

void tprintf();
void addfrac();
void ex_01();
void ex_02();
void ex_04();
void ex_05();
void pr_01();
void pr_02();
void pr_03();
void pr_04();
void pr_05();
void pr_06();

static void print_sum(int num1, int denom1, int num2, int denom2);
static bool fits_int(long long value);
static long long sum4(int a, int b, int c, int d);

static void check_streams();
static void stream_error(const char *what, int reason);

/* Registered before main runs: the check is made however the program ends. */
[[maybe_unused]] static const int streams_checked = std::atexit(check_streams);

int
main()
{
	pr_06();
	return 0;
}

/*
 * tprintf: prints 40 and the float 839.21 through a row of field widths,
 * flags and precisions, one line for each value. Reads nothing.
 */
void
tprintf()
{
	int i = 40;
	float x = 839.21f;

	std::printf("|%d|%5d|%-5d|%5.3d|\n", i, i, i, i);
	std::printf("|%10.3f|%10.3e|%-10g|\n", x, x, x);
}

/*
 * addfrac: asks for two fractions at two prompts and prints their sum over
 * the product of the denominators, unreduced, as pr_06 does.
 */
void
addfrac()
{
	int num1 = 0;
	int denom1 = 0;
	int num2 = 0;
	int denom2 = 0;

	std::printf("Enter first fraction: ");
	std::fflush(stdout);
	(void)std::scanf("%d / %d", &num1, &denom1);
	std::printf("Enter second fraction: ");
	std::fflush(stdout);
	(void)std::scanf("%d / %d", &num2, &denom2);
	print_sum(num1, denom1, num2, denom2);
}

/*
 * ex_01: prints two ints and three doubles with fixed widths and
 * precisions; the last line ends with the blank that %-6.2g pads with.
 */
void
ex_01()
{
	std::printf("%6d,%4d\n", 86, 1040);
	std::printf("%12.5e\n", 30.253);
	std::printf("%.4f\n", 83.162);
	std::printf("%-6.2g\n", 9.979e-7);
}

/*
 * ex_02: empty; the routine prints nothing and reads nothing.
 */
void
ex_02()
{
}

/*
 * ex_04: reads an int, a float and an int with no separators in the format
 * and prints them back, with no prompt and no final newline. Each
 * conversion starts where the one before stopped, so "4.5 6" gives
 * i = 4, x = 0.5, j = 6.
 */
void
ex_04()
{
	int i = 0;
	int j = 0;
	float x = 0.0f;

	(void)std::scanf("%d%f%d", &i, &x, &j);
	std::printf("i = %d, x = %.1f, j = %d", i, x, j);
}

/*
 * ex_05: reads a float, an int and a float with no separators in the
 * format and prints them back, with no prompt and no final newline. The
 * floats are single precision, so 12345.678 prints as 12345.677734.
 */
void
ex_05()
{
	int i = 0;
	float x = 0.0f;
	float y = 0.0f;

	(void)std::scanf("%f%d%f", &x, &i, &y);
	std::printf("x = %f, i = %d, y = %f", x, i, y);
}

/*
 * pr_01: asks for a date as dd/mm/yyyy and prints it as yyyymmdd, each part
 * zero-filled to its width, with no final newline. Parts are not checked:
 * 1/1/99 prints 00990101.
 */
void
pr_01()
{
	int dd = 0;
	int mm = 0;
	int yyyy = 0;

	std::printf("Enter a date (dd/mm/yyyy): ");
	std::fflush(stdout);
	(void)std::scanf("%d/%d/%d", &dd, &mm, &yyyy);
	std::printf("You entered date: %.4d%.2d%.2d", yyyy, mm, dd);
}

/*
 * pr_02: asks for an item number, a price and a purchase date, then prints
 * them as one row under a two-line header laid out with tabs. The date
 * prompt shows commas, but the date is read with slashes.
 */
void
pr_02()
{
	int number = 0;
	int dd = 0;
	int mm = 0;
	int yyyy = 0;
	float price = 0.0f;

	std::printf("Enter item number: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &number);
	std::printf("Enter item price: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &price);
	std::printf("Enter purchase date (dd, mm, yyyy): ");
	std::fflush(stdout);
	(void)std::scanf("%d/%d/%d", &dd, &mm, &yyyy);
	std::puts("\nItem\t\tUnit\t\tPurchase");
	std::puts(" \t\tPrice\t\tDate");
	std::printf("%d\t\t$  %.2f\t%.2d/%.2d/%.4d\n", number, price,
	    dd, mm, yyyy);
}

/*
 * pr_03: asks for a book number typed as five groups joined by hyphens and
 * prints each group on its own line. The groups are numbers, so leading
 * zeros are dropped, and the check digit is printed, not verified.
 */
void
pr_03()
{
	int prefix = 0;
	int groupID = 0;
	int publisher = 0;
	int number = 0;
	int check = 0;

	std::printf("Enter ISBN: ");
	std::fflush(stdout);
	(void)std::scanf("%d-%d-%d-%d-%d", &prefix, &groupID, &publisher,
	    &number, &check);
	std::printf("GS1 prefix: %d\n", prefix);
	std::printf("Group identifier: %d\n", groupID);
	std::printf("Publisher code: %d\n", publisher);
	std::printf("Item number: %d\n", number);
	std::printf("Check digit: %d\n", check);
}

/*
 * pr_04: asks for a telephone number as (xxx) xxx-xxxx and prints its three
 * groups joined by dots, with no final newline. The opening parenthesis
 * must be the first character typed; leading zeros of a group are dropped.
 */
void
pr_04()
{
	int a = 0;
	int b = 0;
	int c = 0;

	std::printf("Enter phone number [(xxx) xxx-xxxx]: ");
	std::fflush(stdout);
	(void)std::scanf("(%d) %d-%d", &a, &b, &c);
	std::printf("You entered: %d.%d.%d", a, b, c);
}

/*
 * pr_05: reads sixteen numbers, on one line or several, and prints them as
 * a 4 x 4 square with each row's sum at its right, then the sums of the
 * columns between the sums of the two diagonals, each diagonal's sum at the
 * corner where it ends. The reader judges whether the square is magic.
 * Sums are exact even when they do not fit in an int; a value wider than
 * its field pushes the rest of its line to the right.
 */
void
pr_05()
{
	int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
	int i5 = 0, i6 = 0, i7 = 0, i8 = 0;
	int i9 = 0, i10 = 0, i11 = 0, i12 = 0;
	int i13 = 0, i14 = 0, i15 = 0, i16 = 0;

	std::puts("Enter numbers from 1 to 16 in any order:");
	std::fflush(stdout);
	(void)std::scanf("%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d",
	    &i1, &i2, &i3, &i4, &i5, &i6, &i7, &i8,
	    &i9, &i10, &i11, &i12, &i13, &i14, &i15, &i16);
	std::putchar('\n');
	std::printf("%6d %2d %2d %2d |%2lld\n", i1, i2, i3, i4,
	    sum4(i1, i2, i3, i4));
	std::printf("%6d %2d %2d %2d |%2lld\n", i5, i6, i7, i8,
	    sum4(i5, i6, i7, i8));
	std::printf("%6d %2d %2d %2d |%2lld\n", i9, i10, i11, i12,
	    sum4(i9, i10, i11, i12));
	std::printf("%6d %2d %2d %2d |%2lld\n", i13, i14, i15, i16,
	    sum4(i13, i14, i15, i16));
	std::puts("--------------- | --");
	std::printf("%2lld |%2lld %2lld %2lld %2lld |%2lld\n",
	    sum4(i4, i7, i10, i13),
	    sum4(i1, i5, i9, i13),
	    sum4(i2, i6, i10, i14),
	    sum4(i3, i7, i11, i15),
	    sum4(i4, i8, i12, i16),
	    sum4(i1, i6, i11, i16));
	std::putchar('\n');
}

/*
 * pr_06: asks for two fractions joined by a plus sign, as 5/6 + 3/4 or
 * 5/6+3/4, and prints their sum over the product of the denominators,
 * unreduced. The slashes and the plus sign must be typed.
 */
void
pr_06()
{
	int num1 = 0;
	int denom1 = 0;
	int num2 = 0;
	int denom2 = 0;

	std::printf("Enter two fractions separated by a plus sign: ");
	std::fflush(stdout);
	(void)std::scanf("%d / %d + %d / %d", &num1, &denom1, &num2, &denom2);
	print_sum(num1, denom1, num2, denom2);
}

/*
 * Prints num1/denom1 + num2/denom2 as (num1 * denom2 + num2 * denom1) over
 * denom1 * denom2, never reduced; a zero denominator is printed like any
 * other. A numerator or denominator outside the range of int is reported
 * instead. The cross products need not fit in an int themselves: only the
 * printed sum must.
 */
static void
print_sum(int num1, int denom1, int num2, int denom2)
{
	long long result_num;
	long long result_denom;

	result_denom = static_cast<long long>(denom1) * denom2;
	if (!fits_int(result_denom)) {
		std::printf("The sum does not fit in an int\n");
		return;
	}
	/*
	 * A cross product is at most 2^62 in size, and reaches it only when
	 * both factors are INT_MIN. Both products reach it only when both
	 * denominators are INT_MIN, refused above, so the sum of the two
	 * stays inside long long.
	 */
	result_num = static_cast<long long>(num1) * denom2 +
	    static_cast<long long>(num2) * denom1;
	if (!fits_int(result_num)) {
		std::printf("The sum does not fit in an int\n");
		return;
	}
	std::printf("The sum is %d/%d\n", static_cast<int>(result_num),
	    static_cast<int>(result_denom));
}

static bool
fits_int(long long value)
{
	return value >= INT_MIN && value <= INT_MAX;
}

/*
 * a + b + c + d, added in that order in long long, where four ints cannot
 * overflow.
 */
static long long
sum4(int a, int b, int c, int d)
{
	return static_cast<long long>(a) + b + c + d;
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

/* printscan: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "printscan: %s error: %s\n", what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "printscan: %s error\n", what);
}
