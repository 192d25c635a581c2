/*
 * Checks how the processor's parameters look to a host: their order, names, labels, normalised
 * defaults, value texts, parsing of typed text, the bypass rules and the logarithmic frequency
 * range. It also checks that texts ignore a comma-decimal system locale, and that the host
 * parameters read, limit and show values the same way ParameterTable does. The helpers look a
 * parameter up by id and convert between plain values, normalised values and text as a host does,
 * so every expectation goes through the host-facing conversion path.
 */
#include <gtest/gtest.h>

#include "ParameterTable.h"
#include "Processor.h"

#include <clocale>
#include <locale>

namespace
{
    // Looks a parameter up by id and records a missing id as a test failure tagged with that id.
    juce::RangedAudioParameter& parameter (LumoraAudioProcessor& processor, const char* id)
    {
        auto* p = processor.mParameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // getText takes a normalised value, so the plain value goes through convertTo0to1 first; 0 is
    // passed as the maximum string length.
    juce::String textForPlain (LumoraAudioProcessor& processor, const char* id, float plain)
    {
        auto& p = parameter (processor, id);
        return p.getText (p.convertTo0to1 (plain), 0);
    }

    // Typed text as the host and the editor's text boxes turn it into a stored value.
    float plainFromText (LumoraAudioProcessor& processor, const char* id, const char* text)
    {
        // getValueForText yields a normalised value, and convertFrom0to1 brings it back to plain
        // units, so any snapping or limiting in the range shows in the result.
        auto& p = parameter (processor, id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }
}

// The position of each id in these arrays is the host's parameter index, so getParameterIndex must
// equal i.
TEST (ParameterLayout, HostSeesFiveParametersInOrderWithNamesAndEmptyLabels)
{
    LumoraAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const char* ids[] = { "HPF", "LPF", "MIX", "OUTPUT", "BYPASS" };
    const char* names[] = { "HPF", "LPF", "Mix", "Output", "Bypass" };

    // A hard assert, so the loop below never indexes past the end of the list.
    ASSERT_EQ (parameters.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        // A parameter that is not a RangedAudioParameter stops the test here, before p is used.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, ids[i]);
        EXPECT_EQ (p->getName (100), names[i]);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (p->getParameterIndex(), i);
    }
}

// Each default is checked twice: as the raw atomic value that the processing reads, and as the
// text the host displays.
TEST (ParameterLayout, FreshProcessorHoldsTheDefaultsAndTheirTexts)
{
    LumoraAudioProcessor processor;
    const std::tuple<const char*, float, const char*> expected[] = {
        { "HPF", 25.0f, "Off" }, { "LPF", 16000.0f, "Off" }, { "MIX", 0.0f, "0 %" },
        { "OUTPUT", 0.0f, "0.0 dB" }, { "BYPASS", 0.0f, "Normal" },
    };

    for (const auto& [id, plain, text] : expected)
    {
        auto& p = parameter (processor, id);
        EXPECT_EQ (processor.mParameters.getRawParameterValue (id)->load(), plain) << id;
        EXPECT_EQ (p.getCurrentValueAsText(), text) << id;
    }

    // Normalised defaults as the host sees them.
    EXPECT_EQ (parameter (processor, "HPF").getDefaultValue(), 0.0f);
    // Normalised defaults sit at the range ends for the filters: HPF at 0 is 25 Hz and LPF at 1 is
    // 16000 Hz, and both of those read as Off.
    EXPECT_EQ (parameter (processor, "LPF").getDefaultValue(), 1.0f);
    // A default of 0 lies halfway between -100 and 100 for MIX, and 0 dB lies halfway between -12
    // and 12 for OUTPUT, so both give 0.5.
    EXPECT_EQ (parameter (processor, "MIX").getDefaultValue(), 0.5f);
    EXPECT_EQ (parameter (processor, "OUTPUT").getDefaultValue(), 0.5f);
    EXPECT_EQ (parameter (processor, "BYPASS").getDefaultValue(), 0.0f);
}

TEST (LogRange, MapsBothEndsExactlyAndSnapsToWholeHertz)
{
    // Proportion 0.5 lands at 632 Hz, next to the geometric mean of 25 and 16000 (the square root
    // of 400000 is about 632.5), so the mapping is logarithmic. Likewise 0.25 gives 25 × 640^0.25
    // ≈ 125.8, which snaps to 126.
    const auto range = talven::makeLogRange (25.0f, 16000.0f, 1.0f);

    const std::pair<float, float> points[] = {
        { 0.0f, 25.0f }, { 0.25f, 126.0f }, { 0.5f, 632.0f }, { 0.75f, 3181.0f }, { 1.0f, 16000.0f },
    };

    for (const auto& [proportion, hertz] : points)
        EXPECT_EQ (range.snapToLegalValue (range.convertFrom0to1 (proportion)), hertz) << proportion;

    // Unsnapped, the ends miss by a rounding error; the snapping is what makes them exact.
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), 25.000002f);
    EXPECT_NEAR (range.convertFrom0to1 (1.0f), 15999.994f, 0.002f);
    EXPECT_NEAR (range.convertTo0to1 (632.0f), 0.5f, 1.0e-3f);

    // Snapping also clamps: values below or above the range return its ends, and NaN comes back as
    // the lower end.
    EXPECT_EQ (range.snapToLegalValue (10.0f), 25.0f);
    EXPECT_EQ (range.snapToLegalValue (20000.0f), 16000.0f);
    EXPECT_EQ (range.snapToLegalValue (std::numeric_limits<float>::quiet_NaN()), 25.0f);
}

TEST (ParameterLayout, ValueTexts)
{
    LumoraAudioProcessor processor;
    // The same plain value reads differently per filter. 25 Hz is Off for HPF but "25 Hz" for LPF,
    // and 16000 Hz the reverse. From 1000 Hz up, texts use kHz with one decimal, so 1234 shows as
    // "1.2 kHz" and 15999 as "16.0 kHz".
    const std::tuple<const char*, float, const char*> cases[] = {
        { "HPF", 25.0f, "Off" },        { "HPF", 26.0f, "26 Hz" },       { "HPF", 632.0f, "632 Hz" },
        { "HPF", 999.0f, "999 Hz" },    { "HPF", 1000.0f, "1.0 kHz" },   { "HPF", 1234.0f, "1.2 kHz" },
        { "HPF", 1500.0f, "1.5 kHz" },  { "HPF", 16000.0f, "16.0 kHz" },
        { "LPF", 25.0f, "25 Hz" },      { "LPF", 15999.0f, "16.0 kHz" }, { "LPF", 16000.0f, "Off" },
        { "MIX", -100.0f, "-100 %" },   { "MIX", 0.0f, "0 %" },          { "MIX", 50.0f, "50 %" },
        { "MIX", 100.0f, "100 %" },
        { "OUTPUT", -12.0f, "-12.0 dB" }, { "OUTPUT", 0.0f, "0.0 dB" },  { "OUTPUT", 3.5f, "3.5 dB" },
        { "OUTPUT", 12.0f, "12.0 dB" },
        { "BYPASS", 0.0f, "Normal" },   { "BYPASS", 1.0f, "Bypassed" },
    };

    for (const auto& [id, plain, text] : cases)
        EXPECT_EQ (textForPlain (processor, id, plain), text) << id << " " << plain;

    // Normalised ends as a host sends them.
    EXPECT_EQ (parameter (processor, "HPF").getText (0.0f, 0), "Off");
    // At the opposite normalised ends the filters are audible: HPF at 1 and LPF at 0 show
    // frequencies, not Off.
    EXPECT_EQ (parameter (processor, "HPF").getText (1.0f, 0), "16.0 kHz");
    EXPECT_EQ (parameter (processor, "LPF").getText (1.0f, 0), "Off");
    EXPECT_EQ (parameter (processor, "LPF").getText (0.0f, 0), "25 Hz");
}

TEST (FrequencyText, KilohertzTestComesBeforeRounding)
{
    // 999.6 is below 1000, so it takes the hertz branch and only then rounds, which gives "1000
    // Hz" rather than "1.0 kHz".
    EXPECT_EQ (talven::freqToStringWithKhz (999.6f), "1000 Hz");
    EXPECT_EQ (talven::freqToStringWithKhz (999.4f), "999 Hz");
    EXPECT_EQ (talven::freqToStringWithKhz (25.5f), "26 Hz");   // halves go to even
    EXPECT_EQ (talven::freqToStringWithKhz (26.5f), "26 Hz");
    EXPECT_EQ (talven::freqToStringWithKhz (1000.0f), "1.0 kHz");
}

TEST (ParameterLayout, TypedTextsBecomeSnappedAndLimitedValues)
{
    LumoraAudioProcessor processor;
    // The results show the leading number being read and a "k" multiplying it by 1000. Any text
    // containing "off", in any case, selects the filter's off end. The value is then limited to
    // the range and snapped: "440.6" becomes 441 Hz, "150" becomes 100 % and "3.14" becomes 3.1
    // dB. Text without digits falls to the lower end for the filters and to 0 for MIX and OUTPUT.
    const std::tuple<const char*, const char*, float> cases[] = {
        { "HPF", "1.5k", 1500.0f },   { "HPF", "2 kHz", 2000.0f },   { "HPF", "440 Hz", 440.0f },
        { "HPF", "OFF", 25.0f },      { "HPF", "off", 25.0f },       { "HPF", "switch it Off now", 25.0f },
        { "HPF", "20000", 16000.0f }, { "HPF", "-200", 200.0f },     { "HPF", "1e3", 25.0f },  // read as 13, then limited
        { "HPF", "no digits", 25.0f },
        { "LPF", "off", 16000.0f },   { "LPF", "Off", 16000.0f },    { "LPF", "no digits", 25.0f },
        { "LPF", "440.6", 441.0f },
        { "MIX", "50 %", 50.0f },     { "MIX", "50", 50.0f },        { "MIX", "150", 100.0f },
        { "MIX", "-12.7", -13.0f },   { "MIX", "", 0.0f },           { "MIX", "loud", 0.0f },
        { "OUTPUT", "-6 dB", -6.0f }, { "OUTPUT", "3.14", 3.1f },    { "OUTPUT", "-20", -12.0f },
        { "OUTPUT", "", 0.0f },
    };

    for (const auto& [id, text, plain] : cases)
        EXPECT_NEAR (plainFromText (processor, id, text), plain, 1.0e-4f) << id << " '" << text << "'";

    // The round trip shows the stored, snapped value: typing 3.14 shows "3.1 dB" afterwards.
    EXPECT_EQ (textForPlain (processor, "OUTPUT", plainFromText (processor, "OUTPUT", "3.14")), "3.1 dB");
}

TEST (ParameterLayout, BypassFollowsTheFrameworkBooleanRules)
{
    LumoraAudioProcessor processor;
    auto& bypass = parameter (processor, "BYPASS");

    // Any number other than zero counts as on, even with trailing words. The parameter's own texts
    // "Bypassed" and "Normal" both read as 0.
    for (const char* text : { "on", "yes", "true", "TRUE", "1", "7 things" })
        EXPECT_EQ (bypass.getValueForText (text), 1.0f) << text;

    for (const char* text : { "off", "no", "false", "0", "Bypassed", "Normal", "" })
        EXPECT_EQ (bypass.getValueForText (text), 0.0f) << text;

    // A normalised value is stored as the nearest state: 0.5 counts as on, while 0.49 counts as
    // off.
    bypass.setValueNotifyingHost (0.5f);
    EXPECT_EQ (processor.mParameters.getRawParameterValue ("BYPASS")->load(), 1.0f);
    bypass.setValueNotifyingHost (0.49f);
    EXPECT_EQ (processor.mParameters.getRawParameterValue ("BYPASS")->load(), 0.0f);
}

namespace
{
    // Uses a comma as the decimal point and a dot as the thousands separator, grouped in threes.
    // Stream formatting under this global locale would therefore write 3,5 where the tests expect
    // 3.5.
    struct CommaDecimal : std::numpunct<char>
    {
        char do_decimal_point() const override   { return ','; }
        char do_thousands_sep() const override   { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    // Switches the process to a comma-decimal locale (C and C++) for one scope.
    struct ScopedCommaLocale
    {
        // locale::global returns the previous C++ locale, which is saved for restoring. The
        // current C locale name is copied into a std::string because the pointer setlocale returns
        // may be overwritten by the next setlocale call.
        ScopedCommaLocale()
            : previousCpp (std::locale::global (std::locale (std::locale::classic(), new CommaDecimal))),
              previousC (std::setlocale (LC_ALL, nullptr))
        {
            // Takes the first of these C locales that the system provides. If none exists, only
            // the C++ locale is switched.
            for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8" })
                if (std::setlocale (LC_ALL, name) != nullptr)
                    break;
        }

        // Restores both locales, so later tests run under the locale that was in place before.
        ~ScopedCommaLocale()
        {
            std::setlocale (LC_ALL, previousC.c_str());
            std::locale::global (previousCpp);
        }

        std::locale previousCpp;
        std::string previousC;
    };
}

TEST (ParameterLayout, TextsUsePointDecimalsWhateverTheSystemLocale)
{
    LumoraAudioProcessor processor;
    // The processor is built before the locale switch, so only the conversions under test run
    // under the comma locale.
    ScopedCommaLocale commaLocale;

    EXPECT_EQ (textForPlain (processor, "OUTPUT", 3.5f), "3.5 dB");
    EXPECT_EQ (textForPlain (processor, "HPF", 1500.0f), "1.5 kHz");
    EXPECT_EQ (textForPlain (processor, "MIX", -100.0f), "-100 %");
    EXPECT_NEAR (plainFromText (processor, "OUTPUT", "2.5"), 2.5f, 1.0e-4f);
    EXPECT_NEAR (plainFromText (processor, "LPF", "1.5k"), 1500.0f, 1.0e-4f);
}

TEST (ParameterTable, TheHostsParametersReadLimitAndShowValuesAsTheTableDoes)
{
    LumoraAudioProcessor processor;
    const char* texts[] = { "off", "OFF", "on", "yes", "true", "no", "7 things", "0.7", "2.5k", "440.6 Hz", "20000",
                            "-200", "1e3", "50 %", "-12.7", "150", "-6 dB", "3.14", "-20", "Bypassed", "", "loud" };

    ASSERT_EQ (processor.getParameters().size(), (int) ParameterTable::all.size());

    for (size_t i = 0; i < ParameterTable::all.size(); ++i)
    {
        const auto& d = *ParameterTable::all[i];
        auto& p = parameter (processor, d.id);

        EXPECT_EQ (p.getParameterIndex(), (int) i) << d.id;
        EXPECT_EQ (p.getName (100), d.name);
        EXPECT_EQ (p.convertFrom0to1 (p.getDefaultValue()), d.defaultValue) << d.id;
        EXPECT_EQ (p.convertFrom0to1 (0.0f), d.minimum) << d.id;
        EXPECT_EQ (p.convertFrom0to1 (1.0f), d.maximum) << d.id;

        for (const char* text : texts)
        {
            const float host = p.convertFrom0to1 (p.getValueForText (text));
            EXPECT_EQ (ParameterTable::limit (d, ParameterTable::fromText (d, text)), host) << d.id << " '" << text << "'";
        }

        for (int step = 0; step <= 64; ++step)
        {
            const float plain = p.convertFrom0to1 ((float) step / 64.0f);
            EXPECT_EQ (ParameterTable::toText (d, plain), p.getText ((float) step / 64.0f, 0)) << d.id << " " << plain;
            EXPECT_EQ (ParameterTable::limit (d, plain), plain) << d.id;
        }
    }
}
