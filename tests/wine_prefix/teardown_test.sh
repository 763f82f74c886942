#!/bin/sh
# The tests' teardowns and copies of a Wine prefix against a wineserver, on
# scratch prefixes whose server was started here (none of its programs
# having run, it stays until it is stopped):
#
#   teardown_test.sh CASE WORK_DIR
#
#   installer_cleanup, standin_cleanup: the teardown of the MSI tests' and of
#       the stand-in's prefix leaves neither the server nor the folder.
#   standin_copy_waits_for_the_source, wait_waits_for_the_server: a server
#       that ends a moment after the copy (or the wait) starts writes its
#       user.reg as it ends; the copy (or the wait) takes it only after.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case_name=$1
work=$2/$case_name
. "$root/scripts/lib/wine_prefix.sh"

fail() {
    echo "FAILED $case_name: $*" >&2
    exit 1
}

# The folder a prefix's server runs in is named after the prefix's device
# and inode, as Wine names it.
server_pid=""
find_server() {
    id=$(printf 'server-%x-%x' $(stat -c '%d %i' "$1"))
    for process in /proc/[0-9]*; do
        case "$(readlink "$process/cwd" 2>/dev/null)" in
            */"$id") server_pid=${process#/proc/}; return 0 ;;
        esac
    done
    return 1
}

# A zombie has ended: only its parent has not yet taken note.
server_alive() {
    state=$(sed 's/^.*) //' "/proc/$server_pid/stat" 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ]
}

# start_server PREFIX: a scratch prefix, its registry one key-less
# system.reg, and its server, detached from CTest's pipes.
start_server() {
    rm -rf "$1"
    mkdir -p "$1"
    printf 'WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n' >"$1/system.reg"
    WINEPREFIX="$1" wineserver -p300 </dev/null >/dev/null 2>&1 || fail "wineserver did not start for $1"
    find_server "$1" || fail "no wineserver runs for $1"
    server_alive || fail "the wineserver of $1 ended at once"
    [ ! -e "$1/user.reg" ] || fail "the server wrote user.reg before it ended"
}

# The server ends three seconds from now, writing the registry files as it
# does (SIGTERM: the quick end, as after its last program): longer than
# expect_server_gone grants, so a wait that returned at once is seen.
end_server_soon() {
    (sleep 3; kill -TERM "$server_pid") &
}

# Should a case leave its server, it goes with the case all the same.
end_left_server() {
    if [ -n "$server_pid" ] && server_alive; then kill "$server_pid"; fi
}
trap end_left_server EXIT

# The server lets go of the lock that wineserver -w waits on as it closes
# its files on the way out, a moment before the process has ended: a second
# is granted for that, under load.
expect_server_gone() {
    tries=0
    while server_alive; do
        [ "$tries" -lt 10 ] || fail "the wineserver of $1 (pid $server_pid) still runs a second after $2"
        sleep 0.1
        tries=$((tries + 1))
    done
}

prefix="$work/prefix"
case "$case_name" in
    installer_cleanup)
        start_server "$prefix"
        PREFIX=$prefix WORK=$work/msi sh "$root/tests/installer/msi_test.sh" cleanup || fail "msi_test.sh cleanup failed"
        expect_server_gone "$prefix" "the teardown"
        [ ! -e "$prefix" ] || fail "$prefix is still there after the teardown"
        ;;
    standin_cleanup)
        start_server "$prefix"
        "${CMAKE:-cmake}" -DACTION=remove "-DTARGET=$prefix" -P "$root/tests/clr_standin/make_standin_prefix.cmake" ||
            fail "make_standin_prefix.cmake remove failed"
        expect_server_gone "$prefix" "the teardown"
        [ ! -e "$prefix" ] || fail "$prefix is still there after the teardown"
        ;;
    standin_copy_waits_for_the_source)
        start_server "$prefix"
        mkdir -p "$prefix/drive_c/windows/system32"
        echo "Wine's mscoree.dll" >"$prefix/drive_c/windows/system32/mscoree.dll"
        echo "the stand-in" >"$work/standin.dll"
        end_server_soon
        "${CMAKE:-cmake}" -DACTION=make "-DSOURCE=$prefix" "-DTARGET=$work/copy" "-DSTANDIN=$work/standin.dll" \
            -DSYSTEM_FOLDER=system32 -P "$root/tests/clr_standin/make_standin_prefix.cmake" ||
            fail "make_standin_prefix.cmake make failed"
        expect_server_gone "$prefix" "the copy"
        [ -f "$work/copy/user.reg" ] || fail "the copy lacks the user.reg that the source's server wrote as it ended"
        cmp -s "$prefix/user.reg" "$work/copy/user.reg" || fail "the copy's user.reg differs from the source's"
        rm -rf "$prefix" "$work/copy"
        ;;
    wait_waits_for_the_server)
        start_server "$prefix"
        end_server_soon
        wait_for_wineserver "$prefix" || fail "the wait failed"
        [ -f "$prefix/user.reg" ] || fail "no user.reg in $prefix after the wait"
        expect_server_gone "$prefix" "the wait"
        rm -rf "$prefix"
        ;;
    *)
        fail "unknown case"
        ;;
esac
echo "ok $case_name"
