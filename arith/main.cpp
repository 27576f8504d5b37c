#include <cstdio>

void pr_06();

int
main()
{
	pr_06();
	return 0;
}

void
pr_06()
{
}
