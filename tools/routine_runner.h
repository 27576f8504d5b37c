#ifndef ROUTINE_RUNNER_H_
#define ROUTINE_RUNNER_H_

// One routine of a drill program, as the runner finds it by name.
struct routine {
	const char *name;
	const char *about;	// a few words on what it does, for the listing
	void (*run)();
};

// Defined in the table that the build generates for each drill program.
extern const char program_name[];
extern const routine routines[];
extern const int routine_count;

#endif
