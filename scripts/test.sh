#!/usr/bin/env bash
# Sets up, builds and runs every test (CTest). This is exactly what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh -DLUMORA_BUILD_TESTS=ON
# Where the Windows cross tools and Wine are installed, the Windows build too: its tests run under
# Wine with the rest (and are skipped elsewhere).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
    bash scripts/build-windows.sh
fi
ctest --test-dir "${LUMORA_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"
