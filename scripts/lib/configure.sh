# Shared by the scripts: one build folder per configuration under build/.
# Expects $root to be the repository root.

# Wine prefixes for the Windows tests: one with the Windows Mono runtime
# behind Wine's own mscoree (when it is at hand), one without any runtime.
wine_prefix="$root/build/wineprefix"
bare_wine_prefix="$root/build/wineprefix-bare"
wine_mono="${KESTRANE_WINE_MONO:-$root/../shared/wine-mono}"

# configure NAME: linux, linux-sanitize, linux-tsan, linux-fuzz, win-x86 or win-x64;
# bench-linux, bench-win-x86 or bench-win-x64 for scripts/bench (optimised, no tests).
configure() {
    case "$1" in
        linux) set -- "$1" -DCMAKE_BUILD_TYPE=Debug ;;
        linux-sanitize) set -- "$1" -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZERS=address,undefined ;;
        linux-tsan) set -- "$1" -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZERS=thread ;;
        linux-fuzz) set -- "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
            -DKESTRANE_SANITIZERS=address,undefined -DKESTRANE_FUZZ=ON ;;
        win-x86) set -- "$1" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" ;;
        win-x64) set -- "$1" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake" ;;
        bench-linux) set -- "$1" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_BUILD_TESTS=OFF -DKESTRANE_BUILD_BENCH=ON ;;
        bench-win-x86) set -- "$1" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_BUILD_TESTS=OFF -DKESTRANE_BUILD_BENCH=ON \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" ;;
        bench-win-x64) set -- "$1" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_BUILD_TESTS=OFF -DKESTRANE_BUILD_BENCH=ON \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake" ;;
        *) echo "unknown configuration $1" >&2; return 1 ;;
    esac
    name=$1
    shift
    cmake --no-warn-unused-cli -S "$root" -B "$root/build/$name" -G Ninja -DKESTRANE_WINEPREFIX="$wine_prefix" \
        -DKESTRANE_WINEPREFIX_BARE="$bare_wine_prefix" "$@" >/dev/null
}

# Made with the 64-bit loader so that they run 32-bit and 64-bit programs
# alike. The runtime prefix starts as a copy of the bare one.
ensure_wine_prefix() {
    if [ ! -f "$bare_wine_prefix/system.reg" ]; then
        echo "== creating Wine prefix $bare_wine_prefix"
        rm -rf "$bare_wine_prefix"
        mkdir -p "$bare_wine_prefix"
        WINEPREFIX="$bare_wine_prefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
        WINEPREFIX="$bare_wine_prefix" wineserver -w
    fi
    if [ ! -f "$wine_prefix/system.reg" ]; then
        rm -rf "$wine_prefix"
        cp -a "$bare_wine_prefix" "$wine_prefix"
    fi
    if [ -x "$wine_mono/install" ]; then
        "$wine_mono/install" "$wine_prefix"
    elif [ -n "${KESTRANE_REQUIRE_WINE_MONO:-}" ]; then
        echo "== ERROR: no Windows Mono runtime at $wine_mono, and KESTRANE_REQUIRE_WINE_MONO asks for it" >&2
        return 1
    else
        echo "== WARNING: no Windows Mono runtime at $wine_mono; the Windows suites that need a real"
        echo "== WARNING: managed runtime will say so and skip (set KESTRANE_WINE_MONO to its folder)"
    fi
}

# True when the runtime prefix has the Windows Mono runtime installed.
wine_mono_installed() {
    [ -f "$wine_prefix/drive_c/windows/mono/mono-2.0/.archive-sha256" ]
}
