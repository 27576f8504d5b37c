// Linked into the starter-leak test build of the sanitizer preset: a block
// allocated as the program starts whose only pointer is then dropped, so
// LeakSanitizer has a leak to report as the program ends.
#include <cstdlib>

static void *volatile planted = std::malloc(16);
static const bool dropped = (planted = nullptr, true);
