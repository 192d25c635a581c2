#!/usr/bin/env bash
# pluginval's whole suite at strictness 10, randomised, on the built VST3: once per seed, at sample
# rates from 22.05 to 768 kHz and blocks from 1 to 8192 samples, the editor under Xvfb. pluginval
# is not a Debian package: ../shared/tools/build-pluginval.sh builds it from its public repository
# (about 8 minutes). Without it this says so and stops (exit 77: skipped).
#
#   run-pluginval.sh VST3_BUNDLE [SEED...]      (default: 50 seeds, the six it once failed on first)
#
# Prints one line per seed and a summary; exits 1 when any seed fails (its log is kept).
#
# The Windows build under Wine: PLUGINVAL=path/to/pluginval.exe (from
# tests/windows/build-pluginval-windows.sh) and VST3_BUNDLE the Windows plug-in file
# (Lumora.vst3/Contents/x86_64-win/Lumora.vst3), run in a Wine prefix of its own.
set -u
bundle=$1; shift
pluginval=${PLUGINVAL:-$(command -v pluginval || true)}

if [ -z "$pluginval" ] || [ ! -e "$pluginval" ]; then
    echo "pluginval is not installed: not run (build it with ../shared/tools/build-pluginval.sh GIT_DIR)"
    exit 77
fi

runner=()
if [[ $pluginval == *.exe ]]; then
    [ -x /usr/lib/wine/wine64 ] || { echo "no Wine (wine64) to run $pluginval: not run"; exit 77; }
    runner=(/usr/lib/wine/wine64)
    export WINEPREFIX=$(mktemp -d /tmp/lumora-pluginval-wine.XXXXXX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
    bundle="Z:$(cd "$(dirname "$bundle")" && pwd | sed 's|/|\\|g')\\$(basename "$bundle")"
fi

seeds=("$@")
if [ ${#seeds[@]} -eq 0 ]; then
    seeds=(0xa71d82 0x6e17 0x146a0 0x1e14b 0xe9d3 0x1a36d)
    for n in $(seq 1 44); do seeds+=("$(printf '0x%x' $((n * 104729)))"); done
fi

logs=$(mktemp -d /tmp/lumora-pluginval.XXXXXX)
passed=0 failed=0
for seed in "${seeds[@]}"; do
    log="$logs/$seed.log"
    if xvfb-run -a "${runner[@]}" "$pluginval" --strictness-level 10 --randomise --random-seed "$seed" --validate-in-process \
            --sample-rates 22050,44100,48000,88200,96000,176400,192000,352800,384000,768000 \
            --block-sizes 1,2,16,64,256,512,1024,4096,8192 \
            --timeout-ms 600000 "$bundle" > "$log" 2>&1; then
        passed=$((passed + 1)); echo "PASS seed $seed"; rm -f "$log"
    else
        failed=$((failed + 1)); echo "FAIL seed $seed: $(grep -m3 -E '!!!|FAILED|Exception' "$log" | tr '\n' ' ')"
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && rm -rf "$logs" || echo "logs of the failed seeds: $logs"
[ "$failed" -eq 0 ]
