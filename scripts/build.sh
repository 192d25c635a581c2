#!/usr/bin/env bash
# Configures and builds Lumora (Release) into build/: the VST3, LV2 and the application, the tests and
# the tools. Extra arguments go to the configure step, e.g. -DLUMORA_BUILD_BENCHMARKS=ON.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${LUMORA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
