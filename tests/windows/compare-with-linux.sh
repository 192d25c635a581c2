#!/usr/bin/env bash
# The Windows VST3 (cross-built by scripts/build-windows.sh) under Wine against the Linux VST3,
# sample for sample: lumora-vst3-host, built for each system, runs the same stereo material
# through each at every setting below, in blocks of 512 and of 1 to 4096 samples; the outputs must
# agree within TOLERANCE (default 1e-6), the latency included.
#
#   compare-with-linux.sh LINUX_BUILD WINDOWS_BUILD
#
# One PASS/FAIL line per setting with the largest difference; exit 77 (CTest: skipped) when there
# is no Windows build or no Wine, else the number of failures.
set -u
linux_build=$(cd "${1:?usage: compare-with-linux.sh LINUX_BUILD WINDOWS_BUILD}" && pwd) || exit 1
windows_build=${2:?usage: compare-with-linux.sh LINUX_BUILD WINDOWS_BUILD}
[ -d "$windows_build" ] && windows_build=$(cd "$windows_build" && pwd)
tolerance=${TOLERANCE:-1e-6}
wine=/usr/lib/wine/wine64
python=/usr/bin/python3            # the system Python, which has numpy

windows_host=$windows_build/tools/lumora-vst3-host.exe
windows_plugin=$windows_build/Lumora_artefacts/Release/VST3/Lumora.vst3/Contents/x86_64-win/Lumora.vst3
[ -x "$wine" ] || { echo "SKIP no Wine (wine64): apt-get install wine64"; exit 77; }
[ -f "$windows_host" ] && [ -f "$windows_plugin" ] || { echo "SKIP no Windows build in $windows_build: bash scripts/build-windows.sh"; exit 77; }

linux_host=$linux_build/tools/lumora-vst3-host
linux_plugin=$linux_build/Lumora_artefacts/Release/VST3/Lumora.vst3
[ -x "$linux_host" ] || { echo "FAIL no $linux_host"; exit 1; }

work=$(mktemp -d /tmp/lumora-windows-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A Wine prefix of its own, made on first use (about 10 s); no Windows program of the user's sees it.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
windows_path() { echo "Z:$(sed 's|/|\\|g' <<<"$1")"; }

# The material: a centred voice-like tone with vibrato and a chirp, independent noise on each side,
# a part panned 70/30, and a click: 3 s at 48 kHz and at 44.1 kHz, interleaved float32.
"$python" - "$work" <<'PY'
import sys
import numpy as np
work = sys.argv[1]
for rate in (48000, 44100):
    t = np.arange(3 * rate) / rate
    rng = np.random.default_rng(rate)
    centre = 0.3 * np.sin(2 * np.pi * (220 * t + 3 * np.sin(2 * np.pi * 5 * t))) + 0.1 * np.sin(2 * np.pi * (50 + 2000 * t) * t)
    panned = 0.2 * np.sin(2 * np.pi * 660 * t)
    left = centre + np.sqrt(0.7) * panned + 0.05 * rng.standard_normal(t.size)
    right = centre + np.sqrt(0.3) * panned + 0.05 * rng.standard_normal(t.size)
    left[rate] += 0.9
    np.column_stack([left, right]).astype(np.float32).tofile(f"{work}/in-{rate}.f32")
PY

settings=(
    ""
    "Mix=100"
    "Mix=-100"
    "Mix=50 HPF=120 LPF=8000 Output=-6"
    "Mix=-30 HPF=Off LPF=2000 Output=3.5"
    "Mix=100 HPF=4000 LPF=300"
    "Mix=75 Bypass=Bypassed"
)
failures=0
run_both() {   # RATE BLOCK NAME SETTINGS...
    local rate=$1 block=$2 name=$3; shift 3
    "$linux_host" "$linux_plugin" "$rate" "$block" "$work/in-$rate.f32" "$work/$name.linux.f32" "$@" 2>"$work/$name.linux.log" ||
        { echo "FAIL $name: the Linux host: $(tail -n 1 "$work/$name.linux.log")"; failures=$((failures + 1)); return; }
    (cd "$work" && "$wine" "$windows_host" "$(windows_path "$windows_plugin")" "$rate" "$block" "in-$rate.f32" "$name.windows.f32" "$@") \
        >"$work/$name.windows.log" 2>&1 ||
        { echo "FAIL $name: the Windows host under Wine: $(tail -n 1 "$work/$name.windows.log")"; failures=$((failures + 1)); return; }
    "$python" - "$work/$name.linux.f32" "$work/$name.windows.f32" "$tolerance" "$name: $rate Hz, blocks of $block, ${*:-defaults}" <<'PY' || failures=$((failures + 1))
import sys
import numpy as np
linux, windows = np.fromfile(sys.argv[1], np.float32), np.fromfile(sys.argv[2], np.float32)
tolerance, what = float(sys.argv[3]), sys.argv[4]
if linux.shape != windows.shape:
    print(f"FAIL {what}: {windows.size} samples from Windows, {linux.size} from Linux"); sys.exit(1)
peak = np.abs(linux).max()
diff = np.abs(linux.astype(np.float64) - windows).max()
detail = "exactly equal" if diff == 0 else f"largest difference {diff:.3g} (peak {peak:.3g})"
print(f"{'PASS' if diff <= tolerance and peak > 0 else 'FAIL'} {what}: {detail}")
sys.exit(0 if diff <= tolerance and peak > 0 else 1)
PY
}

n=0
for setting in "${settings[@]}"; do
    n=$((n + 1))
    # shellcheck disable=SC2086  # each setting is a list of NAME=TEXT words
    run_both 48000 512 "setting-$n" $setting
done
run_both 44100 1 "block-1" Mix=100 HPF=120
run_both 44100 4096 "block-4096" Mix=-100 LPF=4000
exit $(( failures > 100 ? 100 : failures ))
