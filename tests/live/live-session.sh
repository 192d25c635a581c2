#!/usr/bin/env bash
# lumora-live on a private PipeWire graph: no hardware, nothing outside a temporary folder.
# A null sink "speakers" drives the graph and stands for the output; WirePlumber (on a private
# D-Bus) links players as on a desktop. Checks: the "Lumora" sink appears as an Audio/Sink; a file
# played into it comes out of the speakers as lumora-render renders it with the same settings
# (found in the recording past the live latency); a Props change reaches the processing; the
# latency is reported; --make-default takes the default and gives it back, but leaves a default
# the user picked meanwhile; SIGTERM and SIGINT
# remove the sink.
# Then the Lumora LV2 hosted by PipeWire's filter-chain on the same graph, with its controls set
# in the chain's description, plays what lumora-render renders.
#   live-session.sh LUMORA_LIVE LUMORA_RENDER LV2_FOLDER
set -u
live=$1
render=$2
lv2_folder=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

graph_user=live
source "$here/private-graph.sh"

live_pid= record_pid= chain_pid=
graph_processes() { echo $record_pid $live_pid $chain_pid; }
log_has() { grep -q -- "$1" "$work/live.log"; }

/usr/bin/python3 "$here/make-signal.py" "$work/song.wav"

start_live() {   # ARGS...: runs lumora-live, waits for its sink and its link to the speakers
    "$live" "$@" > "$work/live.log" 2>&1 &
    live_pid=$!
    wait_for 10 node_exists Lumora || { fail "no Lumora node: $(cat "$work/live.log")"; return 1; }
    wait_for 10 linked Lumora.output:output_FL speakers:playback_FL || { fail "Lumora's output not linked to the speakers"; return 1; }
}

stop_live() {    # SIGNAL: stops lumora-live, checks it left cleanly and its sink went
    kill -"$1" "$live_pid"
    wait "$live_pid"
    local code=$?
    live_pid=
    [ "$code" = 0 ] && pass "SIG$1: exit 0" || fail "SIG$1: exit $code"
    wait_for 5 node_gone Lumora && pass "SIG$1: the Lumora sink is gone" || fail "SIG$1: the Lumora sink is still there"
}

play_and_compare() {   # NAME EXPECTED [pw-cat options]: plays the song, records the speakers, compares
    local name=$1 expected=$2; shift 2
    pw-record --target speakers --rate 48000 --channels 2 --format f32 "$work/recorded-$name.wav" &
    record_pid=$!
    wait_for 10 linked speakers:monitor_FL pw-record:input_FL || { fail "$name: the recorder was not linked"; return; }
    pw-cat --playback "$@" "$work/song.wav"
    sleep 0.5   # the latency's worth of audio still on its way
    kill -INT "$record_pid"; wait "$record_pid" 2>/dev/null; record_pid=
    local result
    result=$(/usr/bin/python3 "$here/compare.py" "$work/recorded-$name.wav" "$expected" 20)
    [ $? = 0 ] && pass "$name: $result" || fail "$name: $result"
}

# 1. The centre, as the renderer gives it.
"$render" --mix 100 --hpf 120 -o "$work/centre.wav" "$work/song.wav" > /dev/null || fail "render --mix 100"
"$render" --mix -100 --hpf 120 -o "$work/karaoke.wav" "$work/song.wav" > /dev/null || fail "render --mix -100"

start_live --mix 100 --hpf 120 || exit 1
pw-cli ls Node | grep -A12 'node.name = "Lumora"' | grep -q 'media.class = "Audio/Sink"' \
    && pass "\"Lumora\" is listed as an Audio/Sink" || fail "\"Lumora\" is not an Audio/Sink"
play_and_compare centre "$work/centre.wav" --target Lumora

# A second one by the same name is refused; the first plays on.
timeout 20 "$live" > "$work/second.log" 2>&1
code=$?
[ "$code" = 1 ] && grep -q 'already on the graph' "$work/second.log" && node_exists Lumora \
    && pass "a second lumora-live by the same name is refused: $(cat "$work/second.log")" \
    || fail "a second lumora-live by the same name: exit $code, $(cat "$work/second.log")"

# The latency reaches the player's port while it plays into the sink.
latency=$(pw-dump 2>/dev/null | /usr/bin/python3 -c '
import json, sys
objects = json.load(sys.stdin)
nodes = {o["id"]: o["info"]["props"].get("node.name") for o in objects if o["type"].endswith("Node")}
for o in objects:
    if o["type"].endswith("Port") and o["info"]["direction"] == "input" and nodes.get(int(o["info"]["props"]["node.id"])) == "Lumora":
        print(max(l["minRate"] for l in o["info"]["params"].get("Latency", []) if l["direction"] == "Input"))
        break')
[ "$latency" = 4095 ] && pass "the sink reports 4095 samples of latency" || fail "the sink reports latency '$latency', not 4095"

# 2. Live control: the same node, now removing the centre.
pw-cli set-param Lumora Props '{ params = [ "lumora:mix" -100 ] }' > /dev/null
wait_for 5 log_has "Mix -100" && pass "Props reached the processor: $(grep 'Mix -100' "$work/live.log" | tail -1)" \
                              || fail "Props did not reach the processor: $(tail -3 "$work/live.log")"
play_and_compare karaoke "$work/karaoke.wav" --target Lumora

# Texts as the options read them, and a value past its range limited as a host limits it.
pw-cli set-param Lumora Props '{ params = [ "lumora:hpf" "off" "lumora:output" 40 ] }' > /dev/null
wait_for 5 log_has "HPF Off" && log_has "note: Output 40 is outside -12 ... 12 dB: used 12.0 dB" \
    && pass "Props read texts and limit values: $(grep 'HPF Off' "$work/live.log" | tail -1)" \
    || fail "Props texts and limits: $(tail -3 "$work/live.log")"

# A new graph rate prepares the processor again, off the real-time thread.
pw-metadata -n settings 0 clock.force-rate 44100 > /dev/null
wait_for 10 log_has "processing at 44100 Hz, latency 4095" && pass "re-prepared for a new rate: $(grep '44100 Hz' "$work/live.log")" \
                                                           || fail "no re-prepare at 44100 Hz: $(tail -3 "$work/live.log")"
pw-metadata -n settings 0 clock.force-rate 0 > /dev/null
stop_live TERM

# 3. The default output while it runs, and given back.
start_live --make-default --mix 100 --hpf 120 || exit 1
wait_for 5 default_sink_is Lumora && pass "--make-default: Lumora is the default output" || fail "--make-default: the default did not change"
linked Lumora.output:output_FL speakers:playback_FL && pass "--make-default: the output still goes to the speakers" \
                                                   || fail "--make-default: the output does not go to the speakers"
play_and_compare centre-by-default "$work/centre.wav"
stop_live INT
wait_for 5 default_sink_is speakers && pass "after it stops, the speakers are the default again" || fail "the default was not given back"

# A default output the user picks while it runs is theirs: stopping leaves it.
configured_sink() { pw-metadata -n default 0 default.configured.audio.sink | sed -n 's/.*"name": *"\([^"]*\)".*/\1/p'; }
start_live --make-default || exit 1
wait_for 5 default_sink_is Lumora || fail "--make-default (again): the default did not change"
pw-metadata -n default 0 default.configured.audio.sink '{ "name": "headphones" }' Spa:String:JSON > /dev/null
wait_for 5 eval '[ "$(configured_sink)" = headphones ]'
stop_live INT
[ "$(configured_sink)" = headphones ] && pass "a default the user picked meanwhile stays after it stops" \
    || fail "the user's pick was overwritten when it stopped: '$(configured_sink)'"
pw-metadata -n default -d 0 default.configured.audio.sink > /dev/null
pw-metadata -n default 0 default.configured.audio.sink '{ "name": "speakers" }' Spa:String:JSON > /dev/null

# 4. The LV2 in PipeWire's filter-chain: a sink whose graph is one Lumora node, its controls by
# port symbol, found through LV2_PATH like any LV2 host finds plug-ins.
cat > "$work/filter-chain.conf" <<CONF
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-filter-chain
        args = {
            node.description = "Lumora LV2"
            filter.graph = {
                nodes = [ { type = lv2 name = lumora plugin = "https://talven.audio/plugins/lumora"
                            control = { "mix" = 100 "hpf" = 120 } } ]
            }
            audio.channels = 2
            audio.position = [ FL FR ]
            capture.props = { node.name = "lumora-lv2" media.class = "Audio/Sink" }
            playback.props = { node.name = "lumora-lv2-output" node.passive = true }
        }
    }
]
CONF
LV2_PATH="$lv2_folder" pipewire -c "$work/filter-chain.conf" > "$work/filter-chain.log" 2>&1 &
chain_pid=$!
if wait_for 10 node_exists lumora-lv2 && wait_for 10 linked lumora-lv2-output:output_FL speakers:playback_FL; then
    pass "the filter-chain hosts the Lumora LV2 and plays to the speakers"
    play_and_compare filter-chain "$work/centre.wav" --target lumora-lv2
else
    fail "the filter-chain did not host the Lumora LV2: $(tail -5 "$work/filter-chain.log")"
fi
kill -TERM "$chain_pid"; wait "$chain_pid" 2>/dev/null; chain_pid=

echo "$failures failure(s)"
[ "$failures" = 0 ]
