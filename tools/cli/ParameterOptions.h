#pragma once

#include "ParameterTable.h"
#include "Presets.h"

#include <optional>

namespace lumora
{

/** Parameter values as a command line typed them. They stay text: each door reads them with the
    parameters' own text reading, as a host's text field does. */
class ParameterSettings
{
public:
    std::optional<juce::String>& operator[] (const ParameterTable::Definition& d)              { return texts[indexOf (d)]; }
    const std::optional<juce::String>& operator[] (const ParameterTable::Definition& d) const  { return texts[indexOf (d)]; }

    /** --preset: the values its options do not give. */
    const Presets::Preset* preset = nullptr;

    /** The text given for d, else the preset's value for it as a number, else nothing. */
    std::optional<juce::String> textFor (const ParameterTable::Definition& d) const;

    /** The plain value textFor(d) reads as, limited to its range; its default when there is none. */
    float valueOf (const ParameterTable::Definition& d) const;

private:
    static size_t indexOf (const ParameterTable::Definition&);

    std::array<std::optional<juce::String>, ParameterTable::all.size()> texts;
};

/** Reads args[i] when it is a parameter's option: "--mix VALUE" (i moves past the value), a
    switch's "--bypass" or "--preset NAME". A value given by its own option wins over the preset's,
    in whichever order the two come. Returns nothing when args[i] is no parameter's option, else whether its
    value could be read (a failure says why in one line). */
std::optional<juce::Result> readParameterOption (const juce::StringArray& args, int& i, ParameterSettings& settings);

/** The help's lines for the parameters' options and --preset, indented and wrapped as the rest of the help. */
juce::String parameterOptionsHelp();

/** "mix, hpf, lpf, output and bypass", as prefix + key, for help texts. */
juce::String parameterKeysText (const juce::String& prefix = {});

/** One line for each value outside its range, saying what a host makes of it:
    "note: --hpf 30k reads as 30000, outside 25 Hz ... 16 kHz: used Off". */
juce::StringArray limitNotes (const ParameterSettings& settings);

} // namespace lumora
