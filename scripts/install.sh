#!/usr/bin/env bash
# Installs Lumora for the current user, no root needed: the VST3 to ~/.vst3 (its preset files to
# ~/.vst3/presets/Talven/Lumora) and the LV2 to ~/.lv2 (where Linux hosts look), the application,
# lumora-render, the desktop entry, icon, manual pages and documentation under ~/.local. For a
# system-wide install use cmake --install or the Debian package (README, "Installing").
set -euo pipefail
cd "$(dirname "$0")/.."

build="${LUMORA_BUILD_DIR:-build}"
artefacts="$build/Lumora_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Lumora.vst3" "$HOME/.lv2/Lumora.lv2"
cp -R "$artefacts/VST3/Lumora.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Lumora.lv2" "$HOME/.lv2/"
# The VST3's presets where hosts look for a user's presets of a maker's plug-in.
presets="$HOME/.vst3/presets/Talven/Lumora"
mkdir -p "$presets"
cp "$build"/presets/vst3/*.vstpreset "$presets/"
cmake --install "$build" --prefix "$HOME/.local" --component programs > /dev/null
echo "installed: $HOME/.vst3/Lumora.vst3 (presets in $presets), $HOME/.lv2/Lumora.lv2, and lumora, lumora-render and lumora-live in $HOME/.local/bin"
echo "           (lumora-live's user service: systemctl --user daemon-reload; systemctl --user enable --now lumora-live)"
