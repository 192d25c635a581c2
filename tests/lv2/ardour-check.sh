#!/usr/bin/env bash
# Lumora hosted by Ardour 7, headless (ardour7-lua on Ardour's dummy backend), everything in a
# temporary folder with HOME and the XDG folders pointed into it, so no Ardour settings of the
# user's are read or touched. Checks:
#   1. a fresh Lumora LV2 on a stereo track shows its defaults through Ardour's view of its
#      controls (HPF 25, LPF 16000, Mix 0, Output 0) and its 4095 samples of latency;
#   2. Mix 100 and HPF 120 set through Ardour's API survive save, close and load in a new process;
#   3. Ardour's export of a test file through the LV2 matches lumora-render sample for sample
#      (Ardour compensates the latency), at HPF 120 and at HPF Off, several times and in fresh
#      processes; the same through the Lumora VST3, and LV2 against VST3.
# One PASS/FAIL line per check; the exit status is the number of failures (capped at 100).
#   ardour-check.sh [LUMORA_RENDER [LV2_FOLDER [VST3_FOLDER]]]
# Defaults are the Release artefacts under build/. RUNS=n sets the Ardour processes per plug-in
# format (each exports twice; default 2), KEEP_WORK=1 keeps the temporary folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
render=${1:-$root/build/tools/lumora-render}
lv2_folder=$(cd "${2:-$root/build/Lumora_artefacts/Release/LV2}" && pwd) || exit 100
vst3_folder=$(cd "${3:-$root/build/Lumora_artefacts/Release/VST3}" && pwd) || exit 100
runs=${RUNS:-2}
python=/usr/bin/python3            # the system Python has numpy and scipy
tolerance=1e-4
started=$(date +%s)

failures=0
pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for tool in ardour7-lua "$render"; do
    command -v "$tool" >/dev/null || { echo "FAIL $tool not found"; exit 100; }
done
[ -f "$lv2_folder/Lumora.lv2/manifest.ttl" ] || { echo "FAIL no Lumora.lv2 in $lv2_folder"; exit 100; }

work=$(mktemp -d /tmp/lumora-ardour-check.XXXXXX)
cleanup() { [ "${KEEP_WORK:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT

# Ardour keeps its settings, plug-in caches and export presets under these.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
       XDG_DATA_HOME=$work/home/.local/share
# Ardour reads LV2_PATH (through lilv) and VST3_PATH when it first lists plug-ins; only the
# plug-ins under test, no system ones, so an installed Lumora cannot stand in for the built one.
export LV2_PATH=$lv2_folder VST3_PATH=$vst3_folder
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$work/out"

# A float WAV export at the session rate, no dither, no normalising, no metadata: referred to by
# its UUID in ardour-check.lua.
cat > "$XDG_CONFIG_HOME/ardour7/export/lumora-check.format" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Lumora check float WAV" id="c03e7cbe-adb0-45c2-b965-110988195e39" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"/></Start>
      <End><Trim enabled="false"/><Add enabled="false"/></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
XML
cat > "$XDG_CONFIG_HOME/ardour7/export/lumora-check.preset" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="ea6affab-3c35-480b-a659-b896fcac428b" name="Lumora check">
  <ExportFormat id="c03e7cbe-adb0-45c2-b965-110988195e39"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML

# ardour7-lua only reads the plug-in cache: a VST3 it has not scanned is listed as new and cannot
# be loaded. Ardour's GUI would run its scanner on it; run the same scanner here.
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$vst3_folder/Lumora.vst3" >"$work/vst3-scan.log" 2>&1; then
    have_vst3=1
else
    have_vst3=0
    fail "Ardour's VST3 scanner rejected $vst3_folder/Lumora.vst3: $(tail -n 3 "$work/vst3-scan.log")"
fi

# The test file: a 440 Hz sine in the centre and independent noise on each side, 3 s at 48 kHz,
# 32-bit float (fixed seed, so every run sees the same samples).
"$python" - "$work/test.wav" <<'PY'
import sys
import numpy as np
import scipy.io.wavfile
rate, n = 48000, 3 * 48000
rng = np.random.default_rng(20240613)
centre = 0.4 * np.sin(2 * np.pi * 440 * np.arange(n) / rate)
sides = 0.1 * rng.standard_normal((n, 2))
scipy.io.wavfile.write(sys.argv[1], rate, (centre[:, None] + sides).astype(np.float32))
PY
samples=144000

# What the plug-in plays, latency compensated, for both settings the exports use.
"$render" --mix 100 --hpf 120 -o "$work/render-hpf120.wav" "$work/test.wav" >"$work/render.log" 2>&1 &&
"$render" --mix 100 -o "$work/render-off.wav" "$work/test.wav" >>"$work/render.log" 2>&1 ||
    { cat "$work/render.log"; echo "FAIL lumora-render"; exit 100; }

# One ardour7-lua step; its PASS/FAIL/INFO lines are shown and counted, Ardour's chatter goes to
# a log shown only when the step does not finish.
lua_step() {   # LOG ARGS...
    local log=$1; shift
    timeout 300 ardour7-lua "$here/ardour-check.lua" "$@" >"$log" 2>&1
    local status=$?
    grep -E '^(PASS|INFO) ' "$log"
    local failed
    failed=$(grep -c '^FAIL ' "$log")
    grep '^FAIL ' "$log"
    failures=$((failures + failed))
    if [ $status -ne 0 ]; then
        fail "ardour7-lua $1 ended with status $status; the end of its log:"
        tail -n 15 "$log" | sed 's/^/    /'
    fi
}

session=$work/session
lua_step "$work/create.log" create "$session" lumora

# Put the test file on the track. Ardour 7's Lua API has no import; this writes into the saved
# session what the GUI's "embed" leaves there: one source per channel of the file where it lies,
# a whole-file region, the same region on the track's playlist (fades off, so the samples pass
# untouched) and a session range around it. Times are in Ardour's superclock ticks
# (282240000 a second).
"$python" - "$session/lumora.ardour" "$work/test.wav" "$samples" <<'PY' || fail "could not put the test file on the track"
import sys
import xml.etree.ElementTree as ET
path, wav, samples = sys.argv[1], sys.argv[2], int(sys.argv[3])
tree = ET.parse(path)
root = tree.getroot()
rate = int(root.get("sample-rate"))
length = f"a{samples * 282240000 // rate}"
next_id = int(root.get("id-counter"))
def new_id():
    global next_id
    next_id += 1
    return str(next_id)
left, right = new_id(), new_id()
for channel, sid in enumerate((left, right)):
    ET.SubElement(root.find("Sources"), "Source", {
        "name": wav, "type": "audio", "flags": "", "id": sid, "natural-position": "a0",
        "channel": str(channel), "origin": wav, "gain": "1"})
def region(whole):
    return {
        "name": "test", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
        "automatic": "0", "whole-file": whole, "import": "0", "external": "1", "sync-marked": "0",
        "left-of-split": "0", "right-of-split": "0", "hidden": "0", "position-locked": "0",
        "valid-transients": "0", "start": "a0", "length": length + "@a0", "sync-position": "a0",
        "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1",
        "layering-index": "0", "tags": "", "contents": "0", "envelope-active": "0",
        "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0",
        "fade-out-active": "0", "scale-amplitude": "1", "id": new_id(), "type": "audio",
        "first-edit": "nothing", "source-0": left, "source-1": right,
        "master-source-0": left, "master-source-1": right, "channels": "2"}
ET.SubElement(root.find("Regions"), "Region", region("1"))
track = root.find("Routes/Route[@name='Lumora']")
playlist = root.find(f"Playlists/Playlist[@id='{track.get('audio-playlist')}']")
ET.SubElement(playlist, "Region", region("0"))
ET.SubElement(root.find("Locations"), "Location", {
    "id": new_id(), "name": "session", "start": "a0", "end": length, "flags": "IsSessionRange",
    "locked": "0", "cue": "0"})
root.set("id-counter", str(next_id))
tree.write(path, encoding="UTF-8", xml_declaration=True)
PY

# Check 2 (on load) and the exports: each run is a new Ardour process that loads the session.
formats=lv2
[ "$have_vst3" = 1 ] && formats="lv2 vst3"
for format in $formats; do
    for run in $(seq "$runs"); do
        mkdir -p "$work/out/$format-$run"
        lua_step "$work/$format-$run.log" export "$session" lumora "$work/out/$format-$run" "$samples" "$format"
    done
done

# Every export against lumora-render, and the VST3's against the LV2's first.
"$python" - "$work" "$tolerance" >"$work/compare.log" 2>&1 <<'PY'
import glob, os, sys
import numpy as np
import scipy.io.wavfile
work, tolerance = sys.argv[1], float(sys.argv[2])
def load(path):
    rate, data = scipy.io.wavfile.read(path)
    return rate, data.astype(np.float64)
def lag_of(a, b, most=8192):
    """The shift of a against b that fits best, to say how far off a misaligned export is."""
    n = min(len(a), len(b))
    spec = np.fft.rfft(a[:n, 0], 2 * n) * np.conj(np.fft.rfft(b[:n, 0], 2 * n))
    corr = np.fft.irfft(spec)
    lags = np.r_[corr[:most], corr[-most:]]
    k = int(np.argmax(lags))
    return k if k < most else k - 2 * most
def compare(what, path, reference_path):
    rate, got = load(path)
    ref_rate, ref = load(reference_path)
    if rate != ref_rate or got.shape != ref.shape:
        print(f"FAIL {what}: {got.shape} at {rate} Hz, expected {ref.shape} at {ref_rate} Hz")
        return
    diff = np.abs(got - ref).max()
    detail = "exactly equal" if diff == 0 else f"max abs difference {diff:.3g}"
    if diff < tolerance:
        print(f"PASS {what}: {detail}")
    else:
        print(f"FAIL {what}: {detail} (best fit at a shift of {lag_of(got, ref)} samples)")
exports = sorted(glob.glob(os.path.join(work, "out", "*", "*.wav")))
if not exports:
    print("FAIL no exports to compare")
for path in exports:
    folder, name = os.path.basename(os.path.dirname(path)), os.path.basename(path)
    setting = "hpf120" if name.startswith("hpf120") else "off"
    what = f"export {folder}/{name} (Mix 100, HPF {'120' if setting == 'hpf120' else 'Off'}) vs lumora-render"
    compare(what, path, os.path.join(work, f"render-{setting}.wav"))
lv2_first = os.path.join(work, "out", "lv2-1", "off-1.wav")
for path in exports:
    if "/vst3-" in path and os.path.exists(lv2_first):
        folder, name = os.path.basename(os.path.dirname(path)), os.path.basename(path)
        compare(f"export {folder}/{name} vs lv2-1/off-1.wav (VST3 against LV2)", path, lv2_first)
PY
cat "$work/compare.log"
failures=$((failures + $(grep -c '^FAIL ' "$work/compare.log")))

echo "$([ $failures -eq 0 ] && echo "all checks passed" || echo "$failures failed") in $(( $(date +%s) - started )) s"
exit $(( failures > 100 ? 100 : failures ))
