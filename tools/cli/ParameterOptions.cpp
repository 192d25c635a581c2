/*
 * Turns the parameter table into command-line handling. readParameterOption consumes one option at
 * a time into a ParameterSettings, which keeps each value as the typed text in one slot per table
 * entry, plus an optional preset. textFor and valueOf later resolve a parameter in the order given
 * text, preset value, default, limiting what was read to the range. parameterOptionsHelp and
 * parameterKeysText build help text from the same table, and limitNotes reports given values that
 * fall outside their range.
 */
#include "ParameterOptions.h"

#include <talven_utils/talven_utils.h>

namespace lumora
{

namespace
{
    namespace Table = ParameterTable;

    // Help layout: option names start after four spaces, descriptions start at column 22, and a
    // line wraps before it would pass column 98.
    constexpr int helpIndent = 4;
    constexpr int helpTextColumn = 22;
    constexpr int helpWidth = 98;

    juce::String optionName (const Table::Definition& d)    { return juce::String ("--") + d.key; }

    juce::String optionDescription (const Table::Definition& d)
    {
        if (d.isSwitch)
            return juce::String (d.purpose) + ".";

        // A valued option reads as "purpose. range, or off; default value." The ", or off" part
        // appears only for parameters with an off end.
        return juce::String (d.purpose) + ". " + Table::rangeText (d) + (d.off != Table::OffEnd::none ? ", or off" : "")
               + "; default " + Table::toText (d, d.defaultValue) + ".";
    }

    // The words of text after a first column, wrapped at the help's width.
    juce::String wrapped (const juce::String& firstColumn, const juce::String& text)
    {
        juce::String out = juce::String::repeatedString (" ", helpIndent) + firstColumn;
        int column = out.length();

        // A name that reaches the text column pushes its description onto the next line; four
        // spaces of indent plus an 18-character name already give column 22.
        if (column >= helpTextColumn)
        {
            out << "\n";
            column = 0;
        }

        bool lineStarted = false;

        for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
        {
            // A break happens only once a word is on the line, so a single word longer than the
            // width still gets a line of its own.
            if (lineStarted && column + 1 + word.length() > helpWidth)
            {
                out << "\n";
                column = 0;
                lineStarted = false;
            }

            if (! lineStarted)
            {
                // Pads from wherever the line stands to column 22: after a name ending at column
                // 12 this adds 10 spaces, and after a break it adds 22.
                out << juce::String::repeatedString (" ", helpTextColumn - column);
                column = helpTextColumn;
            }
            else
            {
                out << " ";
                ++column;
            }

            out << word;
            column += word.length();
            lineStarted = true;
        }

        return out + "\n";
    }
}

// Finds a definition by its address in Table::all, so only the table's own entries match; any
// other definition asserts in debug builds and falls back to slot 0.
size_t ParameterSettings::indexOf (const Table::Definition& d)
{
    for (size_t i = 0; i < Table::all.size(); ++i)
        if (Table::all[i] == &d)
            return i;

    jassertfalse;
    return 0;
}

std::optional<juce::String> ParameterSettings::textFor (const Table::Definition& d) const
{
    // Given text always wins over the preset, whichever came first on the command line, because
    // the preset is consulted only here.
    if (const auto& given = (*this)[d]; given.has_value())
        return given;

    if (preset != nullptr)
        if (const auto value = Presets::valueFor (*preset, d); value.has_value())
            return talven::numberText (*value);

    return std::nullopt;
}

float ParameterSettings::valueOf (const Table::Definition& d) const
{
    const auto text = textFor (d);
    // With no text and no preset value, the default comes back without passing through limit.
    return text.has_value() ? Table::limit (d, Table::fromText (d, *text)) : d.defaultValue;
}

std::optional<juce::Result> readParameterOption (const juce::StringArray& args, int& i, ParameterSettings& settings)
{
    const auto& arg = args[i];

    // Returning nothing lets the caller treat anything that is not a parameter option as one of
    // its own arguments.
    if (! arg.startsWith ("--"))
        return std::nullopt;

    if (arg == "--preset")
    {
        if (i + 1 >= args.size())
            return juce::Result::fail (arg + " needs a value (" + Presets::keysText() + ")");

        const auto& name = args[++i];
        // An unknown name leaves preset null, which also drops any earlier --preset.
        settings.preset = Presets::withKey (name);

        if (settings.preset == nullptr)
            return juce::Result::fail ("--preset takes " + Presets::keysText() + ", not \"" + name + "\"");

        return juce::Result::ok();
    }

    const auto* d = Table::withKey (arg.substring (2));

    if (d == nullptr)
        return std::nullopt;

    if (d->isSwitch)
    {
        // A switch takes no value, so i does not move.
        settings[*d] = "on";
        return juce::Result::ok();
    }

    if (i + 1 >= args.size())
        return juce::Result::fail (arg + " needs a value");

    const auto& text = args[++i];

    // Only readability is checked here; an out-of-range number is accepted now, then limited when
    // used and reported by limitNotes.
    if (! Table::canRead (*d, text))
        return juce::Result::fail ("cannot read " + arg + " \"" + text + "\" (" + Table::hintFor (*d) + ")");

    settings[*d] = text;
    return juce::Result::ok();
}

juce::String parameterOptionsHelp()
{
    juce::String help;

    for (const auto* d : Table::all)
        help << wrapped (optionName (*d) + (d->isSwitch ? "" : juce::String (" ") + d->valueName), optionDescription (*d));

    help << wrapped ("--preset NAME", "Start from a named setting; a parameter's own option given beside it wins:");

    for (const auto* preset : Presets::all)
    {
        juce::StringArray values;

        for (const auto& setting : preset->settings)
            values.add (optionName (*setting.parameter) + " " + Table::toText (*setting.parameter, setting.value).removeCharacters (" "));

        help << wrapped (juce::String ("  ") + preset->key, juce::String (preset->purpose) + " (" + values.joinIntoString (" ") + ").");
    }

    return help;
}

juce::String parameterKeysText (const juce::String& prefix)
{
    juce::StringArray keys;

    for (const auto* d : Table::all)
        keys.add (prefix + d->key);

    // Joins every key but the last with commas and puts "and" before the last: mix, hpf and lpf
    // give "mix, hpf and lpf".
    const auto last = keys[keys.size() - 1];
    keys.remove (keys.size() - 1);
    return keys.joinIntoString (", ") + " and " + last;
}

juce::StringArray limitNotes (const ParameterSettings& settings)
{
    juce::StringArray notes;

    for (const auto* d : Table::all)
    {
        const auto& text = settings[*d];

        // Only values typed for a parameter are checked; switches and preset values are skipped.
        if (! text.has_value() || d->isSwitch)
            continue;

        const float read = Table::fromText (*d, *text);

        if (read < d->minimum || read > d->maximum)
            notes.add ("note: " + optionName (*d) + " " + *text + " reads as " + juce::String (read)
                       + ", outside " + Table::rangeText (*d) + ": used " + Table::toText (*d, Table::limit (*d, read)));
    }

    return notes;
}

} // namespace lumora
