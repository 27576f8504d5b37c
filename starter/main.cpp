#include <cstdio>

void pr_08();

int
main()
{
	pr_08();
	return 0;
}

void
pr_08()
{
}
