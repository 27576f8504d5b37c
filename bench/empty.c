/* The floor: a C program that does nothing, built with the machine's cc. */
int
main(void)
{
	return 0;
}
