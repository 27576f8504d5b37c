#include <cstdio>
#include <cstdlib>

#include "stack.h"

/* Slot 0 is the bottom; top counts the values and names the next free slot. */
int contents[STACK_SIZE];
int top = 0;

void
make_empty()
{
	top = 0;
}

bool
is_empty()
{
	return top == 0;
}

bool
is_full()
{
	return top == STACK_SIZE;
}

void
push(int ch)
{
	if (is_full())
		stack_overflow();
	contents[top++] = ch;
}

int
pop()
{
	if (is_empty())
		stack_underflow();
	return contents[--top];
}

/*
 * Both stops go through exit(), not _exit() or abort(), so that what the
 * program has printed so far, the message included, is written out.
 */
void
stack_overflow()
{
	std::printf("The expression is too complex!");
	std::exit(1);
}

void
stack_underflow()
{
	std::printf("Not enough operands in expression!");
	std::exit(1);
}
