#!/usr/bin/env bash
# Renders three of the separation mixes with both methods and holds the refined method to figures
# measured on them, so that a change that makes it separate worse shows.
#   check-figures.sh SOURCE_DIR LUMORA_RENDER
set -euo pipefail
source_dir=$1
renderer=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$source_dir/tools/separation/make-material.py" "$work/material" --only mostly-centred,speech-hardpan,noise-uncorrelated >/dev/null
/usr/bin/python3 "$source_dir/tools/separation/evaluate.py" "$work/material" "$renderer" "$work/renders" \
    --require mostly-centred=2.4 --require speech-hardpan=1.0 --require noise-uncorrelated=1.5
