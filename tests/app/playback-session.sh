#!/usr/bin/env bash
# The application playing through the system's default output, as on a PipeWire desktop: a
# private graph (tests/live/private-graph.sh), PipeWire's ALSA layer, the window under Xvfb.
# Checks: `lumora --mix 100 --play FILE` puts at the speakers what `lumora-render --mix 100`
# writes for FILE (found in a recording of the speakers); nothing went missing on the way.
#   playback-session.sh LUMORA LUMORA_RENDER
set -u
app=$1
render=$2
here=$(cd "$(dirname "$0")" && pwd)

graph_user=app
source "$here/../live/private-graph.sh"

app_pid= record_pid=
graph_processes() { echo $record_pid $app_pid; }

/usr/bin/python3 "$here/../live/make-signal.py" "$work/song.wav"
"$render" --mix 100 -o "$work/centre.wav" "$work/song.wav" > /dev/null || fail "render --mix 100"

pw-record --target speakers --rate 48000 --channels 2 --format f32 "$work/recorded.wav" &
record_pid=$!
wait_for 10 linked speakers:monitor_FL pw-record:input_FL || fail "the recorder was not linked"

xvfb-run -a -s "-screen 0 640x480x24" "$app" --mix 100 --play "$work/song.wav" > "$work/app.log" 2>&1 &
app_pid=$!
# The song lasts 6 s; the window, the device and the latency's tail take a little more.
sleep 9
kill -INT "$record_pid"; wait "$record_pid" 2>/dev/null; record_pid=
pkill -TERM -P "$app_pid" 2>/dev/null; kill -TERM "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=

result=$(/usr/bin/python3 "$here/../live/compare.py" "$work/recorded.wav" "$work/centre.wav" 90)
[ $? = 0 ] && pass "lumora --mix 100 --play: $result" || fail "lumora --mix 100 --play: $result; $(tail -3 "$work/app.log")"

echo "$failures failure(s)"
[ "$failures" = 0 ]
