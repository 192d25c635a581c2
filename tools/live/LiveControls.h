#pragma once

#include "LiveEngine.h"

struct spa_pod;
struct spa_pod_builder;

namespace lumora::live
{

/** The parameters as the sink's PipeWire properties, "lumora:" and each parameter's key
    ("lumora:mix": numbers, or text as the command line reads it; a switch true or false), in
    the params list of a Props object, as pw-cli set-param writes them. */
namespace LiveControls
{
    /** Props with the present values, for pw-cli enum-params to show. */
    const spa_pod* buildProps (spa_pod_builder& builder, const LiveEngine& engine);

    /** One PropInfo per control: its key, what it does, its range and present value. */
    const spa_pod* buildPropInfo (spa_pod_builder& builder, const LiveEngine& engine, const ParameterTable::Definition& parameter);

    /** Sets the engine from a Props object; keys of others (the format converter's, which
        arrive in the same object) are left alone. Returns whether any of ours was set; notes
        gets a line for each value that was limited. */
    bool apply (const spa_pod* props, LiveEngine& engine, juce::StringArray& notes);
}

} // namespace lumora::live
