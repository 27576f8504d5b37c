#!/bin/sh
# Starts or stops the Wine server that runs a Windows build's tests, so that
# the server and Wine's own services start once for the whole run, not once
# per program:
#
#	tools/wine_session.sh start LOADER	make the prefix if needed, start the server
#	tools/wine_session.sh stop LOADER	stop the server and what it started
#
# WINEPREFIX names the prefix (the build puts it in the build directory);
# the server is the wineserver beside the loader. What Wine says goes to
# WINEPREFIX.log, shown when the start fails.
set -eu
action=$1
loader=$2
server=$(dirname "$loader")/wineserver
[ -x "$server" ] || server=wineserver
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
export WINEDEBUG=-all
log=$WINEPREFIX.log

stop() {
	"$server" -k 2>/dev/null || true
	"$server" -w 2>/dev/null || true
}

case $action in
start)
	# A server left by an interrupted run would refuse to start again.
	stop
	mkdir -p "$WINEPREFIX"
	# The server and the services it starts outlive this script: none of
	# them may hold its output open, or the test that runs it never ends.
	# Addresses are not randomised: a randomised one sometimes collides
	# with what Wine maps at a fixed place, and the program fails to start.
	if ! { "$server" -p &&
	    setarch "$(uname -m)" -R "$loader" wineboot -i; } </dev/null >"$log" 2>&1; then
		cat "$log" >&2
		echo "wine_session.sh: Wine did not start; its messages are above" >&2
		exit 1
	fi
	;;
stop)
	stop
	;;
*)
	echo "usage: $0 start|stop LOADER" >&2
	exit 2
	;;
esac
