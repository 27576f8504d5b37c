/*
 * reminders: reads reminders, each a day of the month and a line of text,
 * keeps them sorted by day as they arrive and lists them. The input ends at
 * day 0, at anything that is not a day number, at the end of the input, or
 * when the table is full; the listing of what was stored follows in every
 * case. A prompt that cannot be written, or input that cannot be read, also
 * ends it, with status 3 and a message on standard error (check_streams), as
 * does output lost at the end, when standard output is written out and
 * closed.
 *
 * Each prompt ends without a newline, so it is written out with fflush
 * before the program waits for the answer, whatever standard output is: a
 * terminal, a pipe or a file.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define MAX_REMIND		50	/* reminders kept */
#define MSG_LEN			60	/* characters of text kept per reminder */
#define EXIT_STREAM_ERROR	3	/* output lost or input unreadable */

/*
 * A reminder in one heap block: this header, then the len characters it
 * counts (the two-character day, then the message) and a null character.
 */
struct vstring {
	int	len;
};

static char *chars(struct vstring *v);
int read_line(char str[], int n);

static void check_streams();
static void stream_error(const char *what, int reason);

/* Registered before main runs: the check is made however the program ends. */
[[maybe_unused]] static const int streams_checked = std::atexit(check_streams);

int
main()
{
	struct vstring *reminders[MAX_REMIND];
	char day_str[3], msg_str[MSG_LEN + 1];
	int day, i, j, k, n, num_remind = 0;
	struct vstring *record;

	for (;;) {
		if (num_remind == MAX_REMIND) {
			std::puts("-- No space left --");
			break;
		}

		std::printf("Enter day reminder: ");
		/*
		 * A prompt that cannot be written ends the input: the program
		 * says so as it ends, with status 3. Some C libraries tell a
		 * failed flush by the error indicator alone, so both are asked.
		 */
		if (std::fflush(stdout) == EOF || std::ferror(stdout))
			break;
		/*
		 * Input that holds no day leaves it 0, which ends the list; so
		 * does input that cannot be read, reported as the program ends.
		 */
		day = 0;
		(void)std::scanf("%2d", &day);
		if (day == 0)
			break;
		/* "%2d" gives -9 to 99: two characters and the null always fit. */
		(void)std::snprintf(day_str, sizeof day_str, "%2d", day);
		(void)read_line(msg_str, MSG_LEN);

		for (i = 0; i < num_remind; i++)
			if (std::strcmp(chars(reminders[i]), day_str) > 0)
				break;

		/* A NUL typed in the text ends the message there. */
		n = static_cast<int>(std::strlen(msg_str));
		record = static_cast<struct vstring *>(std::malloc(
		    sizeof(struct vstring) + 2 + static_cast<std::size_t>(n) + 1));
		if (record == nullptr) {
			std::puts("-- No space left --");
			break;
		}

		for (j = num_remind; j > i; j--)
			reminders[j] = reminders[j - 1];
		reminders[i] = record;
		record->len = 2 + n;
		std::strcpy(chars(record), day_str);
		std::strcat(chars(record), msg_str);
		num_remind++;
	}

	std::puts("\nDay Reminder");
	for (i = 0; i < num_remind; i++) {
		std::putchar(' ');
		for (k = 0; k < reminders[i]->len; k++)
			std::putchar(chars(reminders[i])[k]);
		std::putchar('\n');
	}

	/* The records last as long as the program; release them as it ends. */
	for (i = 0; i < num_remind; i++)
		std::free(reminders[i]);
	return 0;
}

/* The characters of a reminder start right after its header. */
static char *
chars(struct vstring *v)
{
	return reinterpret_cast<char *>(v) + sizeof(struct vstring);
}

/*
 * read_line -- reads the rest of an input line and consumes its newline.
 * The first n characters are stored in str, followed by a null character,
 * so str holds n + 1; the rest of the line is dropped. The end of the input
 * ends the line too. Returns the number of characters stored.
 */
int
read_line(char str[], int n)
{
	int ch, i = 0;

	while ((ch = std::getchar()) != '\n' && ch != EOF)
		if (i < n)
			str[i++] = static_cast<char>(ch);
	str[i] = '\0';
	return i;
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

/* reminders: what failed, and why when that is known. */
static void
stream_error(const char *what, int reason)
{
	if (reason != 0)
		std::fprintf(stderr, "reminders: %s error: %s\n", what,
		    std::strerror(reason));
	else
		std::fprintf(stderr, "reminders: %s error\n", what);
}
