#pragma once

#include "LiveEngine.h"

#include <memory>
#include <string>

namespace lumora::live
{

struct SinkOptions
{
    std::string name = "Lumora";              // node.name of the sink, and what desktop settings show
    std::string target;                       // node to play to; empty: the default output
    bool makeDefault = false;                 // the sink is the default while it runs
};

/** A virtual stereo sink on the PipeWire graph whose input runs through the engine and plays on
    to the default output (or the target), in the same graph cycle.

    Two streams, as PipeWire's own loopback does it: the sink (media class Audio/Sink, so
    desktop settings, wpctl and pactl list it) and an output stream, in one node group so that
    one driver runs both; the sink's cycle triggers the output stream's, which processes the
    captured block on the graph's real-time thread. The engine's latency is reported on both
    ports, so players that compensate can. Live control: Props ("lumora:mix" and the others),
    set with pw-cli set-param. */
class LiveSink
{
public:
    LiveSink (LiveEngine& engine, SinkOptions options);
    ~LiveSink();

    /** Runs until SIGINT, SIGTERM or SIGHUP, or until the server goes; then gives the default
        back, removes the sink and returns 0 (1 when PipeWire could not be reached or failed). */
    int run();

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace lumora::live
