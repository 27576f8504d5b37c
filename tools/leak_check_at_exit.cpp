// Linked into every executable of the sanitizer build, and only there. A
// program whose check of its streams finds a failure ends through _Exit, so
// that its status is 3 even after main has returned 0, and a routine runner
// ends through _Exit after its check whatever it finds; but _Exit skips the
// leak check that LeakSanitizer makes as a program exits. The build wraps
// _Exit (-Wl,--wrap=_Exit), so the program's own calls come here and the
// leak check is made first, as at any other exit.
#include <sanitizer/lsan_interface.h>

extern "C" [[noreturn]] void __real__Exit(int status);
extern "C" [[noreturn]] void __wrap__Exit(int status);

void
__wrap__Exit(int status)
{
	__lsan_do_leak_check();
	__real__Exit(status);
}
