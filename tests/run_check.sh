#!/bin/sh
# What ./run does with the arguments it is given.
#
#   run_check.sh arguments SOURCE
#       ./run refuses what it cannot start: an unknown name (an empty one
#       too), an argument to a program that is not a routine runner or to
#       test, a second one to a runner. Each refusal is its line and the
#       usage line on standard error, nothing on standard output, and status
#       2, byte for byte.
#   run_check.sh stamp SOURCE BUILD
#       After a build of BUILD, ./run builds nothing: the build left the
#       stamp ./run goes by. ./run and what it reads (programs.txt,
#       tools/needs.sh) run from a directory of their own, as old as the
#       stamp, whose build/default is BUILD (BUILD_SUBDIR set empty); the
#       runner of the first drill program must list its routines with
#       nothing on standard error (no "run: building") and status 0.
#
# Exit status: 0 when everything holds, 1 when something does not.
set -u

usage() {
	echo "usage: run_check.sh arguments SOURCE | stamp SOURCE BUILD" >&2
	exit 2
}
[ $# -ge 2 ] || usage
mode=$1
cd "$2" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

if [ "$mode" = stamp ] && [ $# -eq 3 ]; then
	if [ ! -f "$3/run.stamp" ]; then
		echo "$3 holds no run.stamp: its build did not leave one"
		exit 1
	fi
	mkdir "$work/tree" "$work/tree/build" "$work/tree/tools"
	cp run programs.txt "$work/tree/"
	cp tools/needs.sh "$work/tree/tools/"
	touch -r "$3/run.stamp" "$work/tree/run" "$work/tree/programs.txt" \
	    "$work/tree/tools/needs.sh" "$work/tree/tools" "$work/tree"
	ln -s "$3" "$work/tree/build/default"
	runner=$(awk '!/^#/ && $2 == "drill" { print $1 "-routine"; exit }' programs.txt)
	BUILD_SUBDIR= "$work/tree/run" "$runner" </dev/null >"$work/out" 2>"$work/err"
	status=$?
	if [ $status -ne 0 ] || [ -s "$work/err" ] || [ ! -s "$work/out" ]; then
		echo "./run $runner after a build: exit status $status, expected 0; standard error,"
		echo "expected empty:"
		cat "$work/err"
		exit 1
	fi
	exit 0
fi
[ "$mode" = arguments ] && [ $# -eq 2 ] || usage

# refused LINE ARGUMENT...: ./run ARGUMENT... says LINE, then the usage line
# (of $usage).
usage="./run PROGRAM [ROUTINE]"
refused() {
	line=$1
	shift
	./run "$@" </dev/null >"$work/out" 2>"$work/err"
	status=$?
	printf '%s\nusage: %s\n' "$line" "$usage" >"$work/want"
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
refused 'run: no program named ""; ./run alone lists them' ''
usage="./run test"
refused "run: test takes no argument" test --fresh
exit $failed
