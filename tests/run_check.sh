#!/bin/sh
# What ./run does with the arguments it is given.
#
#   run_check.sh arguments SOURCE
#       ./run refuses what it cannot start: an unknown name, an argument to a
#       program that is not a routine runner, a second one to a runner. Each
#       refusal is its line and the usage line on standard error, nothing on
#       standard output, and status 2, byte for byte.
#
# Exit status: 0 when everything holds, 1 when something does not.
set -u

if [ $# -ne 2 ] || [ "$1" != arguments ]; then
	echo "usage: run_check.sh arguments SOURCE" >&2
	exit 2
fi
cd "$2" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# refused LINE ARGUMENT...: ./run ARGUMENT... says LINE, then the usage line.
refused() {
	line=$1
	shift
	./run "$@" </dev/null >"$work/out" 2>"$work/err"
	status=$?
	printf '%s\nusage: ./run PROGRAM [ROUTINE]\n' "$line" >"$work/want"
	if [ $status -ne 2 ] || [ -s "$work/out" ] || ! cmp -s "$work/want" "$work/err"; then
		echo "./run $*: exit status $status, expected 2; standard error:"
		cat "$work/err"
		echo "expected:"
		cat "$work/want"
		if [ -s "$work/out" ]; then
			echo "and standard output, expected empty:"
			cat "$work/out"
		fi
		failed=1
	fi
}

refused "run: no program named rpn; ./run alone lists them" rpn
refused "run: no program named rpncalc-routine; ./run alone lists them" rpncalc-routine
refused "run: rpncalc takes no argument" rpncalc extra
refused "run: branching takes no argument" branching pr_08
refused "run: branching-routine takes one argument at most, a routine's name" \
	branching-routine pr_08 extra
exit $failed
