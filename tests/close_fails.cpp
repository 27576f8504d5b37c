// close-fails COMMAND [ARGUMENT...]: runs COMMAND with every close of file
// descriptor 1 failing with EIO, as a close does where the system tells a
// write's loss only then (a quota, a file system that writes late). The
// system call itself fails, through a seccomp filter that COMMAND and all it
// runs inherit, whatever C library makes it: a preloaded close would not
// reach the one that fclose makes inside the C library. The descriptor stays
// open.
//
// Before COMMAND starts, close-fails closes descriptor 1 itself, which must
// fail so: a filter not in effect ends it with status 125 rather than let
// COMMAND run without the fault. Where the system takes no filter, it says
// so and ends with status 77, which the tests report as not run.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The number of close on each processor the filter knows: 64-bit and 32-bit
// x86, the two builds that run on this machine's own system.
#define CLOSE_X86_64	3
#define CLOSE_I386	6

int
main(int argc, char *argv[])
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: close-fails COMMAND [ARGUMENT...]\n");
		return 2;
	}
	sock_filter filter[] = {
		// Each jump skips that many instructions: (if true, if false).
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 2),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, CLOSE_X86_64, 3, 5),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 4),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, CLOSE_I386, 0, 2),
		// The descriptor, the low half of the argument on x86.
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 1, 0),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
	};
	sock_fprog program = {sizeof filter / sizeof filter[0], filter};

	// No new privileges: what an unprivileged process needs to set a filter.
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
	    || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
		std::fprintf(stderr, "not run: this system takes no seccomp filter (%s)\n",
		    std::strerror(errno));
		return 77;
	}
	errno = 0;
	if (close(1) != -1 || errno != EIO) {
		std::fprintf(stderr, "close-fails: closing descriptor 1 gave %s, not %s:"
		    " the filter is not in effect\n", std::strerror(errno),
		    std::strerror(EIO));
		return 125;
	}
	execvp(argv[1], argv + 1);
	std::fprintf(stderr, "close-fails: %s: %s\n", argv[1], std::strerror(errno));
	return 126;
}
