#!/usr/bin/env bash
# Checks of what ships, run by CTest:
#
#   check.sh symbols BUILD_DIR        the shipped binaries hold no plug-in host and no offline method
#   check.sh install BUILD_DIR        cmake --install into a temporary prefix; hosts load from there
#   check.sh deb BUILD_DIR            the Debian package: contents, dependencies, lintian, hosts
#
# Prints one line per fact checked and exits non-zero at the first that does not hold.
set -euo pipefail
# A program's output is taken whole before grep looks at it: grep -q stops reading at the first
# match, and a program still writing would die of SIGPIPE and fail the pipe.

mode="$1"
build="$(cd "$2" && pwd)"
artefacts="$build/Lumora_artefacts/Release"
uri="https://talven.audio/plugins/lumora"
probe="$build/tools/lumora-probe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*"; exit 1; }
ok()   { echo "ok: $*"; }

# Loads both bundles under ROOT/lib the way hosts do: JUCE's own hosting for each, lilv's lv2info
# with LV2_PATH for the LV2.
hosts_load_from() {
    local lib="$1"
    grep -q "latency:  4095 samples" <<< "$("$probe" "$lib/vst3/Lumora.vst3" 48000)" || fail "the VST3 in $lib does not load with its latency"
    ok "JUCE hosting loads $lib/vst3/Lumora.vst3 (latency 4095 at 48 kHz)"
    grep -q "latency:  4095 samples" <<< "$("$probe" "$lib/lv2/Lumora.lv2" 48000)" || fail "the LV2 in $lib does not load with its latency"
    ok "JUCE hosting loads $lib/lv2/Lumora.lv2 (latency 4095 at 48 kHz)"
    # Read whole before matching: grep -q leaving early would end lv2info with SIGPIPE.
    description=$(LV2_PATH="$lib/lv2" lv2info "$uri" 2>&1) || true
    grep -q "reportsLatency" <<< "$description" || fail "lv2info does not describe $uri from $lib/lv2: $(head -3 <<< "$description")"
    ok "lv2info describes $uri from $lib/lv2"
    validation=$(lv2_validate "$lib"/lv2/Lumora.lv2/*.ttl 2>&1) || true
    grep -q "^Found 0 errors" <<< "$validation" || fail "lv2_validate finds errors in $lib/lv2/Lumora.lv2: $(grep -v '^Skipping' <<< "$validation")"
    ok "lv2_validate finds no error in $lib/lv2/Lumora.lv2"
    grep -q "Presets:" <<< "$description" || fail "lv2info lists no presets of $uri from $lib/lv2"
    ok "lv2info lists the presets of $uri from $lib/lv2"
    sox -n -r 48000 -c 2 -b 32 -e float "$work/in.wav" synth 0.5 sine 440 2> /dev/null
    LV2_PATH="$lib/lv2" lv2apply -i "$work/in.wav" -o "$work/out.wav" -c mix 100 -c hpf 120 "$uri" > "$work/lv2apply.log" 2>&1 \
        || fail "lv2apply cannot run the LV2 in $lib: $(cat "$work/lv2apply.log")"
    ok "lv2apply runs the LV2 from $lib/lv2 with its controls set"
}

# Every VST3 preset file the build made, under ROOT/share/vst3/presets/Talven/Lumora.
presets_installed_in() {
    local folder="$1/share/vst3/presets/Talven/Lumora" count=0 preset
    for preset in "$build"/presets/vst3/*.vstpreset; do
        cmp -s "$preset" "$folder/$(basename "$preset")" || fail "$folder lacks $(basename "$preset")"
        count=$((count + 1))
    done
    [ "$count" -gt 0 ] || fail "the build made no VST3 preset files"
    ok "the $count VST3 preset files are in $folder"
}

case "$mode" in
symbols)
    for binary in "$artefacts/VST3/Lumora.vst3/Contents/x86_64-linux/Lumora.so" \
                  "$artefacts/LV2/Lumora.lv2/libLumora.so"; do
        hosting=$(nm -C "$binary" | grep -c -E "juce::(VST3PluginFormat|LV2PluginFormat|VST3PluginInstance|lv2_host::)|lilv_" || true)
        [ "$hosting" -eq 0 ] || fail "$binary holds $hosting plug-in hosting symbols"
        ok "$(basename "$binary"): no plug-in hosting symbols"
        offline=$(nm -C "$binary" | grep -c -E "(RefinedCentre|NonNegativeFactoriser)" || true)
        [ "$offline" -eq 0 ] || fail "$binary holds $offline symbols of the offline method"
        ok "$(basename "$binary"): none of the offline method"
    done
    exports=$(nm -DC --defined-only "$artefacts/VST3/Lumora.vst3/Contents/x86_64-linux/Lumora.so" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
    [ "$exports" = "GetPluginFactory ModuleEntry ModuleExit " ] || fail "the VST3 exports more than its entry points: $exports"
    ok "the VST3 exports only GetPluginFactory, ModuleEntry and ModuleExit"
    exports=$(nm -DC --defined-only "$artefacts/LV2/Lumora.lv2/libLumora.so" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
    [ "$exports" = "lv2_descriptor lv2ui_descriptor " ] || fail "the LV2 exports more than its entry points: $exports"
    ok "the LV2 exports only lv2_descriptor and lv2ui_descriptor"
    ;;
install)
    cmake --install "$build" --prefix "$work/prefix" > /dev/null
    for file in lib/vst3/Lumora.vst3/Contents/x86_64-linux/Lumora.so lib/lv2/Lumora.lv2/manifest.ttl lib/lv2/Lumora.lv2/presets.ttl bin/lumora \
                bin/lumora-render share/applications/lumora.desktop share/icons/hicolor/scalable/apps/lumora.svg \
                share/man/man1/lumora-render.1.gz share/man/man1/lumora.1.gz share/doc/lumora/README.md share/doc/lumora/LICENSE \
                bin/lumora-live share/man/man1/lumora-live.1.gz share/systemd/user/lumora-live.service \
                bin/lumora-fftw-wisdom share/man/man1/lumora-fftw-wisdom.1.gz; do
        [ -e "$work/prefix/$file" ] || fail "cmake --install left out $file"
    done
    ok "cmake --install --prefix puts every file in its place"
    for program in lumora lumora-render lumora-live lumora-fftw-wisdom; do
        version=$("$work/prefix/bin/$program" --version)
        [[ "$version" =~ ^$program\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$program --version says \"$version\""
        grep -q '^.SH SYNOPSIS' <<< "$(zcat "$work/prefix/share/man/man1/$program.1.gz")" || fail "$program's manual page has no SYNOPSIS"
    done
    ok "every installed program answers --version and has a manual page"
    presets_installed_in "$work/prefix"
    grep -q '^.SH OPTIONS' <<< "$(zcat "$work/prefix/share/man/man1/lumora-render.1.gz")" || fail "the manual page has no OPTIONS section"
    grep -q -- "--stems" <<< "$("$work/prefix/bin/lumora-render" --help)" || fail "the installed lumora-render does not run"
    ok "the installed lumora-render runs and its manual page has its options"
    grep -q "^ExecStart=$work/prefix/bin/lumora-live \$LUMORA_LIVE_OPTIONS$" "$work/prefix/share/systemd/user/lumora-live.service" \
        || fail "the user service does not start the installed lumora-live: $(grep ExecStart "$work/prefix/share/systemd/user/lumora-live.service")"
    grep -q -- "--make-default" <<< "$("$work/prefix/bin/lumora-live" --help)" || fail "the installed lumora-live does not run"
    ok "the installed lumora-live runs, and its user service starts it from the prefix"
    [ -s "$work/prefix/share/lumora/fftwf-wisdom" ] || fail "cmake --install made no FFTW wisdom"
    status=$(HOME="$work/home" XDG_DATA_HOME= "$work/prefix/bin/lumora-fftw-wisdom" --status)
    grep -q "plans:   measured" <<< "$status" && grep -q "found:   $work/prefix/share/lumora/fftwf-wisdom" <<< "$status" \
        || fail "the installed programs do not plan from the installed wisdom: $status"
    ok "cmake --install measured FFTW plans, and the installed programs plan from them"
    desktop-file-validate "$work/prefix/share/applications/lumora.desktop" || fail "the desktop entry is not valid"
    ok "the desktop entry is valid"
    hosts_load_from "$work/prefix/lib"
    ;;
deb)
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack did not make the package"; }
    deb=$(ls "$work"/out/lumora_*_amd64.deb)
    ok "made $(basename "$deb")"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "$depends" | grep -q "libc6" && echo "$depends" | grep -q "libfftw3-single3" && echo "$depends" | grep -q "libsndfile1" && echo "$depends" | grep -q "libpipewire-0.3-0" \
        || fail "Depends was not worked out by dpkg-shlibdeps: $depends"
    ok "Depends: $depends"
    lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
    ok "lintian reports no errors ($(grep -c '^W:' "$work/lintian.log" || true) warnings)"
    grep '^W:' "$work/lintian.log" || true
    dpkg-deb -e "$deb" "$work/control"
    grep -q "lumora-fftw-wisdom /var/lib/lumora/fftwf-wisdom" "$work/control/postinst" && grep -q "rm -rf /var/lib/lumora" "$work/control/postrm" \
        || fail "the package does not measure FFTW plans when installed, or leaves them when removed"
    ok "the package measures FFTW plans when installed (postinst) and removes them with it (postrm)"
    dpkg-deb -x "$deb" "$work/root"
    presets_installed_in "$work/root/usr"
    hosts_load_from "$work/root/usr/lib"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
