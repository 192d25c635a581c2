#!/usr/bin/env bash
# Sets up, builds Lumora in Release, installs the VST3 to ~/.vst3 and the LV2 to ~/.lv2, shows what
# a host sees of the installed VST3, and renders the built-in demo into ./lumora-demo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run
bash scripts/build.sh -DLUMORA_BUILD_TESTS=OFF   # the plug-ins and programs; scripts/test.sh builds the tests
bash scripts/install.sh

echo
./build/tools/lumora-probe "$HOME/.vst3/Lumora.vst3" 48000
echo
./build/tools/lumora-render --demo-folder lumora-demo --force
