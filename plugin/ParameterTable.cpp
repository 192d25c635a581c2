/*
 * Turns the parameter table into lookups by key, the range each parameter steps through, display
 * text, and the value a host sets for a plain value or for typed text. canRead and hintFor follow
 * the same rules as fromText, so a caller can reject text that fromText would otherwise read as 0.
 * rangeOf builds a new range on each call, so the noexcept limit overload takes one made ahead.
 */
#include "ParameterTable.h"

#include <talven_utils/talven_utils.h>

namespace ParameterTable
{

namespace
{
    // A linear scan of all that compares text with the chosen string member through a pointer to
    // member; the first match wins, and nullptr means no match.
    const Definition* find (const juce::String& text, const char* Definition::*field)
    {
        for (const auto* definition : all)
            if (text == definition->*field)
                return definition;

        return nullptr;
    }

    bool isOff (const Definition& d, float value) noexcept
    {
        // A value beyond the off end also counts as off: for hpf, whose off end is the minimum 25,
        // both 20 and 25 read as "Off". With OffEnd::none both tests fail.
        return (d.off == OffEnd::minimum && value <= d.minimum) || (d.off == OffEnd::maximum && value >= d.maximum);
    }

    // "off" anywhere in the text means the off end; otherwise digits and points are read as
    // hertz, times 1000 when the text says "k".
    float frequencyFromText (const Definition& d, const juce::String& text)
    {
        if (text.containsIgnoreCase ("off"))
            return offValue (d);

        // Only digits and points are kept, so "120 Hz" reads as 120 and "2.5 kHz" as 2.5; a minus
        // sign is dropped as well, so "-300" reads as 300.
        auto digits = text.retainCharacters ("0123456789.");
        auto cursor = digits.getCharPointer();
        double hertz = juce::CharacterFunctions::readDoubleValue (cursor);

        // A k anywhere in the text scales the number: "2.5 kHz" gives 2.5 × 1000 = 2500.
        if (text.containsIgnoreCase ("k"))
            hertz *= 1000.0;

        return static_cast<float> (hertz);
    }

    float leadingNumber (const juce::String& text)
    {
        auto cursor = text.getCharPointer();
        return static_cast<float> (juce::CharacterFunctions::readDoubleValue (cursor));
    }

    bool startsWithNumber (const juce::String& text)
    {
        // An optional sign, then an optional point, then a digit is required: " 12 dB", "-3" and
        // "+.5" pass, while "dB 12" and "." fail.
        auto cursor = text.trimStart().getCharPointer();

        if (*cursor == '-' || *cursor == '+')
            ++cursor;

        if (*cursor == '.')
            ++cursor;

        return cursor.isDigit();
    }

    // A switch reads text as the framework's boolean parameters do.
    const juce::StringArray& switchOnWords()   { static const juce::StringArray words { "on", "yes", "true" }; return words; }
    const juce::StringArray& switchOffWords()  { static const juce::StringArray words { "off", "no", "false" }; return words; }

    juce::String valueWithUnit (const Definition& d, float value)
    {
        // At 1000 Hz and above the value is scaled by 0.001 and given " kHz", so 16000 is written
        // from 16.
        if (d.unit == Unit::hertz && value >= 1000.0f)
            return talven::numberText (value * 0.001) + " kHz";

        // A unitless value gets no space, since its symbol is empty.
        return talven::numberText (value) + (d.unit == Unit::none ? "" : " ") + unitSymbol (d.unit);
    }
}

const Definition* withKey (const juce::String& key)  { return find (key, &Definition::key); }

float offValue (const Definition& d) noexcept
{
    // Only valid for a parameter with an off end; otherwise the maximum comes back.
    jassert (d.off != OffEnd::none);
    return d.off == OffEnd::minimum ? d.minimum : d.maximum;
}

juce::NormalisableRange<float> rangeOf (const Definition& d)
{
    if (d.logarithmic)
        return talven::makeLogRange (d.minimum, d.maximum, d.interval);

    return { d.minimum, d.maximum, d.interval, 1.0f };
}

juce::String toText (const Definition& d, float value)
{
    // The off test comes before the unit, so a corner at its off end never shows a frequency.
    if (isOff (d, value))
        return "Off";

    switch (d.unit)
    {
        case Unit::hertz:    return talven::freqToStringWithKhz (value, 1, true);
        case Unit::percent:  return talven::numberText (value) + " %";
        case Unit::decibels: return talven::numberText (value, 1) + " dB";
        case Unit::none:     break;
    }

    // Only Unit::none gets here. A switch shows onStateText from 0.5 up, so bypass at 1 reads
    // "Bypassed".
    return d.isSwitch ? juce::String (value >= 0.5f ? d.onStateText : d.offStateText) : talven::numberText (value);
}

float fromText (const Definition& d, const juce::String& text)
{
    if (d.isSwitch)
    {
        // The match is on the whole text, without regard to case: "On" matches, but "turn on" does
        // not and falls through to the integer read.
        const auto word = text.toLowerCase();

        if (switchOnWords().contains (word))
            return 1.0f;

        if (switchOffWords().contains (word))
            return 0.0f;

        // The leading integer decides: "2" is on, while "abc" reads as 0 and is off.
        return text.getIntValue() != 0 ? 1.0f : 0.0f;
    }

    return d.unit == Unit::hertz ? frequencyFromText (d, text) : leadingNumber (text);
}

bool canRead (const Definition& d, const juce::String& text)
{
    if (d.isSwitch)
    {
        const auto word = text.toLowerCase();
        return switchOnWords().contains (word) || switchOffWords().contains (word) || startsWithNumber (text);
    }

    if (d.unit == Unit::hertz)
        return (d.off != OffEnd::none && text.containsIgnoreCase ("off")) || text.containsAnyOf ("0123456789");

    return startsWithNumber (text);
}

juce::String hintFor (const Definition& d)
{
    if (d.isSwitch)
        return "on or off";

    if (d.unit == Unit::hertz)
        return juce::String ("a frequency such as 120 Hz or 2.5k") + (d.off != OffEnd::none ? ", or off" : "");

    return "a number";
}

float limit (const Definition& d, float value)
{
    return limit (rangeOf (d), value);
}

float limit (const juce::NormalisableRange<float>& range, float value) noexcept
{
    // As a host's parameter stores it: snapped, mapped to 0...1 and back, snapped again.
    const float normalised = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (value)));
    // Out-of-range input ends up at an end: for hpf, 10 Hz comes back as 25.
    return range.snapToLegalValue (range.convertFrom0to1 (normalised));
}

juce::String rangeText (const Definition& d)
{
    if (d.unit == Unit::hertz)
        return valueWithUnit (d, d.minimum) + " ... " + valueWithUnit (d, d.maximum);

    // Without hertz, only the maximum carries the unit, as in "-12 ... 12 dB".
    return talven::numberText (d.minimum) + " ... " + valueWithUnit (d, d.maximum);
}

const char* unitSymbol (Unit unit) noexcept
{
    switch (unit)
    {
        case Unit::hertz:    return "Hz";
        case Unit::percent:  return "%";
        case Unit::decibels: return "dB";
        case Unit::none:     break;
    }

    return "";
}

} // namespace ParameterTable
