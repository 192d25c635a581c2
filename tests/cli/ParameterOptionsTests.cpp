#include <gtest/gtest.h>

#include "Options.h"
#include "ParameterOptions.h"

namespace
{
    struct Read
    {
        juce::Result result = juce::Result::ok();
        lumora::ParameterSettings settings;
        int next = 0;
    };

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
