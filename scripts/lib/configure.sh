# Shared by the scripts: one build folder per configuration under build/.
# Expects $root to be the repository root.
. "$root/scripts/lib/wine_prefix.sh"

# Wine prefixes for the Windows tests: one with the Windows Mono runtime
# behind Wine's own mscoree (when it is at hand), one without any runtime,
# and the ones the tests of each configuration make below wine_home/NAME.
#
# Wine refuses at once a prefix folder that is not the user's own ("is not
# owned by you"), and a checkout may lie on a mount that reports what we
# create as someone else's. The prefixes then go to a folder of the user's
# own below the temporary folder, one per checkout.
owned_folder() {
    mkdir -p "$1" 2>/dev/null && [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ]
}
wine_home="$root/build"
if ! owned_folder "$wine_home/wine-ownership-probe"; then
    user_wine_home="${TMPDIR:-/tmp}/kestrane-wine-$(id -u)"
    wine_home="$user_wine_home/$(printf '%s' "$root" | cksum | cut -d' ' -f1)"
    if owned_folder "$user_wine_home" && chmod 700 "$user_wine_home" && owned_folder "$wine_home"; then
        echo "== Wine prefixes go to $wine_home: Wine would not take folders below $root/build as ours"
    else
        echo "== WARNING: no folder of our own for the Wine prefixes, neither below $root/build nor $wine_home" >&2
    fi
fi
rmdir "$root/build/wine-ownership-probe" 2>/dev/null || true
wine_prefix="$wine_home/wineprefix"
bare_wine_prefix="$wine_home/wineprefix-bare"
wine_mono="${KESTRANE_WINE_MONO:-$root/../shared/wine-mono}"

# configure NAME [ARGUMENT...]: the configure preset NAME of CMakePresets.json
# (linux, linux-sanitize, linux-tsan, linux-fuzz, win-x86 or win-x64; the
# second product's contoso-linux, contoso-win-x86, contoso-win-x64; bench-linux,
# bench-win-x86 or bench-win-x64 for scripts/bench: optimised, no tests),
# with the Wine prefixes above in place of the ones below its build folder.
# Further arguments go to cmake as they are (-DNAME=VALUE).
configure() {
    preset=$1
    shift
    cmake --no-warn-unused-cli -S "$root" --preset "$preset" -DKESTRANE_WINEPREFIX="$wine_prefix" \
        -DKESTRANE_WINEPREFIX_BARE="$bare_wine_prefix" -DKESTRANE_WINE_TEST_PREFIXES="$wine_home/$preset" "$@" >/dev/null
}

# make_wine_prefix DIR: a new prefix in place of DIR (gone or empty), made
# with the 64-bit loader so that it runs 32-bit and 64-bit programs alike.
# What Wine printed is in DIR.log.
make_wine_prefix() {
    mkdir -p "$1"
    WINEPREFIX="$1" WINEDEBUG=-all timeout 180 /usr/lib/wine/wine64 wineboot -i >"$1.log" 2>&1 &&
        WINEPREFIX="$1" timeout 120 wineserver -w >>"$1.log" 2>&1 &&
        [ -f "$1/system.reg" ]
}

# ensure_wine_prefix: makes both prefixes if they are missing, and installs
# the Windows Mono runtime into the runtime prefix when it is at hand. Sets
# wine_usable to yes, or to no when Wine cannot make a prefix on this machine
# at all (it says why); KESTRANE_REQUIRE_WINE makes that a failure. Fails
# when KESTRANE_REQUIRE_WINE_MONO asks for a runtime that is not there.
ensure_wine_prefix() {
    wine_usable=yes
    if [ ! -f "$bare_wine_prefix/system.reg" ]; then
        echo "== creating Wine prefix $bare_wine_prefix"
        remove_wine_prefix "$bare_wine_prefix" || return 1
        if ! make_wine_prefix "$bare_wine_prefix"; then
            # Once more, afresh, without a server left from the first try.
            remove_wine_prefix "$bare_wine_prefix" || return 1
            if ! make_wine_prefix "$bare_wine_prefix"; then
                wine_usable=no
                echo "== WARNING: Wine could not make a prefix in $bare_wine_prefix, twice. It printed:" >&2
                tail -n 20 "$bare_wine_prefix.log" | sed 's/^/==   /' >&2
                echo "==   (user: $(id); folder: $(ls -ld "$bare_wine_prefix" 2>&1))" >&2
                if [ -n "${KESTRANE_REQUIRE_WINE:-}" ]; then
                    echo "== ERROR: KESTRANE_REQUIRE_WINE asks for Wine" >&2
                    return 1
                fi
                return 0
            fi
        fi
    fi
    if [ ! -f "$wine_prefix/system.reg" ]; then
        remove_wine_prefix "$wine_prefix" || return 1
        wait_for_wineserver "$bare_wine_prefix" || return 1
        cp -a "$bare_wine_prefix" "$wine_prefix"
    fi
    if [ -x "$wine_mono/install" ]; then
        "$wine_mono/install" "$wine_prefix"
    elif [ -n "${KESTRANE_REQUIRE_WINE_MONO:-}" ]; then
        echo "== ERROR: $(wine_mono_missing), and KESTRANE_REQUIRE_WINE_MONO asks for it" >&2
        return 1
    fi
}

# True when the runtime prefix has the Windows Mono runtime installed.
wine_mono_installed() {
    [ -f "$wine_prefix/drive_c/windows/mono/mono-2.0/.archive-sha256" ]
}

# wine_mono_missing: where the Windows Mono runtime was looked for and not
# found, in one sentence for the scripts to go on from.
wine_mono_missing() {
    if [ -n "${KESTRANE_WINE_MONO:-}" ]; then
        echo "no Windows Mono runtime: KESTRANE_WINE_MONO names $wine_mono, which has no install script"
    else
        echo "no Windows Mono runtime: $wine_mono (../shared/wine-mono beside the checkout) is missing"
    fi
}
