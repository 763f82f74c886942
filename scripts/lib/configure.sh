# Shared by the scripts: one build folder per configuration under build/.
# Expects $root to be the repository root.

wine_prefix="$root/build/wineprefix"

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
    cmake --no-warn-unused-cli -S "$root" -B "$root/build/$name" -G Ninja -DKESTRANE_WINEPREFIX="$wine_prefix" "$@" >/dev/null
}

# One prefix for every Windows test; made with the 64-bit loader so that it
# runs 32-bit and 64-bit programs alike.
ensure_wine_prefix() {
    if [ ! -f "$wine_prefix/system.reg" ]; then
        echo "== creating Wine prefix $wine_prefix"
        mkdir -p "$wine_prefix"
        WINEPREFIX="$wine_prefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
        WINEPREFIX="$wine_prefix" wineserver -w
    fi
}
