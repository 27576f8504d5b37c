// Linked into the reminders-nomem test build with -Wl,--wrap=malloc, so that
// each malloc of the program's own code comes here first. The allocation
// whose number REMINDERS_FAIL_ALLOCATION gives fails; all others, and
// every allocation of the C library itself, go through unchanged.
#include <cstddef>
#include <cstdlib>

extern "C" void *__real_malloc(std::size_t size);
extern "C" void *__wrap_malloc(std::size_t size);

void *
__wrap_malloc(std::size_t size)
{
	static long calls = 0;
	const char *fail;

	calls++;
	fail = std::getenv("REMINDERS_FAIL_ALLOCATION");
	if (fail != nullptr && std::atol(fail) == calls)
		return nullptr;
	return __real_malloc(size);
}
