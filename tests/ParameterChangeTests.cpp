#include <gtest/gtest.h>

#include "TestSignals.h"

using namespace testing_signals;

namespace
{
    float parameterValue (LumoraAudioProcessor& processor, const char* id)
    {
        auto* p = processor.mParameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }
}

TEST (ParameterChange, DefaultsSwitchBothFiltersOff)
{
    LumoraAudioProcessor processor;
    LumoraAudioProcessorProbe probe { processor };

    EXPECT_TRUE (probe.highPassOff());
    EXPECT_TRUE (probe.lowPassOff());
    EXPECT_FALSE (probe.bypassRequested());
    EXPECT_EQ (probe.highPassTarget(), 25.0f);
    EXPECT_EQ (probe.lowPassTarget(), 16000.0f);
    EXPECT_EQ (probe.wetTarget(), 0.0f);
    EXPECT_EQ (probe.dryTarget(), 1.0f);
    EXPECT_EQ (probe.outputTarget(), 1.0f);
}

TEST (ParameterChange, CornersStayAnOctaveApart)
{
    LumoraAudioProcessor processor;
    LumoraAudioProcessorProbe probe { processor };

    setPlain (processor, "LPF", 1000.0f);
    setPlain (processor, "HPF", 300.0f);
    ASSERT_EQ (probe.highPassTarget(), 300.0f);

    // Too close: the parameter is pushed back to the limit, the filter keeps its target.
    setPlain (processor, "HPF", 800.0f);
    EXPECT_EQ (parameterValue (processor, "HPF"), 500.0f);
    EXPECT_EQ (probe.highPassTarget(), 300.0f);
    EXPECT_FALSE (probe.highPassOff());

    setPlain (processor, "HPF", 500.0f);
    EXPECT_EQ (probe.highPassTarget(), 500.0f);

    LumoraAudioProcessor other;
    LumoraAudioProcessorProbe otherProbe { other };
    setPlain (other, "HPF", 2000.0f);
    setPlain (other, "LPF", 3000.0f);
    EXPECT_EQ (parameterValue (other, "LPF"), 4000.0f);
    EXPECT_EQ (otherProbe.lowPassTarget(), 16000.0f);
    EXPECT_TRUE (otherProbe.lowPassOff());
}

TEST (ParameterChange, RangeEndsSwitchTheFiltersOutAndAnythingElseSwitchesThemIn)
{
    LumoraAudioProcessor processor;
    LumoraAudioProcessorProbe probe { processor };

    setPlain (processor, "HPF", 26.0f);
    EXPECT_FALSE (probe.highPassOff());
    setPlain (processor, "HPF", 25.0f);
    EXPECT_TRUE (probe.highPassOff());

    setPlain (processor, "LPF", 15999.0f);
    EXPECT_FALSE (probe.lowPassOff());
    setPlain (processor, "LPF", 16000.0f);
    EXPECT_TRUE (probe.lowPassOff());
}

TEST (ParameterChange, HighPassSwitchedInStartsAtItsNewCornerWithoutAGlide)
{
    LumoraAudioProcessor processor;
    LumoraAudioProcessorProbe probe { processor };
    processor.prepareToPlay (44100.0, 512);

    Stereo block (512);
    process (processor, block, 512);
    setPlain (processor, "HPF", 200.0f);
    process (processor, block, 512);

    EXPECT_EQ (probe.highPassCurrent(), 200.0f);
}

TEST (ParameterChange, MixAndOutputSetGainTargets)
{
    LumoraAudioProcessor processor;
    LumoraAudioProcessorProbe probe { processor };

    const std::tuple<float, float, float> mixes[] = {
        { -100.0f, -0.9002985f, 1.0f }, { 0.0f, 0.0f, 1.0f }, { 50.0f, 0.45014925f, 0.5f }, { 100.0f, 0.9002985f, 0.0f },
    };

    for (const auto& [mix, wet, dry] : mixes)
    {
        setPlain (processor, "MIX", mix);
        EXPECT_NEAR (probe.wetTarget(), wet, 1.0e-6f) << mix;
        EXPECT_EQ (probe.dryTarget(), dry) << mix;
    }

    const std::pair<float, float> outputs[] = { { 12.0f, 3.981072f }, { -12.0f, 0.2511886f }, { 0.0f, 1.0f } };

    for (const auto& [decibels, gain] : outputs)
    {
        setPlain (processor, "OUTPUT", decibels);
        EXPECT_NEAR (probe.outputTarget(), gain, 1.0e-5f) << decibels;
    }

    EXPECT_EQ (probe.outputTarget(), 1.0f);

    processor.parameterChanged ("OUTPUT", -100.0f);
    EXPECT_EQ (probe.outputTarget(), 0.0f);

    processor.parameterChanged ("SOMETHING", 5.0f);
    EXPECT_EQ (probe.outputTarget(), 0.0f);
    EXPECT_EQ (probe.dryTarget(), 0.0f);
}

TEST (ParameterChange, MixRampsBothGainsOverFiftyMilliseconds)
{
    LumoraAudioProcessor processor;
    LumoraAudioProcessorProbe probe { processor };
    processor.prepareToPlay (44100.0, 4096);

    setPlain (processor, "MIX", 100.0f);
    process (processor, Stereo (1000), 1000);
    EXPECT_NEAR (probe.wetGain().getCurrentValue(), 0.9002985f * 1000.0f / 2205.0f, 1.0e-4f);
    EXPECT_NEAR (probe.dryGain().getCurrentValue(), 1.0f - 1000.0f / 2205.0f, 1.0e-4f);

    // The same value again starts no second ramp.
    processor.parameterChanged ("MIX", 100.0f);
    process (processor, Stereo (1205), 1205);
    EXPECT_EQ (probe.wetGain().getCurrentValue(), probe.wetTarget());
    EXPECT_NEAR (probe.wetTarget(), 0.9002985f, 1.0e-6f);
    EXPECT_EQ (probe.dryGain().getCurrentValue(), 0.0f);
    EXPECT_FALSE (probe.wetGain().isSmoothing());

    // Towards −100 only the wet gain moves.
    setPlain (processor, "MIX", 0.0f);
    process (processor, Stereo (2205), 2205);
    setPlain (processor, "MIX", -100.0f);
    process (processor, Stereo (100), 100);
    EXPECT_TRUE (probe.wetGain().isSmoothing());
    EXPECT_FALSE (probe.dryGain().isSmoothing());
    EXPECT_EQ (probe.dryGain().getCurrentValue(), 1.0f);
}
