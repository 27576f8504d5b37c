// A test build of the memcheck preset (cmake/Memcheck.cmake): a fault of the
// kind its argument names, for memcheck to report.
//   uninitialised  prints a value never set
//   overrun        writes one byte past the end of a block
//   leak           drops the only pointer to a block of 16 bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>

int
main(int argc, char *argv[])
{
	if (argc != 2)
		return 2;
	char *volatile block = static_cast<char *>(std::malloc(16));
	if (block == nullptr)
		return 1;
	volatile char *bytes = block;	// each access made, none optimised away
	if (std::strcmp(argv[1], "uninitialised") == 0)
		std::printf("%d\n", bytes[3]);
	else if (std::strcmp(argv[1], "overrun") == 0)
		bytes[16] = 'x';
	else if (std::strcmp(argv[1], "leak") == 0)
		block = nullptr;
	else
		return 2;
	std::free(block);
	return 0;
}
