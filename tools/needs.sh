# What the workspace's commands need, read by ./run and .ci/run (sh, sourced):
# each command, and the Debian package that brings it, as COMMAND:PACKAGE.
#
# Any build with the tests (./run NAME, ./run test, ./run web): CMake, Ninja
# and Python 3, which the configure asks for.
needs_build="cmake:cmake ninja:ninja-build python3:python3"
# The compiler of the default preset, the system's c++ (not asked for where
# CXX names another: CMake then says whether it is there).
needs_compiler="c++:g++"
# The README's test command adds tmux (terminal.readme-sessions).
needs_tests="tmux:tmux"
# The site, built by emscripten: node and npm (the page's terminal, npm ci),
# and mandoc (the manual pages).
needs_site="em++:emscripten node:nodejs npm:npm mandoc:mandoc"

# lacking COMMAND:PACKAGE...: the packages of the commands this machine lacks,
# each once, in their order, on one line (an empty one when it lacks none).
lacking() {
	packages=""
	for need in "$@"; do
		command -v "${need%%:*}" >/dev/null 2>&1 && continue
		case " $packages " in
		*" ${need#*:} "*) ;;
		*) packages="${packages:+$packages }${need#*:}" ;;
		esac
	done
	echo "$packages"
}
