/*
 * measure: runs a command several times with its standard input read from a
 * file and its output sent to another, and prints one line:
 *
 *	BEST_NS PEAK_KIB STATUS
 *
 * the shortest wall time of the runs in nanoseconds, the largest peak
 * resident memory of the runs in KiB, and the exit status of the last run
 * (a signal number plus 128 if it was killed).
 *
 *	measure RUNS INPUT OUTPUT COMMAND [ARGUMENT...]
 *
 * An OUTPUT of "-" sends the command's output into a pipe that this program
 * reads and throws away, as a program reading the output through a pipe
 * would.
 *
 * The child is made with fork(), not vfork() or posix_spawn(): the kernel
 * counts in a child's peak the memory it had before exec, and a forked child
 * holds only the few private pages of this small program, where one that
 * shares its parent's memory would report the parent's whole size.
 */
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define	DRAIN_SIZE	65536	/* bytes read from the pipe at a time */

static int run(char *argv[], const char *input, const char *output,
    long long *ns, long *peak_kib);
static int drain(int fd);
static long long now_ns(void);

int
main(int argc, char *argv[])
{
	long long best = -1;
	long long ns;
	long peak = 0;
	long peak_kib;
	int runs;
	int status = 0;
	int i;

	if (argc < 5 || (runs = atoi(argv[1])) < 1) {
		fprintf(stderr, "usage: measure RUNS INPUT OUTPUT COMMAND [ARGUMENT...]\n");
		return 2;
	}
	for (i = 0; i < runs; i++) {
		status = run(argv + 4, argv[2], argv[3], &ns, &peak_kib);
		if (status < 0)
			return 2;
		if (best < 0 || ns < best)
			best = ns;
		if (peak_kib > peak)
			peak = peak_kib;
	}
	printf("%lld %ld %d\n", best, peak, status);
	return 0;
}

/*
 * Runs the command once; returns its exit status, or -1 if it could not be
 * started. The time runs from just before fork() to the return of wait4(),
 * so it includes reading the pipe to its end.
 */
static int
run(char *argv[], const char *input, const char *output, long long *ns,
    long *peak_kib)
{
	struct rusage usage;
	long long start;
	pid_t pid;
	int status;
	int in;
	int out;
	int ends[2] = { -1, -1 };

	if ((in = open(input, O_RDONLY)) < 0) {
		perror(input);
		return -1;
	}
	if (strcmp(output, "-") == 0) {
		if (pipe(ends) < 0) {
			perror("pipe");
			return -1;
		}
		out = ends[1];
	} else if ((out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644)) < 0) {
		perror(output);
		return -1;
	}
	start = now_ns();
	if ((pid = fork()) < 0) {
		perror("fork");
		return -1;
	}
	if (pid == 0) {
		if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
		    dup2(out, STDERR_FILENO) < 0)
			_exit(126);
		(void)close(in);
		(void)close(out);
		if (ends[0] >= 0)
			(void)close(ends[0]);
		execv(argv[0], argv);
		_exit(127);
	}
	(void)close(in);
	(void)close(out);
	if (ends[0] >= 0 && drain(ends[0]) < 0)
		return -1;
	if (wait4(pid, &status, 0, &usage) < 0) {
		perror("wait4");
		return -1;
	}
	*ns = now_ns() - start;
	*peak_kib = usage.ru_maxrss;
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return WEXITSTATUS(status);
}

/* Reads the pipe to its end and closes it; returns -1 on a read error. */
static int
drain(int fd)
{
	static char buffer[DRAIN_SIZE];
	ssize_t got;

	while ((got = read(fd, buffer, sizeof buffer)) != 0) {
		if (got < 0) {
			perror("read");
			return -1;
		}
	}
	(void)close(fd);
	return 0;
}

static long long
now_ns(void)
{
	struct timespec t;

	(void)clock_gettime(CLOCK_MONOTONIC, &t);
	return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}
