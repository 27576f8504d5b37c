/*
 * reminders: reads reminders, each a day of the month and a line of text,
 * keeps them sorted by day as they arrive and lists them. The input ends at
 * day 0, at anything that is not a day number, at the end of the input, or
 * when the table is full; the listing of what was stored follows in every
 * case. A prompt that cannot be written, or input that cannot be read, also
 * ends it, with status 3 (stream_check.h).
 *
 * Each prompt ends without a newline, so it is written out with fflush
 * before the program waits for the answer, whatever standard output is: a
 * terminal, a pipe or a file.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define MAX_REMIND	50	/* reminders kept */
#define MSG_LEN		60	/* characters of text kept per reminder */

/*
 * A reminder in one heap block: this header, then the len characters it
 * counts (the two-character day, then the message) and a null character.
 */
struct vstring {
	int	len;
};

static char *chars(struct vstring *v);
int read_line(char str[], int n);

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
