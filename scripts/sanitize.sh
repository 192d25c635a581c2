#!/usr/bin/env bash
# Builds the unit tests with a sanitizer in a build folder of its own and runs them.
#
#   bash scripts/sanitize.sh thread     # ThreadSanitizer: the audio thread against parameter
#                                       # changes and the meter thread
#   bash scripts/sanitize.sh address    # AddressSanitizer with UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:?usage: sanitize.sh thread|address}"
build_dir="build-$kind"

bash scripts/setup.sh
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZER="$kind" -DLUMORA_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target lumora_tests

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" -E 'Fuzz|Hosted|Lv2Info|Lv2Ui|Jalv|EditorWindow|Application\.|Packaging|Live\.|Separation|Windows|Realtime.AudioThreadNeither|NOT_BUILT'
