#!/usr/bin/env bash
# Cross-builds the plug-in validator pluginval (1.0.3, GPLv3) for Windows x64 with the toolchain and
# the libraries of scripts/build-windows.sh (run that first), against Debian's JUCE 7.0.5, into
# WORK_DIR/build/pluginval_artefacts/Release/pluginval.exe. pluginval is no Debian package: bring
# its public repository (Tracktion/pluginval on GitHub) onto the machine and pass its git folder.
#
#   bash tests/windows/build-pluginval-windows.sh GIT_DIR [WORK_DIR]
#   bash tests/windows/pluginval-under-wine.sh [SEED...]        (runs it; see there)
#
# About 8 minutes on 2 cores. Its CMakeLists.txt takes the system's JUCE instead of its submodule,
# reads no FLAC or Ogg (Debian has no Windows build of them; the validator never needs them) and
# links the image libraries the Windows build made; nothing else changes.
set -euo pipefail
git_dir=${1:?usage: build-pluginval-windows.sh GIT_DIR [WORK_DIR]}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${2:-${LUMORA_WINDOWS_BUILD_DIR:-$root/build-windows}/pluginval}
cache=${LUMORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumora-windows}
export LUMORA_WINDOWS_DEPS=$cache/x86_64-w64-mingw32
commit=6b028fd2e77759eb5c6acdefea7b0e3c34429192
[ -d "$LUMORA_WINDOWS_DEPS/lib" ] || { echo "no Windows libraries in $LUMORA_WINDOWS_DEPS: bash scripts/build-windows.sh first" >&2; exit 1; }

rm -rf "$work/src"; mkdir -p "$work/src"
git --git-dir="$git_dir" archive "$commit" | tar -x -C "$work/src"

python3 - "$work/src/CMakeLists.txt" <<'PY'
import sys
p = sys.argv[1]; s = open(p).read()
def sub(old, new):
    global s
    if old not in s: sys.exit(f"pluginval's CMakeLists.txt changed: no {old!r}")
    s = s.replace(old, new, 1)
sub('option(PLUGINVAL_FETCH_JUCE "Fetch JUCE along with PluginVal" ON)',
    'option(PLUGINVAL_FETCH_JUCE "Fetch JUCE along with PluginVal" OFF)')
sub('if(PLUGINVAL_FETCH_JUCE)\n    add_subdirectory(modules/juce)\nendif()',
    'if(PLUGINVAL_FETCH_JUCE)\n    add_subdirectory(modules/juce)\nelse()\n'
    '    find_package(JUCE 7.0.5 CONFIG REQUIRED)\n    find_package(PkgConfig REQUIRED)\n'
    '    pkg_check_modules(JUCE_SYSTEM_DEPS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)\n'
    'endif()')
sub('    JUCE_WEB_BROWSER=0\n',
    '    JUCE_WEB_BROWSER=0\n    JUCER_ENABLE_GPL_MODE=1\n    JUCE_DISPLAY_SPLASH_SCREEN=0\n    JUCE_REPORT_APP_USAGE=0\n'
    '    JUCE_USE_FLAC=0\n    JUCE_USE_OGGVORBIS=0\n')
s += '\nif (NOT PLUGINVAL_FETCH_JUCE)\n    target_link_libraries(pluginval PRIVATE PkgConfig::JUCE_SYSTEM_DEPS)\nendif()\n'
open(p, 'w').write(s)
PY

cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW.cmake" \
      -DLUMORA_WINDOWS_DEPS="$LUMORA_WINDOWS_DEPS" >"$work/configure.log"
cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" || { grep -m 20 -E "error|Error" "$work/build.log"; exit 1; }
ls -l "$work/build/pluginval_artefacts/Release/pluginval.exe"
