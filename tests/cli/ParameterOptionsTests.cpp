/*
 * Tests how the command line's parameter options are read. readParameterOption looks at args[i]:
 * it gives no result when that argument is not a parameter's option, and otherwise a Result,
 * leaving i on the last argument it used. ParameterSettings keeps each option's text as typed, and
 * valueOf turns that text into a value held within the parameter's range, which limitNotes
 * reports. Presets fill in values that a parameter's own option overrides, and helpText has to
 * list every parameter.
 */
#include <gtest/gtest.h>

#include "Options.h"
#include "ParameterOptions.h"

namespace
{
    // The outcome of reading one option, where next is the index of the first argument left
    // unread.
    struct Read
    {
        juce::Result result = juce::Result::ok();
        lumora::ParameterSettings settings;
        int next = 0;
    };

    // Reads from index 0. A missing result becomes a failure with a fixed message, so refused
    // cases can compare messages. The next index is i + 1 because i is left on the last argument
    // consumed: "--hpf 2.5k x.wav" leaves i at 1, so next is 2, while "--bypass x.wav" takes no
    // value, leaves i at 0 and gives 1.
    Read readOption (const juce::StringArray& args)
    {
        Read read;
        int i = 0;
        const auto result = lumora::readParameterOption (args, i, read.settings);
        read.result = result.value_or (juce::Result::fail ("not a parameter's option"));
        read.next = i + 1;
        return read;
    }
}

TEST (ParameterOptions, EachParametersOptionReadsItsTextOrSaysWhatItTakes)
{
    // The kept text is what gets stored, unparsed: "2.5k" stays "2.5k", and a switch such as
    // --bypass stores "on" without consuming the next argument.
    const struct { juce::StringArray args; const ParameterTable::Definition& parameter; const char* kept; int next; } readable[] = {
        { { "--hpf", "2.5k", "x.wav" }, ParameterTable::hpf, "2.5k", 2 },
        { { "--lpf", "off" }, ParameterTable::lpf, "off", 2 },
        { { "--mix", "-100" }, ParameterTable::mix, "-100", 2 },
        { { "--output", "+3 dB" }, ParameterTable::output, "+3 dB", 2 },
        { { "--bypass", "x.wav" }, ParameterTable::bypass, "on", 1 },
    };

    for (const auto& c : readable)
    {
        const auto read = readOption (c.args);
        EXPECT_TRUE (read.result.wasOk()) << c.args[0] << ": " << read.result.getErrorMessage();
        EXPECT_EQ (read.settings[c.parameter], juce::String (c.kept)) << c.args[0];
        EXPECT_EQ (read.next, c.next) << c.args[0];
    }

    // A bad number, a bad frequency and a missing value are each refused with their own message.
    // "--stems" and the dashless "mix" give no result at all, so readOption's fallback message is
    // what they produce.
    const std::pair<juce::StringArray, const char*> refused[] = {
        { { "--mix", "loud" }, "cannot read --mix \"loud\" (a number)" },
        { { "--hpf", "high" }, "cannot read --hpf \"high\" (a frequency such as 120 Hz or 2.5k, or off)" },
        { { "--output" }, "--output needs a value" },
        { { "--stems" }, "not a parameter's option" },
        { { "mix" }, "not a parameter's option" },
    };

    for (const auto& [args, message] : refused)
        EXPECT_EQ (readOption (args).result.getErrorMessage(), message) << args[0];
}

// valueOf holds each value inside its range: 30k reads as 30000 and is used as 16 kHz, and 10 is
// used as 25 Hz. Output -3 lies inside its range, so it gets no note, and Bypass, never set, reads
// as 0.
TEST (ParameterOptions, ValuesOutsideTheirRangeAreNotedWithWhatAHostUses)
{
    lumora::ParameterSettings settings;
    settings[ParameterTable::hpf] = "30k";
    settings[ParameterTable::lpf] = "10";
    settings[ParameterTable::mix] = "150";
    settings[ParameterTable::output] = "-3";

    EXPECT_EQ (lumora::limitNotes (settings).joinIntoString ("\n"),
               "note: --hpf 30k reads as 30000, outside 25 Hz ... 16 kHz: used 16.0 kHz\n"
               "note: --lpf 10 reads as 10, outside 25 Hz ... 16 kHz: used 25 Hz\n"
               "note: --mix 150 reads as 150, outside -100 ... 100 %: used 100 %");

    EXPECT_EQ (settings.valueOf (ParameterTable::mix), 100.0f);
    EXPECT_EQ (settings.valueOf (ParameterTable::output), -3.0f);
    EXPECT_EQ (settings.valueOf (ParameterTable::bypass), 0.0f);
}

// Every key must appear at the start of a help line, after a newline, four spaces and "--", and be
// followed by a space. Switches are not checked for range text.
TEST (ParameterOptions, TheRenderersHelpListsEveryParameterWithItsRange)
{
    const auto help = lumora::render::helpText();

    for (const auto* d : ParameterTable::all)
    {
        EXPECT_TRUE (help.contains (juce::String ("\n    --") + d->key + " ")) << d->key;

        if (! d->isSwitch)
            EXPECT_TRUE (help.contains (ParameterTable::rangeText (*d))) << d->key;
    }
}

// Whether the preset comes first or second, --hpf 300 wins, while Mix and LPF still take the
// preset's values.
TEST (ParameterOptions, APresetGivesItsValuesAndAParametersOwnOptionWinsInEitherOrder)
{
    const juce::StringArray orders[] = {
        { "--preset", "vocal-removal", "--hpf", "300" },
        { "--hpf", "300", "--preset", "vocal-removal" },
    };

    for (const auto& args : orders)
    {
        lumora::ParameterSettings settings;

        // The loop's ++i steps past the index that readParameterOption left on the last argument
        // it consumed.
        for (int i = 0; i < args.size(); ++i)
            ASSERT_TRUE (lumora::readParameterOption (args, i, settings).value_or (juce::Result::fail ("unread")).wasOk()) << args[i];

        EXPECT_EQ (settings.valueOf (ParameterTable::hpf), 300.0f) << args.joinIntoString (" ");
        EXPECT_EQ (settings.valueOf (ParameterTable::mix), -100.0f) << args.joinIntoString (" ");
        EXPECT_EQ (settings.valueOf (ParameterTable::lpf), 16000.0f) << args.joinIntoString (" ");
        EXPECT_FALSE (settings.textFor (ParameterTable::bypass).has_value()) << "a preset leaves Bypass alone";
    }

    // Each preset's values read back exactly through the parameters' own text reading, within
    // their ranges and the octave rule.
    for (const auto* preset : Presets::all)
    {
        // A preset alone, with no options of its own. Each value has to come back exactly, HPF has
        // to be at most half of LPF, and withKey has to find the same preset from its key.
        lumora::ParameterSettings settings;
        settings.preset = preset;

        for (const auto& setting : preset->settings)
            EXPECT_EQ (settings.valueOf (*setting.parameter), setting.value) << preset->key << " " << setting.parameter->key;

        EXPECT_LE (2.0f * settings.valueOf (ParameterTable::hpf), settings.valueOf (ParameterTable::lpf)) << preset->key;
        EXPECT_EQ (Presets::withKey (preset->key), preset);
    }

    lumora::ParameterSettings settings;
    int i = 0;
    // An unknown preset name still gives a result, a failure that lists the names it takes.
    EXPECT_EQ (lumora::readParameterOption ({ "--preset", "loud" }, i, settings)->getErrorMessage(),
               "--preset takes dialogue-lift, vocal-removal, acapella or widening, not \"loud\"");
    EXPECT_TRUE (lumora::render::helpText().contains ("--preset NAME"));
}
