#!/usr/bin/env bash
# Feeds lumora-render mutated copies of small files in every container it reads and reports any
# run that crashed, hung, grew past a memory limit, or left a file behind after an error.
#
#   bash tests/fuzz/mutation-campaign.sh [RENDER_TOOL] [RUNS_PER_SEED] [OPEN_TOOL]
#
# With MINUTES=N it stops after the round that passes N minutes.
# Point RENDER_TOOL at a sanitizer build's lumora-render (after scripts/sanitize.sh address,
# cmake --build build-address --target lumora-render) to hear of memory errors too, with
# MEMORY_LIMIT_KB=unlimited: AddressSanitizer reserves more address space than the default limit.
# OPEN_TOOL (lumora-open-like-the-app, built with the tests) opens each file as the application
# does, and is held to the same. Where FFmpeg is installed, every MP3 rendered is checked against
# the length of the intact file and what FFmpeg decodes of the damaged one: a damaged file must
# not render silently to a length neither gives.
# CTest runs a short campaign; a long one is run by hand. Needs zzuf and sox.
set -uo pipefail
cd "$(dirname "$0")/../.."

tool="$(realpath "${1:-build/tools/lumora-render}")"
runs="${2:-200}"
open_tool="${3:-}"
[ -n "$open_tool" ] && open_tool="$(realpath "$open_tool")"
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

# Runs a command on the input as the campaign runs everything: a memory limit, a minute at most,
# and its output in $work/out.txt. Counts and keeps what crashed, hung or reported a sanitizer error.
check_run() {
    local what="$1"; shift
    ( ulimit -v "${MEMORY_LIMIT_KB:-4000000}"; timeout -s KILL 60 "$@" > "$work/out.txt" 2>&1 )
    status=$?
    case $status in
        0|1) ;;
        137) hangs=$((hangs + 1)); echo "$what hung or ran out of memory: $(basename "$seed") run $i"; cp "$input" "$findings/hang-$what-$i.$extension" ;;
        *) crashes=$((crashes + 1)); echo "$what exit $status: $(basename "$seed") run $i: $(head -c 300 "$work/out.txt")"; cp "$input" "$findings/crash-$what-$i.$extension" ;;
    esac
    if grep -q "ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:" "$work/out.txt"; then
        crashes=$((crashes + 1)); echo "$what sanitizer: $(basename "$seed") run $i"; cp "$input" "$findings/sanitizer-$what-$i.$extension"
    fi
}

# Samples per channel FFmpeg decodes from an MP3, or nothing without FFmpeg.
ffmpeg_length() {
    command -v ffmpeg > /dev/null || return 0
    echo $(( $(ffmpeg -v quiet -i "$1" -f f32le -ac 1 - 2> /dev/null | wc -c) / 4 ))
}

# MP3s as other encoders write them too: an ID3v2 tag first, with and without an Info frame.
if command -v ffmpeg > /dev/null; then
    ffmpeg -v error -i "$work/seed.wav" -c:a libmp3lame -b:a 128k "$work/seeds/tagged.mp3"
    ffmpeg -v error -i "$work/seed.wav" -c:a libmp3lame -b:a 128k -write_xing 0 "$work/seeds/tagged-no-info.mp3"
fi

crashes=0 hangs=0 leftovers=0 refused=0 rendered=0 total=0 different=0 opened=0
mkdir -p "$work/run"

declare -A intact_lengths
for seed in "$work"/seeds/*.mp3; do intact_lengths[$seed]=$(ffmpeg_length "$seed"); done

# Every seed once per round, so a campaign stopped by MINUTES has covered them all alike.
stop_at=$(( $(date +%s) + ${MINUTES:-0} * 60 ))
for ((i = 0; i < runs; i++)); do
    [ "${MINUTES:-0}" -gt 0 ] && [ "$(date +%s)" -ge "$stop_at" ] && break
    for seed in "$work"/seeds/*; do
        extension="${seed##*.}"
        intact_length="${intact_lengths[$seed]:-}"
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
        # MP3s are rendered to WAV, whose length sox can tell.
        as_wav=(); [ "$extension" = mp3 ] && as_wav=(--format wav)
        check_run render "$tool" --mix 100 "${as_wav[@]}" "$input"
        count=$(ls "$work/run" | wc -l)
        case $status in
            0) rendered=$((rendered + 1))
               if [ -n "$intact_length" ]; then
                   # The intact file's time line, or what FFmpeg decodes of the damaged copy: FFmpeg
                   # drops a frame whose data it cannot decode (the time line is kept here), and a
                   # header damaged so that its frame spans exactly the next ones is read alike by
                   # every decoder. A copy cut between two frames is a shorter whole file.
                   damaged_length=$(ffmpeg_length "$input")
                   got=$(soxi -s "$work/run/in.centre.wav" 2> /dev/null || echo 0)
                   if [ "$got" != "$damaged_length" ] && { (( i % 4 == 3 )) || [ "$got" != "$intact_length" ]; }; then
                       different=$((different + 1)); echo "rendered $got samples where FFmpeg decodes $damaged_length and the intact file has $intact_length: $(basename "$seed") run $i"
                       cp "$input" "$findings/different-$i.$extension"
                   fi
               fi ;;
            1) refused=$((refused + 1))
               if [ "$count" -ne 1 ]; then leftovers=$((leftovers + 1)); echo "left a file: $(basename "$seed") run $i"; cp "$input" "$findings/leftover-$i.$extension"; fi ;;
        esac
        if [ -n "$open_tool" ]; then
            rm -f "$work/run"/in.centre.*
            check_run open "$open_tool" "$input"
            [ "$status" -eq 0 ] && opened=$((opened + 1))
            if [ "$status" -eq 1 ]; then
                crashes=$((crashes + 1)); echo "open did not play through: $(basename "$seed") run $i: $(head -c 300 "$work/out.txt")"; cp "$input" "$findings/open-$i.$extension"
            fi
        fi
    done
done

echo "$total mutated files: $rendered rendered, $refused refused with one line, $crashes crashed, $hangs hung, $leftovers left files behind," \
     "$different MP3s rendered to another length${open_tool:+, $opened opened as the application does}"
[ $((crashes + hangs + leftovers + different)) -eq 0 ]
