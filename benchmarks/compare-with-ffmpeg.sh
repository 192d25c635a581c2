#!/usr/bin/env bash
# Lumora's processing speed against FFmpeg's dialoguenhance filter (a peer doing the same job),
# both single-threaded on this machine, in one run. Prints each as a multiple of real time.
#
#   bash benchmarks/compare-with-ffmpeg.sh [BUILD_DIR]
#
# Needs a build with -DLUMORA_BUILD_BENCHMARKS=ON and Debian's ffmpeg package.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build}"
bench="$build_dir/benchmarks/lumora_benchmarks"
command -v ffmpeg >/dev/null || { echo "needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
[ -x "$bench" ] || { echo "needs $bench: bash scripts/build.sh -DLUMORA_BUILD_BENCHMARKS=ON" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=120

# A stereo mix: a centred tone plus independent noise on each side, 48 kHz float.
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
       -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=$seconds:amplitude=0.2" \
       -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=$seconds:amplitude=0.2:seed=7" \
       -filter_complex "[0][1]amix=inputs=2:normalize=0[l];[0][2]amix=inputs=2:normalize=0[r];[l][r]join=inputs=2:channel_layout=stereo" \
       -c:a pcm_f32le "$work/mix.wav"

# Best of three runs of the peer.
best=$(python3 - "$work/mix.wav" <<'PY'
import subprocess, sys, time
times = []
for _ in range(3):
    start = time.perf_counter()
    subprocess.run(["ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1", "-i", sys.argv[1],
                    "-af", "dialoguenhance", "-f", "null", "-"], check=True)
    times.append(time.perf_counter() - start)
print(min(times))
PY
)

"$bench" --benchmark_filter='ProcessBlock/48000/512/1$|BareTransforms/48000$' --benchmark_min_time=1 \
         --benchmark_format=json > "$work/lumora.json" 2>/dev/null

python3 - "$work/lumora.json" "$seconds" "$best" <<'PY'
import json, sys
results = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
chain = results["ProcessBlock/48000/512/1"]["x_realtime"]
bare = results["BareTransforms/48000"]["x_realtime"]
ffmpeg = float(sys.argv[2]) / float(sys.argv[3])
print(f"Lumora processBlock, 48 kHz, 512-sample blocks: {chain:8.1f} x real time")
print(f"Lumora bare transforms per hop (same run):       {bare:8.1f} x real time")
print(f"FFmpeg dialoguenhance, one thread:               {ffmpeg:8.1f} x real time (file decode included)")
print(f"chain cost / bare transforms cost: {bare / chain:.2f}")
print(f"Lumora / FFmpeg speed:             {chain / ffmpeg:.2f}")
PY
