#!/usr/bin/env bash
# Renders the test material through every door of one build and prints a checksum per render, so
# two builds (say, before and after a change that must not move a sample) can be compared:
#
#   bash tests/render/fingerprint-renders.sh build > before.txt
#   ... change, rebuild ...
#   bash tests/render/fingerprint-renders.sh build > after.txt && diff before.txt after.txt
#
# Covers the rule at several settings, rates and block sizes, integer outputs (the quantiser),
# stems, the refined method, and the built VST3 and LV2. The material is made once per folder
# (LUMORA_FINGERPRINT_MATERIAL, default /tmp/lumora-fingerprint-material) and reused.
set -euo pipefail

build="$(cd "${1:?usage: fingerprint-renders.sh BUILD_DIR}" && pwd)"
here="$(cd "$(dirname "$0")/../.." && pwd)"
render="$build/tools/lumora-render"
material="${LUMORA_FINGERPRINT_MATERIAL:-/tmp/lumora-fingerprint-material}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

if [ ! -f "$material/done" ]; then
    mkdir -p "$material"
    /usr/bin/python3 "$here/tests/separation/make-material.py" "$material" --seconds 12 \
        --only melody-partpan,reverb-voice,heldout-band >/dev/null
    # The same mix at 96 kHz, where the frame is twice as long.
    sox "$material/heldout-band.mix.wav" -r 96000 "$material/band-96k.mix.wav"
    touch "$material/done"
fi

mixes=("$material/melody-partpan.mix.wav" "$material/reverb-voice.mix.wav"
       "$material/heldout-band.mix.wav" "$material/band-96k.mix.wav")

run() {   # NAME INPUT OPTIONS...
    local name="$1" input="$2"
    shift 2
    "$render" --jobs 1 "$@" -o "$out/$name.wav" -- "$input" >/dev/null
}

for input in "${mixes[@]}"; do
    base="$(basename "$input" .mix.wav)"
    run "$base.defaults" "$input"
    run "$base.centre" "$input" --mix 100
    run "$base.karaoke-filtered" "$input" --mix -100 --hpf 150 --lpf 9k --output -3
    run "$base.half-block1" "$input" --mix 50 --block 1
    run "$base.dialogue-16bit" "$input" --preset dialogue-lift --bits 16
    run "$base.widening-24bit" "$input" --preset widening --bits 24
    run "$base.refined" "$input" --method refined --mix 100
    "$render" --jobs 1 --stems -o "$out/" -- "$input" >/dev/null
    "$render" --jobs 1 --stems --method refined -o "$out/refined-stems/" -- "$input" >/dev/null
done

band="$material/heldout-band.mix.wav"
run "vst3.karaoke" "$band" --mix -100 --hpf 120 --plugin "$build/Lumora_artefacts/Release/VST3/Lumora.vst3"
run "lv2.karaoke" "$band" --mix -100 --hpf 120 --plugin "$build/Lumora_artefacts/Release/LV2/Lumora.lv2"

# The samples alone: a float WAV's header holds the time it was written.
cd "$out"
find . -type f | sort | while read -r f; do
    echo "$(sox -V1 "$f" -t raw - | sha256sum | cut -d' ' -f1)  $f"
done
