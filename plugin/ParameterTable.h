#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Lumora's five parameters, defined once. The processor's layout, the editor's attachments, the
    command lines of the tools, their help, the live sink's properties and the LV2 description
    are all made from this table, so a fact changed here changes every door. */
namespace ParameterTable
{
    enum class Unit { none, hertz, percent, decibels };

    /** Which end of the range switches the parameter's section out ("Off" in texts). */
    enum class OffEnd { none, minimum, maximum };

    struct Definition
    {
        const char* id;             // how the host and the saved state know it
        const char* name;           // as hosts list it
        const char* key;            // command-line option, live property and LV2 port symbol
        float minimum, maximum, defaultValue;
        float interval;             // values snap to multiples of it, counted from the minimum
        bool logarithmic;
        Unit unit;
        OffEnd off;
        bool isSwitch;              // two states: 0 and 1
        const char* purpose;        // what it does, for help texts and descriptions
        const char* valueName;      // what an option takes, for help texts
        const char* offStateText = nullptr;     // a switch's texts for 0 and 1
        const char* onStateText = nullptr;
    };

    inline constexpr Definition hpf { "HPF", "HPF", "hpf", 25.0f, 16000.0f, 25.0f, 1.0f, true,
                                      Unit::hertz, OffEnd::minimum, false,
                                      "High-pass on the centre", "FREQUENCY" };

    inline constexpr Definition lpf { "LPF", "LPF", "lpf", 25.0f, 16000.0f, 16000.0f, 1.0f, true,
                                      Unit::hertz, OffEnd::maximum, false,
                                      "Low-pass on the centre", "FREQUENCY" };

    inline constexpr Definition mix { "MIX", "Mix", "mix", -100.0f, 100.0f, 0.0f, 1.0f, false,
                                      Unit::percent, OffEnd::none, false,
                                      "How much centre: the lowest value removes it, 0 leaves the input untouched, the highest keeps only the centre", "VALUE" };

    inline constexpr Definition output { "OUTPUT", "Output", "output", -12.0f, 12.0f, 0.0f, 0.1f, false,
                                         Unit::decibels, OffEnd::none, false,
                                         "Output gain", "DB" };

    inline constexpr Definition bypass { "BYPASS", "Bypass", "bypass", 0.0f, 1.0f, 0.0f, 1.0f, false,
                                         Unit::none, OffEnd::none, true,
                                         "Switch the effect out, click-free", "", "Normal", "Bypassed" };

    /** In host order. */
    inline constexpr std::array<const Definition*, 5> all { &hpf, &lpf, &mix, &output, &bypass };

    /** By key; nullptr when no parameter has it. */
    const Definition* withKey (const juce::String& key);

    /** The plain value at which the parameter's section is out. Only for a parameter with an off end. */
    float offValue (const Definition&) noexcept;

    /** The range as a host steps through it: ends exact, snapped to the interval, the law applied. */
    juce::NormalisableRange<float> rangeOf (const Definition&);

    /** A plain value as the host shows it: "Off", "2.5 kHz", "60 %", "-3.0 dB", "Bypassed". */
    juce::String toText (const Definition&, float value);

    /** The plain value text reads as, before the range limits it: "2.5k" is 2500 and "off" the
        off end for the corners; a leading number for the others; a switch reads "on", "yes",
        "true" or a whole number other than 0 as on. Unreadable text is 0. */
    float fromText (const Definition&, const juce::String& text);

    /** Whether fromText reads text as something rather than as 0 by default; hintFor says what
        it reads, for an error message. */
    bool canRead (const Definition&, const juce::String& text);
    juce::String hintFor (const Definition&);

    /** The value a host sets for a plain value: limited to the range, then snapped. The second
        form takes a range made once by rangeOf, for code that must not allocate. */
    float limit (const Definition&, float value);
    float limit (const juce::NormalisableRange<float>& range, float value) noexcept;

    /** "25 Hz ... 16 kHz", "-100 ... 100 %", "-12 ... 12 dB". */
    juce::String rangeText (const Definition&);

    /** "%", "Hz", "dB" or nothing. */
    const char* unitSymbol (Unit) noexcept;
}
