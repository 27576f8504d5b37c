/*
 * The operand stack of the RPN calculator: one stack of ints for the whole
 * program. A push onto a full stack or a pop from an empty one prints a
 * message and ends the program with status 1, so callers never check.
 */
#ifndef STACK_H_
#define STACK_H_

#define STACK_SIZE	100	/* values the stack can hold */

void make_empty();
bool is_empty();
bool is_full();
void push(int ch);
int pop();
[[noreturn]] void stack_overflow();
[[noreturn]] void stack_underflow();

#endif
