#!/usr/bin/env bash
# Lumora hosted by Ardour 7, headless (ardour7-lua on Ardour's dummy backend), everything in a
# temporary folder with HOME and the XDG folders pointed into it, so no Ardour settings of the
# user's are read or touched. Checks:
#   1. a fresh Lumora LV2 on a stereo track shows its defaults through Ardour's view of its
#      controls (HPF 25, LPF 16000, Mix 0, Output 0, the Off ends) and its latency;
#   2. Mix 100 and HPF 120 set through Ardour's API survive save, close and load in a new process;
#   3. Ardour's exports of a test file through the LV2 (Mix 100, at HPF 120 and at HPF Off, the
#      latter RUNS times, each in a fresh process) match lumora-render: Ardour compensates the
#      latency. The same through the Lumora VST3, and the VST3's against the LV2's. Switched off
#      with Ardour's enable button (the plug-in's own bypass), either gives back the input.
#   4. every control moved to a random place (corners that break the octave rule among them),
#      the LV2 and the VST3: what Ardour shows when it saves the session is what it shows once
#      the session is loaded in a new process.
# One PASS/FAIL line per check; the exit status is the number of failures (at most 100).
#   ardour-check.sh [LUMORA_RENDER [LV2_FOLDER [VST3_FOLDER]]]
# Defaults are the Release artefacts under build/. RUNS=n sets the exports at HPF Off per format
# (default 4); STATE_SEEDS=n the sessions of check 4 per format (default 8); KEEP_WORK=1 keeps the
# temporary folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
render=${1:-$root/build/tools/lumora-render}
lv2_folder=$(cd "${2:-$root/build/Lumora_artefacts/Release/LV2}" && pwd) || exit 100
vst3_folder=$(cd "${3:-$root/build/Lumora_artefacts/Release/VST3}" && pwd) || exit 100
runs=${RUNS:-4}
python=/usr/bin/python3            # the system Python, which has numpy and scipy
started=$(date +%s)

failures=0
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
# Ardour finds LV2 bundles through lilv, which reads LV2_PATH, and VST3 bundles on VST3_PATH.
# Only the plug-ins under test: an installed Lumora cannot stand in for the built one.
export LV2_PATH=$lv2_folder VST3_PATH=$vst3_folder
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$work/out"

# A float WAV export at the session rate, no dither, no normalising, no metadata; the Lua script
# asks for the preset by its UUID.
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

# ardour7-lua only reads Ardour's plug-in cache: a VST3 not yet scanned is listed as new and
# cannot be loaded. The GUI would run Ardour's scanner on it; run the same scanner here.
if LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$vst3_folder/Lumora.vst3" \
        >"$work/vst3-scan.log" 2>&1; then
    formats="lv2 vst3"
else
    formats=lv2
    fail "Ardour's VST3 scanner rejected $vst3_folder/Lumora.vst3: $(tail -n 3 "$work/vst3-scan.log")"
fi

# The test file: a 440 Hz sine in the centre and independent noise on each side, 3 s at 48 kHz,
# 32-bit float, from a fixed seed. Also the same one sample late (see the comparisons).
samples=144000
"$python" - "$work" "$samples" <<'PY'
import sys
import numpy as np
import scipy.io.wavfile
work, n = sys.argv[1], int(sys.argv[2])
rate = 48000
rng = np.random.default_rng(20240613)
centre = 0.4 * np.sin(2 * np.pi * 440 * np.arange(n) / rate)
test = (centre[:, None] + 0.1 * rng.standard_normal((n, 2))).astype(np.float32)
scipy.io.wavfile.write(f"{work}/test.wav", rate, test)
scipy.io.wavfile.write(f"{work}/test-late.wav", rate, np.vstack([np.zeros((1, 2), np.float32), test]))
PY

# What the plug-in plays, latency compensated, at the two settings the exports use.
for input in test test-late; do
    { "$render" --mix 100 --hpf 120 -o "$work/$input-hpf120.render.wav" "$work/$input.wav" &&
      "$render" --mix 100 -o "$work/$input-off.render.wav" "$work/$input.wav"; } >>"$work/render.log" 2>&1 ||
        { cat "$work/render.log"; echo "FAIL lumora-render on $input.wav"; exit 100; }
done

# One ardour7-lua step: its PASS/FAIL/INFO lines are shown and counted; Ardour's own messages
# stay in the log, whose end is shown if the process does not end well.
# Ardour 7.3 (Debian's 7.3.0) corrupts its heap in about one headless export in five, with no
# plug-in on the session at all, and dies of it (abort or segfault). A step killed by a signal
# is said so (with Ardour's last words) and run again, up to 3 times; failing any other way
# (a Lua error, a timeout) is not retried.
attempts=3
crashes=0 processes=0
lua_step() {   # LOG ARGS...
    local log=$1; shift
    local status attempt
    for attempt in $(seq $attempts); do
        processes=$((processes + 1))
        case $1 in create|state-save) rm -rf "$2" ;; esac
        # (in a subshell of its own, which keeps bash's "Aborted" notice out of the output)
        (timeout 300 ardour7-lua "$here/ardour-check.lua" "$@" >"$log" 2>&1; exit $?) 2>/dev/null
        status=$?
        [ $status -gt 128 ] && [ $status -ne 137 ] && [ $attempt -lt $attempts ] || break
        crashes=$((crashes + 1))
        echo "INFO Ardour crashed in step $(basename "$log" .log) (signal $((status - 128))$(
            grep -v -E '^(PASS|FAIL|INFO) ' "$log" | tail -n 1 | sed 's/^/: /')); again"
    done
    grep -E '^(PASS|FAIL|INFO) ' "$log"
    failures=$((failures + $(grep -c '^FAIL ' "$log")))
    if [ $status -ne 0 ]; then
        fail "ardour7-lua $* ended with status $status; the end of its log:"
        grep -v -E '^(PASS|FAIL|INFO) ' "$log" | tail -n 15 | sed 's/^/    /'
    fi
}

session=$work/session
lua_step "$work/create.log" create "$session" lumora

# Put the test file on the track. Ardour 7's Lua API has no import, so this writes into the saved
# session what the GUI's "embed" leaves there: a source for each channel of the file where it
# lies, a whole-file region, the same region on the track's playlist with its fades off (so the
# samples pass untouched) and a session range around it. Times are in Ardour's superclock ticks,
# 282240000 a second.
"$python" - "$session/lumora.ardour" "$work/test.wav" "$samples" <<'PY' || fail "could not put the test file on the track"
import sys
import xml.etree.ElementTree as ET
path, wav, samples = sys.argv[1], sys.argv[2], int(sys.argv[3])
tree = ET.parse(path)
root = tree.getroot()
length = f"a{samples * 282240000 // int(root.get('sample-rate'))}"
last_id = int(root.get("id-counter"))
def new_id():
    global last_id
    last_id += 1
    return str(last_id)
left, right = new_id(), new_id()
for channel, source in enumerate((left, right)):
    ET.SubElement(root.find("Sources"), "Source", {
        "name": wav, "type": "audio", "flags": "", "id": source, "natural-position": "a0",
        "channel": str(channel), "origin": wav, "gain": "1"})
def region(whole_file):
    return {
        "name": "test", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
        "automatic": "0", "whole-file": whole_file, "import": "0", "external": "1",
        "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
        "position-locked": "0", "valid-transients": "0", "start": "a0", "length": length + "@a0",
        "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0",
        "stretch": "1", "shift": "1", "layering-index": "0", "tags": "", "contents": "0",
        "envelope-active": "0", "default-fade-in": "0", "default-fade-out": "0",
        "fade-in-active": "0", "fade-out-active": "0", "scale-amplitude": "1", "id": new_id(),
        "type": "audio", "first-edit": "nothing", "source-0": left, "source-1": right,
        "master-source-0": left, "master-source-1": right, "channels": "2"}
ET.SubElement(root.find("Regions"), "Region", region("1"))
track = root.find("Routes/Route[@name='Lumora']")
playlist = root.find(f"Playlists/Playlist[@id='{track.get('audio-playlist')}']")
ET.SubElement(playlist, "Region", region("0"))
ET.SubElement(root.find("Locations"), "Location", {
    "id": new_id(), "name": "session", "start": "a0", "end": length, "flags": "IsSessionRange",
    "locked": "0", "cue": "0"})
root.set("id-counter", str(last_id))
tree.write(path, encoding="UTF-8", xml_declaration=True)
PY

# Check 4: a session saves what Ardour shows and gives it back, at random places of every control.
# An LV2 control comes back exactly. A VST3 parameter holds what the host sends it to its step (a
# whole hertz, 1 %, 0.1 dB), plays that and shows it: it comes back at that step.
same_controls() {   # FORMAT "SHOWN ..." "SHOWN ..."
    [ -n "$2" ] && [ -n "$3" ] || return 1
    [ "$2" = "$3" ] && return 0
    [ "$1" = vst3 ] || return 1
    "$python" - "$2" "$3" <<'PY'
import sys
laws = {"HPF": (25, 16000, 1, True), "LPF": (25, 16000, 1, True), "Mix": (-100, 100, 1, False),
        "Output": (-12, 12, 0.1, False)}
def played(shown):
    values = {}
    for item in shown.split()[1:]:
        label, views = item.split("=")
        low, high, step, log = laws[label]
        for view in views.split("/"):
            x = float(view)
            plain = low * (high / low) ** x if log else low + x * (high - low)
            values.setdefault(label, set()).add(round(low + round((plain - low) / step) * step, 6))
    return values
sys.exit(0 if played(sys.argv[1]) == played(sys.argv[2]) else 1)
PY
}
state_seeds=${STATE_SEEDS:-8}
for format in $formats; do
    for seed in $(seq "$state_seeds"); do
        state=$work/state-$format-$seed
        lua_step "$work/state-save-$format-$seed.log" state-save "$state" lumora "$format" "$seed"
        lua_step "$work/state-load-$format-$seed.log" state-load "$state" lumora
        saved=$(grep '^SHOWN ' "$work/state-save-$format-$seed.log")
        loaded=$(grep '^SHOWN ' "$work/state-load-$format-$seed.log")
        if same_controls "$format" "$saved" "$loaded"; then
            echo "PASS $format session $seed: loaded as saved: ${saved#SHOWN }"
        else
            fail "$format session $seed: saved ${saved#SHOWN }; loaded ${loaded#SHOWN }"
        fi
    done
done

# Check 2 (reported by the first) and the exports: each a new Ardour process loading the session.
export_step() {   # FORMAT SETTING OUT_NAME [report]
    lua_step "$work/$3.log" export "$session" lumora "$work/out" "$3" "$samples" "$1" "$2" ${4:-}
}
export_step lv2 hpf120 lv2-hpf120 report
for format in $formats; do
    for run in $(seq "$runs"); do export_step "$format" off "$format-off-$run"; done
    export_step "$format" bypass "$format-bypass"
done

# The comparisons. The plug-in works in frames 1024 samples apart, counted from when it starts,
# and its result depends slightly on where they fall in the audio. lumora-render starts it with
# the file; Ardour runs it in 1024-sample cycles from before the file and, to make up for the
# 4095 samples of latency (4 x 1024 - 1), the file's first sample reaches it one sample into a
# frame. So each export is compared with lumora-render of the file (within 1e-4) and with
# lumora-render of the file one sample late, which puts the frames where Ardour has them
# (exactly).
expected=$((1 + $(wc -w <<<"$formats") * (runs + 1)))
"$python" - "$work" "$expected" >"$work/compare.log" 2>&1 <<'PY' || echo "FAIL the comparisons stopped" >>"$work/compare.log"
import os, sys, warnings
import numpy as np
import scipy.io.wavfile
work = sys.argv[1]
warnings.simplefilter("ignore", scipy.io.wavfile.WavFileWarning)   # Ardour's extra chunks
def load(name, late=False):
    rate, data = scipy.io.wavfile.read(os.path.join(work, name))
    return rate, data.astype(np.float64)[1:] if late else data.astype(np.float64)
def lag(a, b, most=8192):
    """The shift of a against b that fits best: how far off a misaligned export is."""
    n = len(a)
    corr = np.fft.irfft(np.fft.rfft(a[:, 0], 2 * n) * np.conj(np.fft.rfft(b[:, 0], 2 * n)))
    near = np.r_[corr[:most], corr[-most:]]
    k = int(np.argmax(near))
    return k if k < most else k - 2 * most
def compare(what, export, reference, tolerance, late=False):
    if not os.path.exists(os.path.join(work, export)):
        return print(f"FAIL {what}: no {export}")
    rate, got = load(export)
    ref_rate, ref = load(reference, late)
    if rate != ref_rate or got.shape != ref.shape:
        return print(f"FAIL {what}: {got.shape} at {rate} Hz, expected {ref.shape} at {ref_rate} Hz")
    diff = np.abs(got - ref).max()
    detail = "exactly equal" if diff == 0 else f"max abs difference {diff:.3g}"
    if diff <= tolerance:
        print(f"PASS {what}: {detail}")
    else:
        print(f"FAIL {what}: {detail}, more than {tolerance:g} (best fit {lag(got, ref)} samples off)")
exports = sorted(name[:-4] for name in os.listdir(os.path.join(work, "out")) if name.endswith(".wav"))
for name in exports:
    export = f"out/{name}.wav"
    if name.endswith("bypass"):
        compare(f"{name}: Ardour's export vs the input", export, "test.wav", 0)
        continue
    setting = "hpf120" if "hpf120" in name else "off"
    compare(f"{name}: Ardour's export vs lumora-render", export, f"test-{setting}.render.wav", 1e-4)
    compare(f"{name}: Ardour's export vs lumora-render one sample late", export,
            f"test-late-{setting}.render.wav", 0, late=True)
    if name.startswith("vst3"):
        compare(f"{name}: Ardour's export with the VST3 vs with the LV2", export, "out/lv2-off-1.wav", 0)
if len(exports) != int(sys.argv[2]):
    print(f"FAIL {len(exports)} exports instead of {sys.argv[2]}: {', '.join(exports)}")
PY
cat "$work/compare.log"
failures=$((failures + $(grep -c '^FAIL ' "$work/compare.log")))

[ $crashes -gt 0 ] && echo "INFO Ardour crashed in $crashes of its $processes processes (each run again)"
echo "$([ $failures -eq 0 ] && echo "all checks passed" || echo "$failures failed") in $(( $(date +%s) - started )) s"
exit $(( failures > 100 ? 100 : failures ))
