#!/usr/bin/env bash
# Lumora's cost against FFmpeg's dialoguenhance filter (a peer doing the same job), measured the
# same way for both in one run: CPU time (user + system) of a whole run over the same file, with
# the CPU time of a run that only decodes, passes the audio through and encodes it taken off.
# What is left is the filter's own work. Both run single-threaded (FFmpeg with -threads 1
# -filter_threads 1; lumora-render with --jobs 1, its reading and writing threads counted in its
# CPU time). Also prints the chain's cost over its bare transforms from the benchmark program.
#
#   bash benchmarks/compare-with-ffmpeg.sh [BUILD_DIR]
#
# Needs a build with -DLUMORA_BUILD_BENCHMARKS=ON and Debian's ffmpeg package.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build}"
bench="$build_dir/benchmarks/lumora_benchmarks"
render="$build_dir/tools/lumora-render"
command -v ffmpeg >/dev/null || { echo "needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
[ -x "$bench" ] || { echo "needs $bench: bash scripts/build.sh -DLUMORA_BUILD_BENCHMARKS=ON" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=360

# A six-minute stereo mix: a centred tone plus independent pink noise on each side, 48 kHz float.
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
       -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=$seconds:amplitude=0.2" \
       -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=$seconds:amplitude=0.2:seed=7" \
       -filter_complex "[0][1]amix=inputs=2:normalize=0[l];[0][2]amix=inputs=2:normalize=0[r];[l][r]join=inputs=2:channel_layout=stereo" \
       -c:a pcm_f32le "$work/mix.wav"

"$bench" --benchmark_filter='ChainOverTransforms' --benchmark_repetitions=5 \
         --benchmark_report_aggregates_only=true --benchmark_format=json > "$work/chain.json" 2>/dev/null

python3 - "$work" "$seconds" "$render" "$work/chain.json" <<'PY'
import json, os, resource, statistics, subprocess, sys

work, seconds, render, chain_json = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
mix = os.path.join(work, "mix.wav")

def cpu_seconds(command):
    """CPU time (user + system) of one run of command, children included."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

def median_cpu(command, runs=5):
    return statistics.median(cpu_seconds(command) for _ in range(runs))

ffmpeg = ["ffmpeg", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1", "-i", mix]
ffmpeg_filter = median_cpu(ffmpeg + ["-af", "dialoguenhance", "-c:a", "pcm_f32le", os.path.join(work, "ff.wav")])
ffmpeg_pass = median_cpu(ffmpeg + ["-af", "anull", "-c:a", "pcm_f32le", os.path.join(work, "ff.wav")])

lumora = [render, "--jobs", "1", "--force", "-o", os.path.join(work, "lumora.wav"), mix]
lumora_filter = median_cpu(lumora + ["--mix", "50", "--hpf", "120", "--lpf", "9k"])
lumora_pass = median_cpu(lumora + ["--bypass"])

ffmpeg_cost = ffmpeg_filter - ffmpeg_pass
lumora_cost = lumora_filter - lumora_pass
ratios = {b["run_name"]: b["chain_over_transforms"] for b in json.load(open(chain_json))["benchmarks"]
          if b.get("aggregate_name") == "median"}

print(f"CPU seconds for {seconds:.0f} s of 48 kHz stereo (median of 5 runs each):")
print(f"  FFmpeg dialoguenhance {ffmpeg_filter:6.3f} - pass-through {ffmpeg_pass:6.3f} = {ffmpeg_cost:6.3f}  ({seconds / ffmpeg_cost:7.1f} x real time)")
print(f"  Lumora mix 50 filters {lumora_filter:6.3f} - bypassed     {lumora_pass:6.3f} = {lumora_cost:6.3f}  ({seconds / lumora_cost:7.1f} x real time)")
print(f"Lumora / FFmpeg speed (filter work alone): {ffmpeg_cost / lumora_cost:.2f}")
print("Chain cost / its three transforms (same run, alternately timed):")
for name, ratio in sorted(ratios.items()):
    rate, block = name.split("/")[1:3]
    print(f"  {rate} Hz, {block:>3}-sample blocks: {ratio:.2f}")
PY
