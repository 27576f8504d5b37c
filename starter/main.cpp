/*
 * starter: arithmetic on typed and fixed values. The program works out what
 * remains of a loan after three monthly payments; its other routines compute
 * the dimensional weight of a box, convert a temperature to Celsius, give
 * the volume of a sphere, add tax to an amount, evaluate a polynomial in two
 * ways, break a dollar amount into bills and print a few fixed texts.
 *
 * Every float computation is single precision, one rounding per operation
 * in the order written. A number that the input does not supply counts
 * as 0.
 *
 * Each prompt ends without a newline, so it is written out with fflush
 * before the program waits for the answer, whatever standard output is: a
 * terminal, a pipe or a file.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define INCHES_PER_POUND	166		/* cubic inches billed as one pound */
#define FREEZING_PT		32.0f		/* water freezes at 32 degrees F */
#define SCALE_FACTOR		(5.0f / 9.0f)	/* Celsius degrees per Fahrenheit degree */
#define PI			3.141592f	/* to seven digits, in single precision */
#define EXIT_STREAM_ERROR	3	/* output lost or input unreadable */

void dweight();
void dweight2();
void celsius();
void ex_01();
void ex_02();
void ex_03();
void ex_04();
void ex_05();
void ex_06();
void ex_07();
void pr_01();
void pr_02();
void pr_03();
void pr_04();
void pr_05();
void pr_06();
void pr_07();
void pr_08();

static void check_streams();
static void stream_error(const char *what, int reason);

/* Registered before main runs: the check is made however the program ends. */
[[maybe_unused]] static const int streams_checked = std::atexit(check_streams);

int
main()
{
	pr_08();
	return 0;
}

/*
 * Dimensional weight of a fixed box of 12 x 10 x 8 inches: its volume
 * divided by 166 cubic inches per pound, rounded up to a whole pound.
 */
void
dweight()
{
	int height;
	int lenght;
	int width;
	int volume;
	int weight;

	height = 8;
	lenght = 12;
	width = 10;
	volume = height * lenght * width;
	weight = (volume + INCHES_PER_POUND - 1) / INCHES_PER_POUND;

	std::printf("Dimensions: %dx%dx%d\n", lenght, width, height);
	std::printf("Volume (cubic inches): %d\n", volume);
	std::printf("Dimensional weight (pounds): %d\n", weight);
}

/*
 * Dimensional weight of a box whose height, length and width the user
 * types, in whole inches. A negative volume goes through the same
 * division, which truncates toward zero. A volume outside the int range
 * is reported after the dimensions, and no weight is printed.
 */
void
dweight2()
{
	int height = 0;
	int lenght = 0;
	int width = 0;
	int volume;
	int weight;
	long long area;
	long long product;
	bool in_range;

	std::printf("enter height: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &height);
	std::printf("enter lenght: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &lenght);
	std::printf("enter widht: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &width);

	/*
	 * The volume is formed in long long, where height * lenght always
	 * fits. An area beyond 2^31 in magnitude puts the volume out of the
	 * int range for any width but 0; an area within it times any width
	 * fits in long long, and the result is then checked.
	 */
	area = static_cast<long long>(height) * lenght;
	product = 0;
	in_range = width == 0 || std::llabs(area) <= INT_MAX + 1LL;
	if (in_range) {
		product = area * width;
		in_range = product >= INT_MIN && product <= INT_MAX;
	}
	if (!in_range) {
		std::printf("Dimensions: %dx%dx%d\n", lenght, width, height);
		std::printf("Volume (cubic inches): out of range: use dimensions"
		    " whose product lies between %d and %d\n", INT_MIN, INT_MAX);
		return;
	}
	volume = static_cast<int>(product);
	/* Rounding up adds 165, which would overflow an int near INT_MAX. */
	weight = static_cast<int>((product + INCHES_PER_POUND - 1) /
	    INCHES_PER_POUND);

	std::printf("Dimensions: %dx%dx%d\n", lenght, width, height);
	std::printf("Volume (cubic inches): %d\n", volume);
	std::printf("Dimensional weight (pounds): %d\n", weight);
}

/*
 * Prompts for a Fahrenheit temperature and prints it in degrees Celsius to
 * one decimal. The scale factor 5/9 is a single float constant, so the
 * difference from freezing is multiplied by it once, not multiplied by 5
 * and then divided by 9, which rounds differently.
 */
void
celsius()
{
	float fahrenheit = 0.0f;
	float celsius;

	std::printf("Enter Fahrenheit temperature: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &fahrenheit);

	celsius = (fahrenheit - FREEZING_PT) * SCALE_FACTOR;

	std::printf("Celsius equivalent: %.1f\n", celsius);
}

/*
 * Prints "Hello world" on a line of its own.
 */
void
ex_01()
{
	std::puts("Hello world");
}

/*
 * Prints a three-line saying; the first call ends mid-line, so the second
 * call's text continues that line.
 */
void
ex_02()
{
	std::printf("Parkinson's Law:\nWork expands so as to ");
	std::puts("fill the time");
	std::puts("available for its completion.");
}

/*
 * The same box as dweight, with the weight computed in the last print
 * rather than kept in a variable.
 */
void
ex_03()
{
	int height;
	int lenght;
	int width;
	int volume;

	height = 8;
	lenght = 12;
	width = 10;
	volume = height * lenght * width;

	std::printf("Dimensions: %dx%dx%d\n", lenght, width, height);
	std::printf("Volume (cubic inches): %d\n", volume);
	std::printf("Dimensional weight (pounds): %d\n",
	    (volume + INCHES_PER_POUND - 1) / INCHES_PER_POUND);
}

/*
 * Prints three ints and three floats that the routine never sets; they
 * start at zero, so the line is "0 0 0 0.000000 0.000000 0.000000", with
 * no newline.
 */
void
ex_04()
{
	int a = 0;
	int b = 0;
	int c = 0;
	float d = 0.0f;
	float e = 0.0f;
	float f = 0.0f;

	std::printf("%d %d %d %f %f %f", a, b, c, d, e, f);
}

/*
 * Declares two variables with legal names and does nothing else.
 */
void
ex_05()
{
	[[maybe_unused]] int _100_bot;
	[[maybe_unused]] int bott_by_hun;
}

/*
 * Does nothing.
 */
void
ex_06()
{
}

/*
 * Does nothing.
 */
void
ex_07()
{
}

/*
 * Draws a check mark of stars by field widths alone: a %c of width w puts
 * w - 1 blanks before its star. No line has trailing blanks.
 */
void
pr_01()
{
	std::printf("%8c\n", '*');
	std::printf("%7c\n", '*');
	std::printf("%6c\n", '*');
	std::printf("%1c%4c\n", '*', '*');
	std::printf("%2c%2c\n", '*', '*');
	std::printf("%3c\n", '*');
}

/*
 * Volume of a sphere of radius 10 m, (4/3 pi) r^3: the cube in int, then
 * one float multiplication by the factor 4/3 pi, itself a single float
 * constant. No newline follows.
 */
void
pr_02()
{
	int r;

	r = 10;
	std::printf("Volume of sphere of radius %dm is %fm^3.", r,
	    (4.0f / 3.0f * PI) * static_cast<float>(r * r * r));
}

/*
 * Volume of a sphere whose radius in whole metres the user types, computed
 * as in pr_02; input that is not a number leaves the radius 0. A radius
 * beyond 1290 in magnitude, whose cube would not fit in an int, gets a
 * message naming the radii allowed. Neither text ends with a newline.
 */
void
pr_03()
{
	int r = 0;

	std::printf("Please enter radius of the sphere (m): ");
	std::fflush(stdout);
	(void)std::scanf("%d", &r);

	/* 1290^3 is 2146689000; 1291^3 exceeds INT_MAX. */
	if (r < -1290 || r > 1290) {
		std::printf("Volume of sphere of radius %dm cannot be computed:"
		    " use a radius from -1290m to 1290m.", r);
		return;
	}
	std::printf("Volume of sphere of radius %dm is %fm^3.", r,
	    (4.0f / 3.0f * PI) * static_cast<float>(r * r * r));
}

/*
 * Prompts for an amount and prints it with 5 % tax added, to the cent, with
 * no newline. The rate is the float 1.05f, so 0.10 becomes 0.1049999...
 * and prints as $0.10.
 */
void
pr_04()
{
	float amount = 0.0f;

	std::printf("Enter an amount: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &amount);

	std::printf("With tax added: $%.2f", 1.05f * amount);
}

/*
 * Prompts for x and prints 3x^5 + 2x^4 - 5x^3 - x^2 + 7x - 6, evaluated
 * term by term, each power built from x by repeated multiplication. The
 * rounding differs from pr_06's: for 1.1 this prints 1.594730 and pr_06
 * 1.594731. No newline follows.
 */
void
pr_05()
{
	float x = 0.0f;

	std::printf("Enter x: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &x);

	std::printf("3x^5 + 2x^4 - 5x^3 - x^2 + 7x - 6 = %f",
	    3.0f * ((((x * x) * x) * x) * x) +
	    ((((x * x) * x) * x) + (((x * x) * x) * x)) -
	    ((x * x) * x) * 5.0f -
	    x * x +
	    7.0f * x -
	    6.0f);
}

/*
 * The polynomial of pr_05 in nested form,
 * ((((3x + 2)x - 5)x - 1)x + 7)x - 6, with its own rounding: for 1.1 this
 * prints 1.594731. No newline follows.
 */
void
pr_06()
{
	float x = 0.0f;

	std::printf("Enter x: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &x);

	std::printf("3x^5 + 2x^4 - 5x^3 - x^2 + 7x - 6 = %f",
	    ((((3.0f * x + 2.0f) * x - 5.0f) * x - 1.0f) * x + 7.0f) * x - 6.0f);
}

/*
 * Prompts for a whole dollar amount and breaks it into the fewest 20-, 10-,
 * 5- and 1-dollar bills. Division truncates toward zero, so a negative
 * amount gives negative counts (-93 is -4, -1, 0, -3). The output starts
 * with a newline and ends without one.
 */
void
pr_07()
{
	int amount = 0;
	int b20;
	int b10;
	int b5;

	std::printf("Enter a dollar amount: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &amount);

	b20 = amount / 20;
	amount = amount - b20 * 20;
	b10 = amount / 10;
	amount = amount - b10 * 10;
	b5 = amount / 5;
	amount = amount - b5 * 5;

	std::printf("\n$20 bills: %d\n$10 bills: %d\n $5 bills: %d\n $1 bills: %d",
	    b20, b10, b5, amount);
}

/*
 * Prompts for a loan, a yearly interest rate in percent and a monthly
 * payment, and prints the balance after each of three payments. Each
 * month the payment comes off first and the month's interest is charged
 * on what remains; a balance may go negative and is charged the same way.
 * Each result line starts with its newline, so the output ends without one.
 */
void
pr_08()
{
	float balance = 0.0f;
	float interest = 0.0f;
	float payment = 0.0f;
	float monthly;

	std::printf("Enter amount of loan: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &balance);
	std::printf("Enter amount of interest: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &interest);
	std::printf("Enter amount of payment: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &payment);

	/* Two float divisions; one division by 1200 rounds differently. */
	monthly = (interest / 100.0f) / 12.0f;

	balance = balance - payment;
	balance = (balance * monthly) + balance;
	std::printf("\nBalance remaining after fist payment: $%.2f", balance);
	balance = balance - payment;
	balance = (balance * monthly) + balance;
	std::printf("\nBalance remaining after second payment: $%.2f", balance);
	balance = balance - payment;
	balance = (balance * monthly) + balance;
	std::printf("\nBalance remaining after third payment: $%.2f", balance);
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

/* starter: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "starter: %s error: %s\n", what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "starter: %s error\n", what);
}
