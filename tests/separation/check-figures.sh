#!/usr/bin/env bash
# Renders three of the generated separation mixes and two of the sampled ones with both methods
# and holds the refined method to figures measured on them, so that a change that makes it
# separate worse, or let more of the sides through where the centre is silent, shows. The sampled
# two are where the refined method was closest to the rule; melody-partpan is where it lets
# through most where the centre is silent.
#   check-figures.sh SOURCE_DIR LUMORA_RENDER
set -euo pipefail
source_dir=$1
renderer=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$source_dir/tests/separation/make-material.py" "$work/material" --only mostly-centred,speech-hardpan,noise-uncorrelated,melody-partpan >/dev/null
/usr/bin/python3 "$source_dir/tests/separation/evaluate.py" "$work/material" "$renderer" "$work/renders" \
    --require mostly-centred=2.85 --require speech-hardpan=1.0 --require noise-uncorrelated=1.8 \
    --require melody-partpan=0 --require-leakage speech-hardpan=-15 --require-leakage melody-partpan=-5

/usr/bin/python3 "$source_dir/tests/separation/make-sampled-mixes.py" "$work/sampled" --only ballad-speech,jazz-quartet >/dev/null
/usr/bin/python3 "$source_dir/tests/separation/evaluate.py" "$work/sampled" "$renderer" "$work/sampled-renders" \
    --require ballad-speech=0.25 --require jazz-quartet=1.15 --require-leakage ballad-speech=-5
