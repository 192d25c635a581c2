#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles to the per-user folders Linux hosts search.
set -euo pipefail
cd "$(dirname "$0")/.."

artefacts="${LUMORA_BUILD_DIR:-build}/Lumora_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Lumora.vst3" "$HOME/.lv2/Lumora.lv2"
cp -R "$artefacts/VST3/Lumora.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Lumora.lv2" "$HOME/.lv2/"
echo "installed: $HOME/.vst3/Lumora.vst3 and $HOME/.lv2/Lumora.lv2 (standalone: $artefacts/Standalone/Lumora)"
