#!/bin/sh
# wine-test.sh LOADER PROGRAM [ARGUMENT...]: runs a Windows test program
# under Wine for CTest, in the prefix WINEPREFIX names. The first Wine
# program of a session starts the wineserver and the prefix's own processes
# (services, explorer), and they would inherit CTest's output pipes: CTest
# would then wait for them to end, seconds after the program, before taking
# the test as done. So when no server runs, one is started here, with the
# prefix's processes, detached from those pipes; it stays a few seconds
# after its last program, so that the next test finds it.
if wineserver -p5 </dev/null >/dev/null 2>&1; then
    "$1" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
exec "$@"
