/*
 * branching: decisions by comparison chains, logical operators and case
 * selection. The program finds the scheduled flight that departs closest to
 * a typed time (pr_08). The other routines, each runnable alone, compute a
 * broker's commission, write dates in words and put them in order, classify
 * numbers, times, wind speeds, incomes and grades, validate UPC codes, spell
 * a two-digit number and show what relational and logical operators and
 * case selections yield.
 *
 * Each prompt ends without a newline, so it is written out with fflush
 * before the program waits for the answer, whatever standard output is: a
 * terminal, a pipe or a file.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define MIN_COMMISSION		39.0f	/* dollars, the first broker's least charge */
#define RIVAL_BREAK		2000	/* shares from which the rival's rate drops */
#define EXIT_STREAM_ERROR	3	/* output lost or input unreadable */

static const char *const month_names[12] = {
	"January", "February", "March", "April", "May", "June",
	"July", "August", "September", "October", "November", "December",
};

void broker();
void date();
void ex_01();
void ex_02();
void ex_03();
void ex_04();
void ex_05();
void ex_06();
void ex_07();
void ex_08();
void ex_09();
void ex_10();
void ex_11();
void pr_01();
void pr_02();
void pr_03();
void pr_04();
void pr_05();
void pr_06();
void pr_07();
void pr_08();
void pr_09();
void pr_10();
void pr_11();
static float schedule_commission(float value);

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
 * Prompts for the value of a trade and prints the first broker's commission
 * on it, "Commission: $%.2f" and a newline. Zero and negative values pay the
 * minimum charge.
 */
void
broker()
{
	float value = 0.0f;
	float commision;

	std::printf("Enter value of trade: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &value);

	commision = schedule_commission(value);
	std::printf("Commission: $%.2f\n", commision);
}

/*
 * Prompts for a date as day/month/year and prints it in the words of a
 * legal document, "Dated this 19th of May, 2013." and a newline. The day
 * gets its ordinal suffix, the month its name (nothing for a month outside
 * 1 to 12), the year at least four digits.
 */
void
date()
{
	int day = 0;
	int month = 0;
	int year = 0;

	std::printf("Enter date (dd/mm/yyyy): ");
	std::fflush(stdout);
	(void)std::scanf("%d /%d /%d", &day, &month, &year);

	std::printf("Dated this %d", day);
	switch (day) {
	case 1:
	case 21:
	case 31:
		std::printf("st");
		break;
	case 2:
	case 22:
		std::printf("nd");
		break;
	case 3:
	case 23:
		std::printf("rd");
		break;
	default:
		std::printf("th");
		break;
	}
	std::printf(" of ");
	if (month >= 1 && month <= 12)
		std::printf("%s", month_names[month - 1]);
	std::printf(", %.4d.\n", year);
}

/*
 * Relational and equality operators yield 0 or 1, and a chain of them
 * groups from the left. Prints 1, 1, 1 and 0, one per line.
 */
void
ex_01()
{
	int i, j, k;

	i = 2;
	j = 3;
	k = (i * j == 6);
	std::printf("%d\n", k);

	j = 10;
	k = 1;
	std::printf("%d\n", (k > j) < j);

	i = 3;
	j = 2;
	k = 1;
	std::printf("%d\n", (i < j) == (j < k));

	i = 3;
	j = 2;
	k = 1;
	std::printf("%d\n", (i % j + i) < k);
}

/*
 * Logical operators on plain integers: any nonzero operand counts as true.
 * Prints 1 four times, one per line.
 */
void
ex_02()
{
	int i, j, k;

	i = 10;
	j = 5;
	std::printf("%d\n", (!i) < j);

	i = 2;
	j = 1;
	std::printf("%d\n", !!i + !j);

	i = 5;
	j = 0;
	k = -5;
	std::printf("%d\n", (i && j) || k);

	i = 1;
	j = 2;
	k = 3;
	std::printf("%d\n", (i < j) || k);
}

/*
 * Short-circuit evaluation: each line prints the value of a logical
 * expression, then i, j and k, whose values show which increments and
 * assignments ran. Prints "1, 3 4 5", "0, 7 8 9", "1, 8 8 9", "1, 2 1 1".
 */
void
ex_03()
{
	int i, j, k;

	i = 3;
	j = 4;
	k = 5;
	std::printf("%d, ", (i < j) || (++j < k));
	std::printf("%d %d %d\n", i, j, k);

	i = 7;
	j = 8;
	k = 9;
	std::printf("%d, ", (i - 7) && (j++ < k));
	std::printf("%d %d %d\n", i, j, k);

	i = 7;
	j = 8;
	k = 9;
	std::printf("%d, ", (i = j) || (j = k));
	std::printf("%d %d %d\n", i, j, k);

	i = 1;
	j = 1;
	k = 1;
	std::printf("%d, ", ++i || (++j && ++k));
	std::printf("%d %d %d\n", i, j, k);
}

/*
 * The sign of a comparison, -1, 0 or 1 as i is below, equal to or above j,
 * without a branch. Prints "0" with no newline.
 */
void
ex_04()
{
	int i, j;

	i = 5;
	j = 5;
	std::printf("%d", (i > j) - (i < j));
}

/*
 * A range test written as a chain, which does not mean what it says.
 * Prints "n is between 1 and 10" although n is -5.
 */
void
ex_05()
{
	int n;

	n = -5;
	/* The chain groups as (n >= 1) <= 10: a 0 or a 1 is never above 10. */
	if (static_cast<int>(n >= 1) <= 10)
		std::puts("n is between 1 and 10");
}

/*
 * A range test mistyped as an equality: 1 - 10 is -9, so the message
 * appears exactly when n is -9, as it is here.
 */
void
ex_06()
{
	int n;

	n = -9;
	if (n == 1 - 10)
		std::puts("n is between 1 and 10");
}

/*
 * The absolute value by a conditional expression. Prints "17" and a
 * newline.
 */
void
ex_07()
{
	int i;

	i = -17;
	std::printf("%d\n", i >= 0 ? i : -i);
}

/*
 * A boolean from a range test, printed as 0 or 1. Prints "Folk of age 22 is
 * teenager: 0" with no newline.
 */
void
ex_08()
{
	int age;
	bool teenager;

	age = 22;
	teenager = age >= 13 && age <= 19;
	std::printf("Folk of age %d is teenager: %d", age, teenager);
}

/*
 * Left empty: prints nothing.
 */
void
ex_09()
{
}

/*
 * A case selection without breaks runs on from the case it enters to the
 * end. With i % 3 equal to 1 it prints "onetwo", with no newline.
 */
void
ex_10()
{
	int i;

	i = 1;
	switch (i % 3) {
	case 0:
		std::printf("zero");
		[[fallthrough]];
	case 1:
		std::printf("one");
		[[fallthrough]];
	case 2:
		std::printf("two");
		break;
	}
}

/*
 * Several values per case: the place an area code serves. Prints "Atlanta"
 * for 404, with no newline.
 */
void
ex_11()
{
	int area_code;

	area_code = 404;
	switch (area_code) {
	case 229:
		std::printf("Albany");
		break;
	case 404:
	case 470:
	case 678:
	case 770:
		std::printf("Atlanta");
		break;
	case 478:
		std::printf("Macon");
		break;
	case 706:
	case 762:
		std::printf("Columbus");
		break;
	case 912:
		std::printf("Savannah");
		break;
	default:
		std::printf("Area code not recognized");
		break;
	}
}

/*
 * Prompts for a number and prints how many digits it has, "The number 374
 * has 3 digits." with no newline. Counts up to four: zero and negative
 * numbers have 0 digits, every number above 999 has 4.
 */
void
pr_01()
{
	int n = 0;
	int digits = 0;

	std::printf("Enter a number: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &n);

	std::printf("The number %d has ", n);
	if (n > 0)
		digits++;
	if (n > 9)
		digits++;
	if (n > 99)
		digits++;
	if (n > 999)
		digits++;
	std::printf("%d digits.", digits);
}

/*
 * Prompts for a 24-hour time hh:mm and prints it on a 12-hour clock,
 * "Equivalent 12-hour time: 09:11 PM" with no newline. The hour printed is
 * the remainder by 12, so midnight and noon both print as 00.
 */
void
pr_02()
{
	int hh = 0;
	int mm = 0;
	bool flag;

	std::printf("Enter a 24-hour time: ");
	std::fflush(stdout);
	(void)std::scanf("%2d:%2d", &hh, &mm);

	flag = hh / 12 != 0;
	hh = hh % 12;
	std::printf("Equivalent 12-hour time: %.2d:%.2d ", hh, mm);
	if (flag)
		std::printf("PM");
	else
		std::printf("AM");
}

/*
 * Prompts for a number of shares and a price per share, then prints, after
 * an empty line, the first broker's commission on the trade and the rival
 * broker's, who charges by the number of shares alone and has no minimum.
 */
void
pr_03()
{
	int shares = 0;
	float pricePerShare = 0.0f;
	float value;
	float commision;

	std::printf("Enter number shares: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &shares);
	std::printf("Enter price per share: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &pricePerShare);

	value = static_cast<float>(shares) * pricePerShare;
	commision = schedule_commission(value);
	std::printf("\nCommission of broker #1: $%.2f\n", commision);

	if (shares < RIVAL_BREAK)
		commision = 0.03f * static_cast<float>(shares) + 33.0f;
	else
		commision = 0.02f * static_cast<float>(shares) + 33.0f;
	std::printf("Commission of broker #2: $%.2f\n", commision);
}

/*
 * Prompts for a wind speed in knots and prints its force, from "Calm" to
 * "Hurricane", and a newline. Each bound is the top of its force.
 */
void
pr_04()
{
	int speed = 0;

	std::printf("Enter wind speed in knots: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &speed);

	if (speed <= 0)
		std::puts("Calm");
	else if (speed <= 3)
		std::puts("Light air");
	else if (speed <= 27)
		std::puts("Breeze");
	else if (speed <= 47)
		std::puts("Gale");
	else if (speed <= 63)
		std::puts("Storm");
	else
		std::puts("Hurricane");
}

/*
 * Prompts for an income and prints the tax due, "Tax due is: %.2f" with no
 * newline. Each bracket taxes the part of the income above its lower limit
 * and adds the tax due at that limit; a negative income stays in the first
 * bracket and gives a negative tax.
 */
void
pr_05()
{
	float income = 0.0f;
	float tax;

	std::printf("Enter income: ");
	std::fflush(stdout);
	(void)std::scanf("%f", &income);

	if (income <= 750.0f)
		tax = 0.01f * income;
	else if (income <= 2250.0f)
		tax = (income - 750.0f) * 0.02f + 7.50f;
	else if (income <= 3750.0f)
		tax = (income - 2250.0f) * 0.03f + 37.50f;
	else if (income <= 5250.0f)
		tax = (income - 3750.0f) * 0.04f + 82.50f;
	else if (income <= 7000.0f)
		tax = (income - 5250.0f) * 0.05f + 142.50f;
	else
		tax = (income - 7000.0f) * 0.06f + 230.00f;
	std::printf("Tax due is: %.2f", tax);
}

/*
 * Prompts for the twelve digits of a UPC-A code in four steps (the first
 * digit, two groups of five, the check digit) and prints "VALID" or
 * "NOT VALID" and a newline. Digits may be run together or spaced, and
 * digits typed ahead are taken by the later prompts without waiting.
 *
 * A code cut off, or broken by a character that is not a digit, is not
 * valid: the reads after it take nothing, so the check digit keeps its
 * starting value, -1, which no total gives. (A lone sign is taken and
 * consumed in place of a digit; the reads after it go on, and the digits
 * it left out count as 0.)
 */
void
pr_06()
{
	int d = 0;
	int i1 = 0, i2 = 0, i3 = 0, i4 = 0, i5 = 0;
	int j1 = 0, j2 = 0, j3 = 0, j4 = 0, j5 = 0;
	int check_digit = -1;
	int first_sum, second_sum, total;

	std::printf("Enter the first (single) digit: ");
	std::fflush(stdout);
	(void)std::scanf("%1d", &d);
	std::printf("Enter first group of five digits: ");
	std::fflush(stdout);
	(void)std::scanf("%1d%1d%1d%1d%1d", &i1, &i2, &i3, &i4, &i5);
	std::printf("Enter second group of five digits: ");
	std::fflush(stdout);
	(void)std::scanf("%1d%1d%1d%1d%1d", &j1, &j2, &j3, &j4, &j5);
	std::printf("Enter the last (single) digit: ");
	std::fflush(stdout);
	(void)std::scanf("%1d", &check_digit);

	first_sum = d + i2 + i4 + j1 + j3 + j5;
	second_sum = i1 + i3 + i5 + j2 + j4;
	total = 3 * first_sum + second_sum;

	/*
	 * (10 - total % 10) % 10 is 9 - ((total - 1) mod 10) taken in 0 to 9,
	 * and gives 0, not 10, for a total of 0.
	 */
	if ((10 - total % 10) % 10 == check_digit)
		std::puts("VALID");
	else
		std::puts("NOT VALID");
}

/*
 * Prompts for four integers and prints the smallest and the largest, each
 * on a line of its own, with four comparisons: one within each pair, then
 * one between the pairs' smaller and one between their larger numbers.
 */
void
pr_07()
{
	int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
	int smal1, larg1, smal2, larg2;

	std::printf("Enter four integers: ");
	std::fflush(stdout);
	(void)std::scanf("%d %d %d %d", &i1, &i2, &i3, &i4);

	if (i1 < i2) {
		smal1 = i1;
		larg1 = i2;
	} else {
		smal1 = i2;
		larg1 = i1;
	}
	if (i3 < i4) {
		smal2 = i3;
		larg2 = i4;
	} else {
		smal2 = i4;
		larg2 = i3;
	}
	std::printf("Smallest: %d\n", smal1 < smal2 ? smal1 : smal2);
	std::printf("Largest: %d\n", larg1 > larg2 ? larg1 : larg2);
}

/*
 * Prompts for a 24-hour time hh:mm and prints the flight that departs
 * closest to it, with its arrival, both on a 12-hour clock; no newline
 * follows. The distance does not wrap past midnight, so times just after
 * midnight are closest to the first flight, and hours past 23 to the last.
 * Of two flights equally far away, the earlier one is printed.
 */
void
pr_08()
{
	/*
	 * One scheduled flight: its departure in minutes since midnight, and
	 * the departure and arrival as printed on a 12-hour clock. The format
	 * says which halves of the day the two times fall in.
	 */
	struct departure {
		int	minutes;
		int	dep_hour;
		int	dep_minute;
		int	arr_hour;
		int	arr_minute;
		int	format;		/* 1 a.m./a.m., 2 a.m./p.m., 3 p.m./p.m. */
	};
	static const struct departure departures[] = {
		{  480,  8,  0, 10, 16, 1 },
		{  583,  9, 43, 11, 52, 1 },
		{  679, 11, 19,  1, 31, 2 },
		{  767, 12, 47,  3,  0, 3 },
		{  840,  2,  0,  4,  8, 3 },
		{  945,  3, 45,  5, 55, 3 },
		{ 1140,  7,  0,  9, 20, 3 },
		{ 1305,  9, 45, 11, 58, 3 },
	};
	const int flights = static_cast<int>(sizeof departures / sizeof departures[0]);
	int hh = 0;
	int mm = 0;
	int entered;
	int distance;
	int closestDistance;
	int closestToken;
	int i;
	const struct departure *row;

	std::printf("Enter a 24-hour time: ");
	std::fflush(stdout);
	(void)std::scanf("%2d:%2d", &hh, &mm);

	entered = hh * 60 + mm;
	distance = std::abs(departures[0].minutes - entered);
	closestDistance = distance;
	closestToken = departures[0].minutes;
	for (i = 1; i < flights; i++) {
		distance = std::abs(departures[i].minutes - entered);
		/* Strictly smaller only, so a tie keeps the earlier flight. */
		if (distance < closestDistance) {
			closestDistance = distance;
			closestToken = departures[i].minutes;
		}
	}

	i = 0;
	while (i < flights - 1 && departures[i].minutes != closestToken)
		i++;
	row = &departures[i];
	switch (row->format) {
	case 1:
		std::printf("Closest departure time is %2d:%.2d a.m., "
		    "arriving at %2d:%.2d a.m.", row->dep_hour, row->dep_minute,
		    row->arr_hour, row->arr_minute);
		break;
	case 2:
		std::printf("Closest departure time is %2d:%.2d a.m., "
		    "arriving at %2d:%.2d p.m.", row->dep_hour, row->dep_minute,
		    row->arr_hour, row->arr_minute);
		break;
	default:
		std::printf("Closest departure time is %2d:%.2d p.m., "
		    "arriving at %2d:%.2d p.m.", row->dep_hour, row->dep_minute,
		    row->arr_hour, row->arr_minute);
		break;
	}
}

/*
 * Prompts for two dates as day/month/year and prints "d/m/y is earlier than
 * d/m/y" with the earlier first, with no newline. Dates are compared by a
 * key that counts 365 days a year and 30 a month, so the 31st of a month
 * ties with the 1st of the next; of two equal keys the second date is
 * printed first.
 */
void
pr_09()
{
	int d1 = 0, m1 = 0, y1 = 0;
	int d2 = 0, m2 = 0, y2 = 0;
	long long daysFromBeginning1, daysFromBeginning2;

	std::printf("Enter first date: ");
	std::fflush(stdout);
	(void)std::scanf("%d/%d/%d", &d1, &m1, &y1);
	std::printf("Enter second date: ");
	std::fflush(stdout);
	(void)std::scanf("%d/%d/%d", &d2, &m2, &y2);

	/*
	 * Wider than int: 365 times a seven-digit year already overflows one.
	 */
	daysFromBeginning1 = 30LL * m1 + d1 + 365LL * y1;
	daysFromBeginning2 = 30LL * m2 + d2 + 365LL * y2;
	if (daysFromBeginning1 < daysFromBeginning2)
		std::printf("%d/%d/%d is earlier than %d/%d/%d",
		    d1, m1, y1, d2, m2, y2);
	else
		std::printf("%d/%d/%d is earlier than %d/%d/%d",
		    d2, m2, y2, d1, m1, y1);
}

/*
 * Prompts for a numerical grade and prints its letter, "Letter grade: A"
 * with no newline: A for 90 to 100, B, C, D and E for each ten below, FX
 * for the rest. A grade outside 0 to 100 is first reported as illegal, and
 * then gets FX.
 */
void
pr_10()
{
	int grade = 0;

	std::printf("Enter numerical grade: ");
	std::fflush(stdout);
	(void)std::scanf("%d", &grade);

	if (grade < 0 || grade > 100)
		std::puts("Illegal grade!");
	std::printf("Letter grade: ");
	/*
	 * 100 joins the nineties; 101 to 109 have ten tens too but are illegal.
	 */
	switch (grade == 100 ? 9 : grade / 10) {
	case 9:
		std::putchar('A');
		break;
	case 8:
		std::putchar('B');
		break;
	case 7:
		std::putchar('C');
		break;
	case 6:
		std::putchar('D');
		break;
	case 5:
		std::putchar('E');
		break;
	default:
		std::printf("FX");
		break;
	}
}

/*
 * Prompts for a two-digit number, typed as two digits with or without a
 * blank between them, and prints it in words, "You entered the number
 * forty-five." with no newline. A hyphen joins a tens word and a ones word;
 * 10 prints "ten" and 00 prints "zero".
 */
void
pr_11()
{
	int tens = 0;
	int ones = 0;

	std::printf("Enter a two-digit number: ");
	std::fflush(stdout);
	(void)std::scanf("%1d%1d", &tens, &ones);

	std::printf("You entered the number ");
	if (tens == 1) {
		switch (ones) {
		case 0: std::printf("ten"); break;
		case 1: std::printf("eleven"); break;
		case 2: std::printf("twelve"); break;
		case 3: std::printf("thirteen"); break;
		case 4: std::printf("fourteen"); break;
		case 5: std::printf("fifteen"); break;
		case 6: std::printf("sixteen"); break;
		case 7: std::printf("seventeen"); break;
		case 8: std::printf("eighteen"); break;
		case 9: std::printf("nineteen"); break;
		}
	} else if (tens == 0 && ones == 0) {
		std::printf("zero");
	} else {
		switch (tens) {
		case 2: std::printf("twenty"); break;
		case 3: std::printf("thirty"); break;
		case 4: std::printf("forty"); break;
		case 5: std::printf("fifty"); break;
		case 6: std::printf("sixty"); break;
		case 7: std::printf("seventy"); break;
		case 8: std::printf("eighty"); break;
		case 9: std::printf("ninety"); break;
		}
		if (tens != 0 && ones != 0)
			std::putchar('-');
		switch (ones) {
		case 1: std::printf("one"); break;
		case 2: std::printf("two"); break;
		case 3: std::printf("three"); break;
		case 4: std::printf("four"); break;
		case 5: std::printf("five"); break;
		case 6: std::printf("six"); break;
		case 7: std::printf("seven"); break;
		case 8: std::printf("eight"); break;
		case 9: std::printf("nine"); break;
		}
	}
	std::putchar('.');
}

/*
 * The first broker's commission on a trade of the given value: a fixed part
 * and a rate by value bracket, raised to the minimum charge. The brackets
 * meet without a jump, so a value on a limit gets the same commission from
 * either side. All in single precision.
 */
static float
schedule_commission(float value)
{
	float commision;

	if (value < 2500.0f)
		commision = 30.0f + 0.017f * value;
	else if (value < 6250.0f)
		commision = 56.0f + 0.0066f * value;
	else if (value < 20000.0f)
		commision = 76.0f + 0.0034f * value;
	else if (value < 50000.0f)
		commision = 100.0f + 0.0022f * value;
	else if (value < 500000.0f)
		commision = 155.0f + 0.0011f * value;
	else
		commision = 255.0f + 0.0009f * value;

	if (commision < MIN_COMMISSION)
		commision = MIN_COMMISSION;
	return commision;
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

/* branching: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "branching: %s error: %s\n", what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "branching: %s error\n", what);
}
