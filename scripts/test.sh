#!/usr/bin/env bash
# Sets up, builds and runs every test (CTest). This is exactly what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh -DLUMORA_BUILD_TESTS=ON
ctest --test-dir "${LUMORA_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"
