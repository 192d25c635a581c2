#!/usr/bin/env bash
# Sets up, builds Lumora in Release, installs the VST3 to ~/.vst3 and the LV2 to ~/.lv2, and shows
# what a host sees of each installed bundle.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
bash scripts/install.sh

for bundle in "$HOME/.vst3/Lumora.vst3" "$HOME/.lv2/Lumora.lv2"; do
  echo
  ./build/tools/lumora-probe "$bundle" 48000
done
