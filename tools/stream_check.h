#ifndef STREAM_CHECK_H_
#define STREAM_CHECK_H_

/*
 * stream_check.cpp is linked into every program and routine runner. As the
 * program ends (main returns or exit is called) it closes standard output
 * and reports, on standard error, output that could not be written and input
 * that could not be read, then ends with EXIT_STREAM_ERROR:
 *
 *	PROGRAM: write error: REASON
 *	PROGRAM: read error: REASON
 *
 * A program that must stop at once, at a prompt it cannot write or a read
 * that fails, calls exit_stream_error() and leaves the message to it.
 */
#define EXIT_STREAM_ERROR	3	/* lost output or unreadable input */

/*
 * Ends the program at once, right after a flush or a read that failed:
 * errno, as that failure left it, is the reason the message gives.
 */
[[noreturn]] void exit_stream_error();

/* The program's name in the messages; the build defines it for each program. */
extern const char stream_check_program[];

#endif
