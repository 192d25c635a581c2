#!/usr/bin/env bash
# Feeds lumora-render mutated copies of small files in every container it reads and reports any
# run that crashed, hung, grew past a memory limit, or left a file behind after an error.
#
#   bash tests/fuzz/mutation-campaign.sh [RENDER_TOOL] [RUNS_PER_SEED]
#
# Point RENDER_TOOL at a sanitizer build's lumora-render (after scripts/sanitize.sh address,
# cmake --build build-address --target lumora-render) to hear of memory errors too, with
# MEMORY_LIMIT_KB=unlimited: AddressSanitizer reserves more address space than the default limit. Not part of the CTest run: it takes a
# while. Needs zzuf and sox.
set -uo pipefail
cd "$(dirname "$0")/../.."

tool="$(realpath "${1:-build/tools/lumora-render}")"
runs="${2:-200}"
findings="${FINDINGS:-$PWD/fuzz-findings}"   # inputs that crashed, hung or left a file are kept here
work="$(mktemp -d)"
mkdir -p "$findings"
trap 'rm -rf "$work"' EXIT

# Seeds: one second of a stereo mix at 48 kHz (a rate Opus takes), in every container and a few sample formats.
sox -n -r 48000 -c 2 -b 16 "$work/seed.wav" synth 1 sine 440 sine 660 gain -6
mkdir -p "$work/seeds"
"$tool" --force "$work/seed.wav" -o "$work/seeds/pcm16.wav" > /dev/null
for spec in "rf64 24" "w64 32f" "aiff 24" "flac 16" "ogg -" "opus -" "mp3 -"; do
    read -r container bits <<< "$spec"
    extra=(); [ "$bits" != "-" ] && extra=(--bits "$bits")
    "$tool" --force "$work/seed.wav" --format "$container" "${extra[@]}" -o "$work/seeds/seed.$container" > /dev/null
done

crashes=0 hangs=0 leftovers=0 refused=0 rendered=0 total=0
mkdir -p "$work/run"

for seed in "$work"/seeds/*; do
    extension="${seed##*.}"
    for ((i = 0; i < runs; i++)); do
        ratio="0.00$(( (i % 9) + 1 ))"
        rm -rf "$work/run"/*
        input="$work/run/in.$extension"
        if (( i % 4 == 3 )); then
            # Cut anywhere instead of flipping bits.
            size=$(stat -c %s "$seed")
            head -c $(( (size * (i * 7919 % 1000)) / 1000 )) "$seed" > "$input"
        else
            zzuf -s "$i" -r "$ratio" < "$seed" > "$input"
        fi
        total=$((total + 1))
        ( ulimit -v "${MEMORY_LIMIT_KB:-4000000}"; timeout -s KILL 60 "$tool" --mix 100 "$input" > "$work/out.txt" 2>&1 )
        status=$?
        count=$(ls "$work/run" | wc -l)
        case $status in
            0) rendered=$((rendered + 1)) ;;
            1) refused=$((refused + 1))
               if [ "$count" -ne 1 ]; then leftovers=$((leftovers + 1)); echo "left a file: $(basename "$seed") run $i"; cp "$input" "$findings/leftover-$i.$extension"; fi ;;
            137) hangs=$((hangs + 1)); echo "hung or out of memory: $(basename "$seed") run $i"; cp "$input" "$findings/hang-$i.$extension" ;;
            *) crashes=$((crashes + 1)); echo "exit $status: $(basename "$seed") run $i: $(head -c 300 "$work/out.txt")"; cp "$input" "$findings/crash-$i.$extension" ;;
        esac
        if grep -q "ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:" "$work/out.txt"; then
            crashes=$((crashes + 1)); echo "sanitizer: $(basename "$seed") run $i"; cp "$input" "$findings/sanitizer-$i.$extension"
        fi
    done
done

echo "$total mutated files: $rendered rendered, $refused refused with one line, $crashes crashed, $hangs hung, $leftovers left files behind"
[ $((crashes + hangs + leftovers)) -eq 0 ]
