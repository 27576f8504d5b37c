/*
 * macrodemo: prints what a set of function-like and object-like macros
 * compute, in nine blocks separated by empty lines. The replacement lists
 * stay as written, even where a parameter lacks parentheses (CHECK) or an
 * argument is evaluated more than once (TOUPPER): the values printed depend
 * on it. Standard output is flushed before block 9's line on standard error.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define EXIT_STREAM_ERROR	3	/* output lost or input unreadable */

/* Block 1: arithmetic and a comparison. */
#define CUBE(x)		((x)*(x)*(x))
#define REMAIND_4(n)	((n) % 4)
#define C1(x, y)	(((x) * (y)) == 100)

/* Block 2: the number of elements of an array, not of a pointer. */
#define NELEMS(a)	((int) (sizeof (a) / sizeof (a[0])))

/* Block 3: the outer parentheses keep 4 / DOUBLE(2) a division by 4. */
#define DOUBLE(x)	(2 * (x))

/* Block 4: the type of the result follows the types of the arguments. */
#define AVG(x, y)	(((x) + (y)) / 2)
#define AREA(x, y)	((x) * (y))

/*
 * Block 5: c stands four times in the replacement list, and every
 * occurrence that is evaluated runs the argument's side effect again.
 */
#define TOUPPER(c)	('a'<=(c)&&(c)<='z'?(c)-'a'+'A':(c))

/* Block 6: #f turns the function's name into the start of the format. */
#define DISP(f, x)	std::printf(#f "(%g) = %g\n", x, f(x));

/* A function definition per type; never expanded here. */
#define GENERIC_MAX(type) \
	type type##_max(type x, type y) { return x > y ? x : y; }

/*
 * Block 7: INDIR expands its argument before STRINGIZE quotes it, so
 * __LINE__ becomes the line number. __FILE__ is already a string literal
 * and keeps its quotes.
 */
#define STRINGIZE(x)	#x
#define INDIR(x)	STRINGIZE(x)
#define LINE_FILE	"Line " INDIR(__LINE__) " of file " INDIR(__FILE__)

/* Block 8: n has no parentheses of its own; pass it a plain number. */
#define CHECK(x, y, n)	(((x)>=0&&(x)<n)&&(y)>=0&&(y)<n)

/* Block 9: a message on standard error, with printf-style arguments. */
#define ERROR(msg, ...)	std::fprintf(stderr, msg, __VA_ARGS__)

/* An object-like macro and two that build pragmas; nothing depends on them. */
#define M		10
#define PRAGMA(x)	_Pragma(#x)
#define IDENT(x)	PRAGMA(ident #x)

/* The nine blocks: 22 lines of output, the error line after the 21st. */
int
main()
{
	int elems[5];
	int i;
	char s1[5], s2[5];
	using std::sqrt;	/* DISP prints the name it calls, unqualified */

	std::printf("3 ^ 3 = %d\n", CUBE(3));
	std::printf("101 %% 4 = %d\n", REMAIND_4(101));
	std::printf("is 5 * 21 == 100? %d\n", C1(5, 21));
	std::printf("\n");

	std::printf("array elems contains %d elements\n", NELEMS(elems));
	std::printf("\n");

	std::printf("%d\n", DOUBLE(1 + 2));
	std::printf("%d\n", 4 / DOUBLE(2));
	std::printf("\n");

	std::printf("%f\n", AVG(6, 7.0));
	std::printf("%d\n", AREA(5, 8));
	std::printf("\n");

	/* 'a' <= b and c <= 'z' hold, so d is converted: D, and i ends at 3. */
	i = 0;
	std::strcpy(s1, "abcd");
	std::putchar(TOUPPER(s1[++i]));
	std::putchar('\n');
	/* 'a' <= '1' fails, so the other branch reads s2[2]: 2, and i ends at 2. */
	i = 0;
	std::strcpy(s2, "0123");
	std::putchar(TOUPPER(s2[++i]));
	std::putchar('\n');
	std::putchar('\n');

	/* DISP brings its own semicolon. */
	DISP(sqrt, 3.0)
	std::printf("\n");

	/* The line number is that of this line, where LINE_FILE expands. */
	std::puts(LINE_FILE);
	std::printf("\n");

	std::printf("%d\n", CHECK(1, 2, 10));
	std::printf("\n");

	/* Written out first, so the error line follows the output before it. */
	std::fflush(stdout);
	ERROR("Range error: index = %d\n", 1);
	std::printf("\n");

	return 0;
}

static void check_streams();
static void stream_error(const char *what, int reason);

/*
 * Registered before main runs: the check is made however the program ends.
 * (Below main, so that the lines above LINE_FILE stay as they are.)
 */
[[maybe_unused]] static const int streams_checked = std::atexit(check_streams);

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

/* macrodemo: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "macrodemo: %s error: %s\n", what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "macrodemo: %s error\n", what);
}
