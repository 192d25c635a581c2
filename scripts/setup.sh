#!/usr/bin/env bash
# Installs the Debian packages Lumora needs that are missing. Idempotent and non-interactive.
#
#   bash scripts/setup.sh run      # what building and running need (scripts/run.sh)
#   bash scripts/setup.sh          # that and what the tests, benchmarks and packaging checks need
#   bash scripts/setup.sh windows  # what the Windows cross-build needs (scripts/build-windows.sh)
set -euo pipefail

role="${1:-test}"
case "$role" in run|test|windows) ;; *) echo "usage: setup.sh [run|test|windows]" >&2; exit 2 ;; esac

to_build_and_run=(
  # toolchain
  g++ cmake make pkg-config git python3
  # JUCE from Debian, and what its Linux build links that it does not pull in itself
  juce-modules-source
  libfreetype-dev libasound2-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
  libxrender-dev libxcursor-dev libpng-dev libjpeg-dev zlib1g-dev
  libcurl4-openssl-dev
  # signal processing, audio files
  libfftw3-dev libsndfile1-dev libmpg123-dev libvorbis-dev libogg-dev
  # the per-bin rule for every instruction set (Highway); the renderer's pipeline (oneTBB)
  libhwy-dev libtbb-dev
  # the native LV2: its C API
  lv2-dev
  # embedded typeface
  fonts-dejavu-core
  # lumora-live: a PipeWire client
  libpipewire-0.3-dev
)

to_test=(
  # tests and benchmarks; FFmpeg decodes damaged files beside the renderer
  libgtest-dev libbenchmark-dev zzuf ffmpeg
  # real hosts and tools for the built bundles
  lilv-utils jalv jackd2 xvfb xauth
  # reading the LV2 bundle's presets in tests as a host does (lilv's C API); the LV2 project's
  # validator, lv2_validate (lv2-dev), runs sord_validate
  liblilv-dev sordi
  # driving the LV2 UI in tests as a mouse would (XTEST)
  libxtst-dev
  # packaging: the Debian package's dependencies and checks
  dpkg-dev lintian desktop-file-utils file
  # separation material and its evaluation
  espeak-ng sox python3-numpy python3-scipy python3-matplotlib
  # mixes of sampled instruments with every part known
  fluidsynth fluid-soundfont-gm python3-mido
  # lumora-live and the application on a private PipeWire graph with a session manager; on a
  # PipeWire desktop (and that graph), ALSA's default goes through PipeWire's layer
  pipewire pipewire-bin wireplumber dbus pipewire-alsa
)

# The cross compiler (posix threads: std::thread), Windows' zlib, and what the Linux build also
# needs to configure (the framework's modules and its helper, the typeface); dpkg-dev fetches
# Debian's source packages of the libraries it builds for Windows.
to_build_for_windows=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev cmake make pkg-config
  juce-modules-source fonts-dejavu-core zip
)

case "$role" in
  run)     packages=("${to_build_and_run[@]}") ;;
  test)    packages=("${to_build_and_run[@]}" "${to_test[@]}") ;;
  windows) packages=("${to_build_for_windows[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "setup: all packages present"
