/*
 * Lookups over the fixed preset table, each a linear scan: by key, a list of keys for messages,
 * and a preset's value for one parameter.
 */
#include "Presets.h"

namespace Presets
{

const Preset* withKey (const juce::String& key)
{
    for (const auto* preset : all)
        if (key == preset->key)
            return preset;

    return nullptr;
}

juce::String keysText()
{
    juce::StringArray keys;

    for (const auto* preset : all)
        keys.add (preset->key);

    // The last key is split off so that the four keys read "a, b, c or d".
    const auto last = keys[keys.size() - 1];
    keys.remove (keys.size() - 1);
    return keys.joinIntoString (", ") + " or " + last;
}

std::optional<float> valueFor (const Preset& preset, const ParameterTable::Definition& d)
{
    // Settings are matched by address, so d must be the table's own definition, not a copy.
    for (const auto& setting : preset.settings)
        if (setting.parameter == &d)
            return setting.value;

    return std::nullopt;
}

} // namespace Presets
