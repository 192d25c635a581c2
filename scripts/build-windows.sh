#!/usr/bin/env bash
# Cross-builds Lumora for Windows x64 on Debian 12 with MinGW-w64 into build-windows/: the VST3
# bundle (Lumora.vst3 with Contents/x86_64-win/), the test host the Wine tests run it in, and
# Lumora-VERSION-windows-x64.zip for a Windows user. Installs what it needs from Debian's packages;
# builds the libraries Debian has no Windows build of (FFTW, Highway, libpng, libjpeg) from
# Debian's own source packages, once, into a cache it reuses:
#
#   bash scripts/build-windows.sh
#
# LUMORA_WINDOWS_BUILD_DIR (default build-windows) and LUMORA_WINDOWS_CACHE (default
# ~/.cache/lumora-windows) move the two.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${LUMORA_WINDOWS_BUILD_DIR:-$root/build-windows}
cache=${LUMORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumora-windows}
export LUMORA_WINDOWS_DEPS=$cache/x86_64-w64-mingw32
jobs=$(nproc)
host=x86_64-w64-mingw32
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
started=$(date +%s)

bash scripts/setup.sh windows

# Debian's source packages: the same archive's deb-src, if the machine has none.
sources_ready() { apt-get source --print-uris fftw3 2>/dev/null | grep -q "fftw3_"; }
if ! sources_ready; then
    echo "build-windows: adding Debian's source packages to apt"
    $SUDO tee /etc/apt/sources.list.d/lumora-debian-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    $SUDO apt-get update -qq
fi

# One library from its Debian source package, unless the cache has this version already.
#   from_debian_source PACKAGE BUILD_FUNCTION
from_debian_source() {
    local package=$1 build_it=$2 version stamp src
    version=$(apt-cache showsrc "$package" | awk '/^Version:/ { print $2; exit }')
    stamp=$cache/stamps/$package-$version
    [ -f "$stamp" ] && return 0
    echo "build-windows: building $package $version for Windows (once; cached in $cache)"
    src=$cache/src/$package
    rm -rf "$src"; mkdir -p "$src" "$cache/stamps"
    (cd "$src" && apt-get source -qq "$package=$version" >/dev/null 2>&1)
    (cd "$(find "$src" -mindepth 1 -maxdepth 1 -type d | head -n 1)" && "$build_it") >"$cache/src/$package.log" 2>&1 ||
        { tail -n 30 "$cache/src/$package.log"; echo "build-windows: $package failed (log: $cache/src/$package.log)"; exit 1; }
    rm -rf "$src"
    touch "$stamp"
}

toolchain=$root/cmake/MinGW.cmake
cmake_library() {   # configure, build and install the CMake project here with the options given
    cmake -S . -B build-mingw -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_INSTALL_PREFIX="$LUMORA_WINDOWS_DEPS" -DBUILD_SHARED_LIBS=OFF "$@"
    cmake --build build-mingw --parallel "$jobs"
    cmake --install build-mingw
}

# FFTW, single precision, with its SSE2, AVX and AVX2 code (chosen at run time, as on Linux).
build_fftw() {
    CFLAGS="-O3 -Wa,-muse-unaligned-vector-move" ./configure --host=$host --prefix="$LUMORA_WINDOWS_DEPS" \
        --enable-single --enable-sse2 --enable-avx --enable-avx2 --with-our-malloc \
        --disable-fortran --disable-doc --enable-static --disable-shared
    make -j"$jobs"
    make install
}
build_highway() { cmake_library -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF; }
build_libpng() { cmake_library -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF; }
# The framework's JPEG reader includes the library inside a namespace of its own, with its
# internal header (which Debian ships too), and names the library's `boolean` in that namespace:
# declared there also when Windows' headers have declared theirs first (the same type).
build_libjpeg() {
    cmake_library -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    cp jpegint.h "$LUMORA_WINDOWS_DEPS/include/"
    sed -i 's|^#ifndef __RPCNDR_H__ .*|#if defined(__RPCNDR_H__) \&\& defined(__cplusplus)\ntypedef ::boolean boolean;\n#elif !defined(__RPCNDR_H__)|' \
        "$LUMORA_WINDOWS_DEPS/include/jconfig.h"
    grep -q "typedef ::boolean boolean;" "$LUMORA_WINDOWS_DEPS/include/jconfig.h"
}

from_debian_source fftw3 build_fftw
from_debian_source highway build_highway
from_debian_source libpng1.6 build_libpng
from_debian_source libjpeg-turbo build_libjpeg

# Lumora itself: the plug-in's classes and the VST3, and the test host.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DLUMORA_WINDOWS_DEPS="$LUMORA_WINDOWS_DEPS" >/dev/null
cmake --build "$build" --parallel "$jobs"
cmake --build "$build" --target lumora_windows_zip

echo "build-windows: $(cd "$build" && ls Lumora-*-windows-x64.zip) in $build, in $(( $(date +%s) - started )) s"
