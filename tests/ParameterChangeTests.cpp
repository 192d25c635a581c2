#include <gtest/gtest.h>

#include "CornerRule.h"
#include "TestSignals.h"

#include <map>
#include <thread>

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

namespace
{
    /** What a host hears of parameter changes. */
    struct HostView : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override  { heard[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, float> heard;
    };

    float savedValue (LumoraAudioProcessor& processor, const char* id)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto state = juce::ValueTree::readFromData (block.getData(), block.getSize());
        return (float) state.getChildWithProperty ("id", id)["value"];
    }

    juce::MemoryBlock stateWith (float hpf, float lpf)
    {
        LumoraAudioProcessor source;
        juce::MemoryBlock block;
        source.getStateInformation (block);
        auto state = juce::ValueTree::readFromData (block.getData(), block.getSize());
        state.getChildWithProperty ("id", "HPF").setProperty ("value", hpf, nullptr);
        state.getChildWithProperty ("id", "LPF").setProperty ("value", lpf, nullptr);
        juce::MemoryOutputStream stream (block, false);
        state.writeToStream (stream);
        return block;
    }
}

TEST (ParameterChange, ACornerThatBreaksTheOctaveRuleEndsAtTheNearestAllowedValueEverywhere)
{
    struct Case { float hpf, lpf; bool lpfFirst; float expectedHpf, expectedLpf; };

    const Case cases[] = {
        { 25.0f, 40.0f, true, 25.0f, 50.0f },            // HPF off: the low-pass still stops at 50 Hz
        { 9000.0f, 16000.0f, false, 8000.0f, 16000.0f }, // LPF off: the high-pass stops at 8 kHz
        { 1000.0f, 1200.0f, false, 1000.0f, 2000.0f },   // the low-pass, set second, moves up
        { 1000.0f, 1200.0f, true, 600.0f, 1200.0f },     // the high-pass, set second, moves down
        { 900.0f, 1001.0f, true, 500.0f, 1001.0f },      // whole hertz, on the allowed side
        { 90.0f, 4000.0f, false, 90.0f, 4000.0f },       // valid pairs stay as they are
        { 90.0f, 4000.0f, true, 90.0f, 4000.0f },
    };

    for (const auto& c : cases)
    {
        // As host automation does it: from another thread, which may be the audio thread.
        LumoraAudioProcessor processor;
        LumoraAudioProcessorProbe probe { processor };
        HostView host;
        processor.addListener (&host);

        std::thread ([&]
        {
            for (const bool lpfNow : { c.lpfFirst, ! c.lpfFirst })
                setPlain (processor, lpfNow ? "LPF" : "HPF", lpfNow ? c.lpf : c.hpf);
        }).join();

        // The filters play the allowed values at once...
        EXPECT_EQ (probe.highPassTarget(), c.expectedHpf) << c.hpf << " " << c.lpf << " " << c.lpfFirst;
        EXPECT_EQ (probe.lowPassTarget(), c.expectedLpf) << c.hpf << " " << c.lpf << " " << c.lpfFirst;
        EXPECT_EQ (probe.highPassOff(), c.expectedHpf == 25.0f);
        EXPECT_EQ (probe.lowPassOff(), c.expectedLpf == 16000.0f);

        // ...the parameters, as the host reads them, keep the written values until the correction
        // reaches them from the message thread...
        EXPECT_EQ (parameterValue (processor, "HPF"), c.hpf);
        EXPECT_EQ (parameterValue (processor, "LPF"), c.lpf);

        // ...and a state saved meanwhile (here, on the message thread) delivers it first, so the
        // host hears the correction and the state holds what the host then reads.
        EXPECT_EQ (savedValue (processor, "HPF"), c.expectedHpf);
        EXPECT_EQ (savedValue (processor, "LPF"), c.expectedLpf);
        processor.applyCornerCorrections();
        EXPECT_EQ (parameterValue (processor, "HPF"), c.expectedHpf);
        EXPECT_EQ (parameterValue (processor, "LPF"), c.expectedLpf);
        EXPECT_EQ (savedValue (processor, "HPF"), c.expectedHpf);
        EXPECT_EQ (savedValue (processor, "LPF"), c.expectedLpf);

        auto* moved = processor.mParameters.getParameter (c.lpfFirst ? "HPF" : "LPF");
        EXPECT_EQ (host.heard[moved->getParameterIndex()], moved->getValue());
        EXPECT_EQ (*processor.mParameters.getRawParameterValue ("HPF"), c.expectedHpf);
        EXPECT_EQ (*processor.mParameters.getRawParameterValue ("LPF"), c.expectedLpf);
        processor.removeListener (&host);

        // Restored from a saved state, over corners that would reject the saved ones.
        LumoraAudioProcessor restored;
        LumoraAudioProcessorProbe restoredProbe { restored };
        setPlain (restored, "LPF", 50.0f);
        setPlain (restored, "HPF", 25.0f);
        const auto block = stateWith (c.hpf, c.lpf);
        restored.setStateInformation (block.getData(), (int) block.getSize());

        // A saved pair that breaks the rule plays put right by the corner restored second (the
        // LPF), or by the HPF where the LPF cannot go higher; the parameters keep what was saved,
        // as the host saw it, and no correction follows.
        const float restoredLpf = CornerRule::allowedLowPass (c.lpf, c.hpf);
        const float restoredHpf = CornerRule::allowedHighPass (c.hpf, restoredLpf);
        EXPECT_EQ (restoredProbe.highPassTarget(), restoredHpf);
        EXPECT_EQ (restoredProbe.lowPassTarget(), restoredLpf);
        restored.applyCornerCorrections();

        for (const auto& [id, value] : { std::pair { "HPF", c.hpf }, std::pair { "LPF", c.lpf } })
        {
            EXPECT_EQ (parameterValue (restored, id), value) << id;
            EXPECT_EQ (savedValue (restored, id), value) << id;
        }
    }
}

TEST (ParameterChange, AutomationThatKeepsWritingARejectedValueIsCorrectedOnceNotFought)
{
    LumoraAudioProcessor processor;
    LumoraAudioProcessorProbe probe { processor };
    HostView host;
    setPlain (processor, "LPF", 1000.0f);
    processor.addListener (&host);
    const int hpfIndex = processor.mParameters.getParameter ("HPF")->getParameterIndex();

    setPlain (processor, "HPF", 800.0f);
    processor.applyCornerCorrections();
    EXPECT_EQ (parameterValue (processor, "HPF"), 500.0f);
    host.heard.clear();

    for (int block = 0; block < 10; ++block)
    {
        setPlain (processor, "HPF", 800.0f);
        processor.applyCornerCorrections();
    }

    EXPECT_EQ (host.heard[hpfIndex], processor.mParameters.getParameter ("HPF")->convertTo0to1 (800.0f));
    EXPECT_EQ (probe.highPassTarget(), 500.0f);

    // A different value starts afresh.
    setPlain (processor, "HPF", 300.0f);
    setPlain (processor, "HPF", 800.0f);
    processor.applyCornerCorrections();
    EXPECT_EQ (parameterValue (processor, "HPF"), 500.0f);
    processor.removeListener (&host);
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
