# A private PipeWire graph for the tests, sourced by them: no hardware, nothing outside a
# temporary folder ($work). A null sink "speakers" drives the graph and stands for the output;
# WirePlumber (on a private D-Bus) links players as on a desktop. Sets pass/fail counting, the
# wait_for and graph helpers, and a cleanup on exit that ends graph_processes (the caller's own
# process ids, a function it may define), then WirePlumber and PipeWire.
failures=0
pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

work=$(mktemp -d "/tmp/lumora-${graph_user:-graph}-test.XXXXXX")
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS

pipewire_pid= session_pid=
cleanup() {
    # The caller's own processes first (graph_processes: their ids), then the graph.
    for p in $(graph_processes 2>/dev/null); do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    # Ending WirePlumber ends dbus-run-session, which stops its bus.
    [ -n "$session_pid" ] && stop_session
    [ -n "$pipewire_pid" ] && { kill -TERM "$pipewire_pid" 2>/dev/null; wait "$pipewire_pid" 2>/dev/null; }
    [ "${KEEP_WORK:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

wait_for() {   # SECONDS COMMAND...: every 20 ms until it succeeds
    local limit=$(( $(date +%s%N) + $1 * 1000000000 )); shift
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s%N)" -gt "$limit" ] && return 1
        sleep 0.02
    done
}
node_exists() { pw-cli ls Node | grep -q "node.name = \"$1\""; }
node_gone() { ! node_exists "$1"; }
linked() { pw-link -l | grep -A1 "^$1" | grep -q -- "-> $2"; }
default_sink_is() { pw-metadata -n default 0 default.audio.sink | grep -q "\"name\":\"$1\""; }

# The graph: the modules of PipeWire's minimal configuration, its dummy and freewheel drivers,
# and a null sink in place of the sound card.
cat > "$work/pipewire.conf" <<'CONF'
context.properties = {
    link.max-buffers = 16
    core.daemon      = true
    core.name        = pipewire-0
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 44100 ]
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver
                 node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Freewheel-Driver
                 priority.driver = 19000 node.group = pipewire.freewheel node.freewheel = true } }
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "speakers"
            node.description = "Speakers (null sink)"
            media.class      = "Audio/Sink"
            audio.position   = [ FL FR ]
            adapter.auto-port-config = { mode = dsp monitor = true control = false position = preserve }
        }
    }
]
CONF

pipewire -c "$work/pipewire.conf" > "$work/pipewire.log" 2>&1 &
pipewire_pid=$!
wait_for 10 pw-cli info 0 || { fail "PipeWire did not start: $(tail -3 "$work/pipewire.log")"; exit 1; }
stop_session() {
    for p in $(pgrep -P "$session_pid"); do kill -TERM "$p" 2>/dev/null; done
    wait "$session_pid" 2>/dev/null
    session_pid=
}

# WirePlumber once in a while starts without choosing a default output; a second start does.
for attempt in 1 2; do
    dbus-run-session -- wireplumber > "$work/wireplumber.log" 2>&1 &
    session_pid=$!
    wait_for 15 default_sink_is speakers && break
    stop_session
done
[ -n "$session_pid" ] || { fail "WirePlumber did not choose the speakers: $(tail -3 "$work/wireplumber.log")"; exit 1; }
