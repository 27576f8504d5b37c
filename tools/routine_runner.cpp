// Runs one routine of a drill program by name, so that every routine, not only
// the one the program's own main calls, can be used and tested alone.
//
//	PROGRAM-routine           lists the routines, one per line
//	PROGRAM-routine NAME      runs routine NAME once, then exits 0
//
// An unknown name, or more than one argument, is an error: exit status 2.

#include <cstdio>
#include <cstring>

#include "routine_runner.h"

static int
usage()
{
	std::fprintf(stderr, "usage: %s-routine [routine]\n"
	    "With no routine named, lists the routines of %s.\n",
	    program_name, program_name);
	return 2;
}

int
main(int argc, char *argv[])
{
	int i;

	if (argc == 1) {
		for (i = 0; i < routine_count; i++)
			std::puts(routines[i].name);
		return 0;
	}
	if (argc != 2)
		return usage();
	for (i = 0; i < routine_count; i++) {
		if (std::strcmp(argv[1], routines[i].name) == 0) {
			routines[i].run();
			return 0;
		}
	}
	std::fprintf(stderr, "%s-routine: %s has no routine named \"%s\";"
	    " run %s-routine alone to list them\n",
	    program_name, program_name, argv[1], program_name);
	return 2;
}
