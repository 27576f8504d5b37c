// Runs one routine of a drill program by name, so that every routine, not only
// the one the program's own main calls, can be used and tested alone.
//
//	PROGRAM-routine           lists the routines, one per line: the name,
//	                          then a few words on what the routine does
//	PROGRAM-routine NAME      runs routine NAME once, then exits 0
//
// An unknown name, or more than one argument, is an error: exit status 2. The
// messages name the command both as installed and as typed in the workspace,
// where ./run starts the runner.

#include <cstdio>
#include <cstring>

#include "routine_runner.h"

static int
usage()
{
	std::fprintf(stderr, "usage: %s-routine [routine]"
	    " (./run %s-routine [routine] in the workspace)\n"
	    "With no routine named, lists the routines of %s.\n",
	    program_name, program_name, program_name);
	return 2;
}

int
main(int argc, char *argv[])
{
	int i;
	int width;

	if (argc == 1) {
		width = 0;
		for (i = 0; i < routine_count; i++) {
			int length = static_cast<int>(std::strlen(routines[i].name));
			if (length > width)
				width = length;
		}
		for (i = 0; i < routine_count; i++)
			std::printf("%-*s  %s\n", width, routines[i].name,
			    routines[i].about);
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
	    " run %s-routine alone to list them"
	    " (./run %s-routine in the workspace)\n",
	    program_name, program_name, argv[1], program_name, program_name);
	return 2;
}
