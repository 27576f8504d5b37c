/*
 * arith: drills on integer expressions and digit arithmetic. The program
 * computes the check digit of an EAN-13 code; its other routines compute
 * UPC-A check digits, reverse two- and three-digit numbers, print a number
 * in octal and print the values of fixed expressions on division,
 * remainder, compound assignment, increment and decrement.
 *
 * A digit or number that the input does not supply counts as 0.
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

static int check_digit(int total);
void upc();
void ex_01();
void ex_02();
void ex_09();
void ex_10();
void ex_11();
void ex_12();
void ex_13();
void ex_14();
void ex_15();
void pr_01();
void pr_02();
void pr_03();
void pr_04();
void pr_05();
void pr_06();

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
 * The check digit of a weighted digit sum: 9 - ((total - 1) mod 10), with
 * the remainder taken in 0 to 9. total is a sum of digits, 0 or more.
 */
static int
check_digit(int total)
{
	/* Shifted by 10 so that a total of 0 gives the remainder 9, not -1. */
	return 9 - (total - 1 + 10) % 10;
}

/*
 * UPC-A check digit over three prompts: the first digit, then two groups of
 * five digits. Weight 3 falls on the odd positions of the eleven.
 */
void
upc()
{
	int d = 0;
	int i1 = 0, i2 = 0, i3 = 0, i4 = 0, i5 = 0;
	int j1 = 0, j2 = 0, j3 = 0, j4 = 0, j5 = 0;
	int first_sum;
	int second_sum;
	int total;

	std::printf("Enter the first (single) digit: ");
	std::fflush(stdout);
	(void)std::scanf("%1d", &d);
	std::printf("Enter first group of five digits: ");
	std::fflush(stdout);
	(void)std::scanf("%1d%1d%1d%1d%1d", &i1, &i2, &i3, &i4, &i5);
	std::printf("Enter second group of five digits: ");
	std::fflush(stdout);
	(void)std::scanf("%1d%1d%1d%1d%1d", &j1, &j2, &j3, &j4, &j5);

	first_sum = d + i2 + i4 + j1 + j3 + j5;
	second_sum = i1 + i3 + i5 + j2 + j4;
	total = 3 * first_sum + second_sum;
	std::printf("Check digit: %d\n", check_digit(total));
}

/*
 * Division and remainder: prints 1 2, then 0, then 1, then 0.
 */
void
ex_01()
{
	int i, j, k;

	i = 5;
	j = 3;
	std::printf("%d %d\n", i / j, i % j);

	i = 2;
	j = 3;
	std::printf("%d\n", (i + 10) % j);

	i = 7;
	j = 8;
	k = 9;
	std::printf("%d\n", (i + 10) % k / j);

	i = 1;
	j = 2;
	k = 3;
	std::printf("%d\n", (i + 5) % (j + 2) / k);
}

/*
 * Negation before and after a division: prints -9 twice.
 */
void
ex_02()
{
	int i, j;

	i = 9;
	j = 1;
	std::printf("%d\n", (-i) / j);
	std::printf("%d\n", -(i / j));
}

/*
 * Compound and chained assignment: prints 63 8, then 3 2 1, then 2 -1 3,
 * then 0 0 0. A chain is done from the right: j changes before i.
 */
void
ex_09()
{
	int i, j, k;

	i = 7;
	j = 8;
	i *= j + 1;
	std::printf("%d %d\n", i, j);

	i = j = k = 1;
	i += j += k;
	std::printf("%d %d %d\n", i, j, k);

	i = 1;
	j = 2;
	k = 3;
	i -= j -= k;
	std::printf("%d %d %d\n", i, j, k);

	i = 2;
	j = 1;
	k = 0;
	i *= j *= k;
	std::printf("%d %d %d\n", i, j, k);
}

/*
 * Assignments used as values: prints 12 12, then 3 4, then 2 8, then 6 9.
 */
void
ex_10()
{
	int i, j;

	i = 6;
	j = i += i;
	std::printf("%d %d\n", i, j);

	i = 5;
	j = (i -= 2) + 1;
	std::printf("%d %d\n", i, j);

	i = 7;
	j = 6 + (i = 2);
	std::printf("%d %d\n", i, j);

	i = 2;
	j = 8;
	/*
	 * One statement each: assigning j twice in a single expression
	 * would leave the order of the two stores, and so the result, open.
	 */
	i = 6;
	j = 3;
	j = j + i;
	std::printf("%d %d\n", i, j);
}

/*
 * Postfix and prefix increment and decrement: prints 0 2, then 4 11 6,
 * then 0 8 7, then 3 4 5 4.
 */
void
ex_11()
{
	int i, j, k;

	/*
	 * The expression is printed by a call of its own: in the same call
	 * as i, reading i beside i++ would be unsequenced.
	 */
	i = 1;
	std::printf("%d ", i++ - 1);
	std::printf("%d\n", i);

	i = 10;
	j = 5;
	std::printf("%d ", i++ - ++j);
	std::printf("%d %d\n", i, j);

	i = 7;
	j = 8;
	std::printf("%d ", i++ - --j);
	std::printf("%d %d\n", i, j);

	i = 3;
	j = 4;
	k = 5;
	std::printf("%d ", i++ - j++ + --k);
	std::printf("%d %d %d\n", i, j, k);
}

/*
 * Increment and decrement inside arithmetic: prints 6 16, then 6 -7,
 * then 6 23, then 6 15.
 */
void
ex_12()
{
	int i, j;

	i = 5;
	j = ++i * 3 - 2;
	std::printf("%d %d\n", i, j);

	i = 5;
	j = 3 - 2 * i++;
	std::printf("%d %d\n", i, j);

	i = 7;
	j = 3 * i-- + 2;
	std::printf("%d %d\n", i, j);

	i = 7;
	j = 3 + --i * 2;
	std::printf("%d %d\n", i, j);
}

/*
 * ex_13, ex_14 and ex_15 are left empty: they print nothing.
 */
void
ex_13()
{
}

void
ex_14()
{
}

void
ex_15()
{
}

/*
 * Reverses a two-digit number: the ones digit, then the rest (28 gives 82,
 * 123 gives 312). A negative number keeps its sign in both parts: -28
 * gives -8-2.
 */
void
pr_01()
{
	int n = 0;

	std::printf("Enter two-digit number: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &n);
	std::printf("The reversal is: %d%d\n", n % 10, n / 10);
}

/*
 * Reverses a three-digit number by arithmetic: ones, tens, then the rest
 * (123 gives 321, 1234 gives 4312). Each part of a negative number keeps
 * the sign.
 */
void
pr_02()
{
	int n = 0;

	std::printf("Enter three-digit n: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &n);
	std::printf("The reversal is: %d%d%d\n", n % 10, (n / 10) % 10, n / 100);
}

/*
 * Reverses a three-digit number read one digit at a time; digits may be
 * separated by white space, and digits after the third are left unread.
 */
void
pr_03()
{
	int hundreds = 0;
	int tens = 0;
	int ones = 0;

	std::printf("Enter three-digit number: ");
	std::fflush(stdout);
	(void)std::scanf("%1d%1d%1d", &hundreds, &tens, &ones);
	std::printf("The reversal is: %d%d%d\n", ones, tens, hundreds);
}

/*
 * Prints a number as five octal digits, leading zeros included, and no
 * newline. Above 32767 only the low five digits appear; a negative number
 * gives negative remainders (-9 gives 000-1-1).
 */
void
pr_04()
{
	int n = 0;

	std::printf("Enter a number between 0 and 32767: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &n);
	std::printf("In octal, your number is: %d%d%d%d%d",
	    (n / 4096) % 8, (n / 512) % 8, (n / 64) % 8, (n / 8) % 8, n % 8);
}

/*
 * UPC-A check digit with the eleven digits read at one prompt, run together
 * or separated by white space; the sums are those of upc.
 */
void
pr_05()
{
	int d = 0;
	int i1 = 0, i2 = 0, i3 = 0, i4 = 0, i5 = 0;
	int j1 = 0, j2 = 0, j3 = 0, j4 = 0, j5 = 0;
	int first_sum;
	int second_sum;
	int total;

	std::printf("Enter the first 11 digits of UPC:  ");
	std::fflush(stdout);
	(void)std::scanf("%1d%1d%1d%1d%1d%1d%1d%1d%1d%1d%1d",
	    &d, &i1, &i2, &i3, &i4, &i5, &j1, &j2, &j3, &j4, &j5);

	first_sum = d + i2 + i4 + j1 + j3 + j5;
	second_sum = i1 + i3 + i5 + j2 + j4;
	total = 3 * first_sum + second_sum;
	std::printf("Check digit: %d\n", check_digit(total));
}

/*
 * EAN-13 check digit of the first twelve digits, run together or separated
 * by white space. Weight 3 falls on the even positions.
 */
void
pr_06()
{
	int i1 = 0, i2 = 0, i3 = 0, i4 = 0, i5 = 0, i6 = 0;
	int i7 = 0, i8 = 0, i9 = 0, i10 = 0, i11 = 0, i12 = 0;
	int first_sum;
	int second_sum;
	int total;

	std::printf("Enter the first 12 digits of EAN: ");
	std::fflush(stdout);
	(void)std::scanf("%1d%1d%1d%1d%1d%1d%1d%1d%1d%1d%1d%1d",
	    &i1, &i2, &i3, &i4, &i5, &i6, &i7, &i8, &i9, &i10, &i11, &i12);

	first_sum = i2 + i4 + i6 + i8 + i10 + i12;
	second_sum = i1 + i3 + i5 + i7 + i9 + i11;
	total = 3 * first_sum + second_sum;
	std::printf("Check digit: %d\n", check_digit(total));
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

/* arith: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "arith: %s error: %s\n", what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "arith: %s error\n", what);
}
