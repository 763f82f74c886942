# A Wine prefix's wineserver writes the prefix's registry files into it
# until it ends, and it lives on for a few seconds after the last program
# of the prefix: a prefix is removed only once its server has ended, and
# copied only once the server of the copied prefix has ended. Every step is
# bounded; a failure says so in Wine's or rm's words. Sourced by
# scripts/lib/configure.sh and by the tests' shell scripts; the same steps
# for CMake scripts are in cmake/KestraneWinePrefix.cmake.

# wait_for_wineserver PREFIX [AFTER]: returns once the prefix's server has
# ended, its registry files written (at once when none runs); fails after
# 60 s, saying what came before the wait (AFTER). Where wineserver refuses
# to look at the prefix (one not owned by us, say), no server can run for
# it either: that is told and not waited for.
wait_for_wineserver() {
    [ -d "$1" ] || return 0
    wine_status=0
    wine_said=$(WINEPREFIX="$1" timeout 60 wineserver -w 2>&1) || wine_status=$?
    if [ "$wine_status" -eq 124 ]; then
        echo "the wineserver of the Wine prefix $1 did not end within 60 s${2:+ of $2}${wine_said:+: $wine_said}" >&2
        return 1
    elif [ "$wine_status" -ne 0 ]; then
        echo "wineserver -w for the Wine prefix $1 ended with $wine_status: $wine_said" >&2
    fi
}

# stop_wineserver PREFIX: ends the prefix's server, and with it the
# prefix's programs, and waits for its end. wineserver -k ends with 1 when
# no server runs.
stop_wineserver() {
    [ -d "$1" ] || return 0
    wine_status=0
    wine_said=$(WINEPREFIX="$1" timeout 30 wineserver -k 2>&1) || wine_status=$?
    wait_for_wineserver "$1" "wineserver -k, which ended with $wine_status${wine_said:+: $wine_said}"
}

# remove_wine_prefix PREFIX: stops the prefix's server, then removes the
# prefix. A program that outlived the server may still write into it: up to
# three tries, each after stopping the server again.
remove_wine_prefix() {
    wine_tries=1
    while :; do
        stop_wineserver "$1" || return 1
        if rm_said=$(rm -rf "$1" 2>&1); then
            return 0
        fi
        if [ "$wine_tries" -ge 3 ]; then
            echo "cannot remove the Wine prefix $1, $wine_tries tries: $rm_said" >&2
            return 1
        fi
        echo "removing the Wine prefix $1 failed, trying again: $rm_said" >&2
        wine_tries=$((wine_tries + 1))
        sleep 1
    done
}
