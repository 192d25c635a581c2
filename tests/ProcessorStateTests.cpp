/*
 * Exercises the processor's fixed answers, its parameter listening, saving and restoring its
 * state, and stopping its meter thread. The helpers read plain parameter values from
 * `mParameters`, snapshot all five, capture what `getStateInformation` writes, and stream a
 * hand-built ValueTree so a test can feed crafted blocks to `setStateInformation`. The state tests
 * pin the saved format and check that a restore replays every parameter. They also check that
 * broken or hostile blocks leave the values alone, that fuzzed blocks keep every value finite and
 * in range, and how the two filter corners are restored under the octave rule.
 */
#include <gtest/gtest.h>

#include "TestSignals.h"

using testing_signals::setPlain;

namespace
{
    // Same ids, in the same order, as `getListenedParameterIDs` is expected to return; `snapshot`
    // and the per-parameter loops walk this list.
    const char* const parameterIds[] = { "HPF", "LPF", "MIX", "OUTPUT", "BYPASS" };

    // Records every parameterChanged call while still doing the real work.
    struct RecordingProcessor : LumoraAudioProcessor
    {
        // Forwards to the base after recording, so the processor still reacts and a restore test
        // sees both the calls and their effects.
        void parameterChanged (const juce::String& id, float value) override
        {
            calls.add (id);
            LumoraAudioProcessor::parameterChanged (id, value);
        }

        juce::StringArray calls;
    };

    // Reads the raw atomic in plain units (Hz, percent and so on), not the 0 to 1 value the host
    // sees through `getValue`.
    float plain (LumoraAudioProcessor& processor, const char* id)
    {
        return processor.mParameters.getRawParameterValue (id)->load();
    }

    // Keyed by id in a `std::map`, so two snapshots compare equal only when every parameter
    // matches, whatever order they were filled in.
    std::map<juce::String, float> snapshot (LumoraAudioProcessor& processor)
    {
        std::map<juce::String, float> values;

        for (auto* id : parameterIds)
            values[id] = plain (processor, id);

        return values;
    }

    juce::MemoryBlock stateOf (LumoraAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Writes the tree in the same stream format that `ValueTree::readFromData` parses. The `false`
    // flag makes the stream overwrite the block instead of appending, and `flush` sizes the block
    // to the bytes written before it is copied out.
    juce::MemoryBlock streamed (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream (block, false);
        tree.writeToStream (stream);
        stream.flush();
        return block;
    }
}

TEST (ProcessorShell, GivesTheFixedAnswers)
{
    LumoraAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Lumora");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Out-of-range index 7 must give the same empty name as the only program, index 0.
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (7), "");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), processor.mParameters.getParameter ("BYPASS"));
    EXPECT_EQ (processor.getListenedParameterIDs(), juce::StringArray ({ "HPF", "LPF", "MIX", "OUTPUT", "BYPASS" }));

    // Stereo in, stereo out, nothing else.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    // Mono in with stereo out is refused, as is 5.1 on both sides; only stereo to stereo passes.
    EXPECT_FALSE (processor.checkBusesLayoutSupported ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
    EXPECT_FALSE (processor.checkBusesLayoutSupported ({ { juce::AudioChannelSet::create5point1() }, { juce::AudioChannelSet::create5point1() } }));
}

TEST (ProcessorShell, HearsEveryOneOfItsParameters)
{
    RecordingProcessor processor;

    setPlain (processor, "HPF", 40.0f);
    setPlain (processor, "LPF", 12000.0f);
    setPlain (processor, "MIX", 30.0f);
    setPlain (processor, "OUTPUT", 1.0f);
    setPlain (processor, "BYPASS", 1.0f);
    setPlain (processor, "BYPASS", 1.0f);   // unchanged: nobody is told

    // BYPASS appears once even though it was set twice, and the calls arrive in the order the
    // values were set.
    EXPECT_EQ (processor.calls, juce::StringArray ({ "HPF", "LPF", "MIX", "OUTPUT", "BYPASS" }));
}

TEST (ProcessorState, IsTheParameterTreeInTheFrameworkStreamFormat)
{
    LumoraAudioProcessor processor;
    setPlain (processor, "MIX", 42.0f);

    const auto block = stateOf (processor);
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());

    ASSERT_TRUE (tree.hasType ("Parameters"));
    // Exactly one child per parameter and no properties on the root, so the block holds nothing
    // but the parameters.
    ASSERT_EQ (tree.getNumChildren(), 5);
    EXPECT_EQ (tree.getNumProperties(), 0);

    for (const auto& child : tree)
    {
        EXPECT_TRUE (child.hasType ("PARAM"));
        EXPECT_EQ (child.getNumProperties(), 2);
        const auto id = child["id"].toString();
        // Each saved value must equal the live plain value; `<< id` names the parameter on
        // failure.
        EXPECT_EQ ((float) child["value"], plain (processor, id.toRawUTF8())) << id;
    }

    EXPECT_EQ ((float) tree.getChildWithProperty ("id", "MIX")["value"], 42.0f);
}

TEST (ProcessorState, SavingReplacesWhateverTheBlockHeld)
{
    LumoraAudioProcessor processor;
    const auto fresh = stateOf (processor);

    // A 4096-byte block filled with 0xab: the save must replace both its bytes and its size, not
    // append to them or leave a tail, to equal the fresh save.
    juce::MemoryBlock block (4096, true);
    block.fillWith (0xab);
    processor.getStateInformation (block);

    EXPECT_EQ (block, fresh);
}

TEST (ProcessorState, RestoreBringsEveryParameterBackAndReplaysIt)
{
    RecordingProcessor processor;
    setPlain (processor, "HPF", 120.0f);
    setPlain (processor, "LPF", 9000.0f);
    setPlain (processor, "MIX", -35.0f);
    setPlain (processor, "OUTPUT", 2.5f);
    setPlain (processor, "BYPASS", 1.0f);
    const auto saved = snapshot (processor);
    const auto block = stateOf (processor);

    setPlain (processor, "LPF", 14000.0f);
    setPlain (processor, "HPF", 300.0f);
    setPlain (processor, "MIX", 80.0f);
    setPlain (processor, "OUTPUT", -7.0f);
    setPlain (processor, "BYPASS", 0.0f);
    // Cleared after the second round of changes so that only the restore's notifications are
    // counted below.
    processor.calls.clear();

    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (snapshot (processor), saved);

    // Every id must be replayed through `parameterChanged`, including ones whose restored value
    // could match a default.
    for (auto* id : parameterIds)
        EXPECT_TRUE (processor.calls.contains (id)) << id;

    // The parameter objects the host reads agree with the state.
    auto* mix = processor.mParameters.getParameter ("MIX");
    // Checks the host-facing normalised value too, so the restore cannot update the raw atomic
    // alone.
    EXPECT_EQ (mix->convertFrom0to1 (mix->getValue()), -35.0f);
}

TEST (ProcessorState, ForeignRootWithKnownChildrenStillSetsThem)
{
    LumoraAudioProcessor processor;

    juce::ValueTree foreign ("SomethingElse");
    foreign.appendChild (juce::ValueTree ("PARAM", { { "id", "MIX" }, { "value", 25.0 } }), nullptr);
    foreign.appendChild (juce::ValueTree ("PARAM", { { "id", "NOT_OURS" }, { "value", 3.0 } }), nullptr);
    const auto block = streamed (foreign);

    // The root type is not "Parameters", yet the known MIX child still applies and the unknown
    // NOT_OURS child is skipped.
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (plain (processor, "MIX"), 25.0f);
    // OUTPUT is absent from the tree and keeps its value, 0 here.
    EXPECT_EQ (plain (processor, "OUTPUT"), 0.0f);
}

TEST (ProcessorState, EmptyTruncatedOrDamagedBlocksChangeNothing)
{
    LumoraAudioProcessor processor;
    setPlain (processor, "MIX", 60.0f);
    setPlain (processor, "OUTPUT", -3.0f);
    const auto before = snapshot (processor);
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const char*> (block.getData());

    // Null data, zero length and a negative length must all be refused before anything is read.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (bytes, 0);
    processor.setStateInformation (bytes, -5);

    // Every truncation of a valid save, from 1 byte to one short of full length.
    for (size_t length = 1; length < block.getSize(); ++length)
        processor.setStateInformation (bytes, (int) length);

    // Counts that promise far more than the block holds: the framework's reader would loop for
    // billions of entries or reserve gigabytes on these.
    const unsigned char hugeProperties[] = { 'P', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    const unsigned char hugeChildren[] = { 'P', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f, 'Q', 0 };
    processor.setStateInformation (hugeProperties, sizeof (hugeProperties));
    processor.setStateInformation (hugeChildren, sizeof (hugeChildren));

    // A value that reads as not-a-number.
    juce::ValueTree nanState ("Parameters");
    // Not-a-number, given once as a double and once as the string "nan", must both be refused
    // rather than stored.
    nanState.appendChild (juce::ValueTree ("PARAM", { { "id", "MIX" }, { "value", std::nan ("") } }), nullptr);
    nanState.appendChild (juce::ValueTree ("PARAM", { { "id", "OUTPUT" }, { "value", "nan" } }), nullptr);
    const auto nanBlock = streamed (nanState);
    processor.setStateInformation (nanBlock.getData(), (int) nanBlock.getSize());

    // One comparison after all the bad inputs: none of them may have moved any parameter.
    EXPECT_EQ (snapshot (processor), before);
}

TEST (ProcessorState, SurvivesThousandsOfMutatedAndRandomBlocks)
{
    LumoraAudioProcessor processor;
    setPlain (processor, "HPF", 80.0f);
    setPlain (processor, "MIX", 20.0f);
    const auto valid = stateOf (processor);
    // A fixed seed makes every round reproducible from the round number in a failure message.
    juce::Random random (0x5eed);

    for (int round = 0; round < 4000; ++round)
    {
        juce::MemoryBlock block;

        // One round in four is pure noise of 0 to 299 bytes; the other three start from the valid
        // save.
        if (round % 4 == 3)
        {
            block.setSize ((size_t) random.nextInt (300));
            random.fillBitsRandomly (block.getData(), block.getSize());
        }
        else
        {
            block = valid;
            auto* bytes = static_cast<juce::uint8*> (block.getData());

            // Overwrites 1 to 4 random bytes; positions may repeat.
            for (int flips = 1 + random.nextInt (4); --flips >= 0;)
                bytes[random.nextInt ((int) block.getSize())] = (juce::uint8) random.nextInt (256);

            // In rounds where `round % 4 == 1` the mutated block is also cut to a random length
            // from 0 to one short of full.
            if (round % 4 == 1)
                block.setSize ((size_t) random.nextInt ((int) block.getSize()));
        }

        processor.setStateInformation (block.getData(), (int) block.getSize());

        for (auto* id : parameterIds)
        {
            auto* p = processor.mParameters.getParameter (id);
            const float value = plain (processor, id);
            const auto& range = p->getNormalisableRange();
            // `ASSERT` stops at the first bad round, so its round number identifies the block that
            // broke the range.
            ASSERT_TRUE (std::isfinite (value)) << id << " round " << round;
            ASSERT_GE (value, range.start) << id << " round " << round;
            ASSERT_LE (value, range.end) << id << " round " << round;
        }
    }

    // Still fully working afterwards.
    processor.setStateInformation (valid.getData(), (int) valid.getSize());
    // A valid block still restores after 4000 bad ones, so no bad input left the restore path
    // stuck.
    EXPECT_EQ (plain (processor, "MIX"), 20.0f);
}

TEST (ProcessorLifetime, DestructionJoinsTheMeterThreadPromptly)
{
    {
        // Never prepared: the thread never started.
        auto start = juce::Time::getMillisecondCounterHiRes();
        { LumoraAudioProcessor processor; }
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
    }

    auto processor = std::make_unique<LumoraAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    // Preparing is what starts `correlationThread`, so this half times a join of a running thread.
    ASSERT_TRUE (processor->correlationThread.isThreadRunning());

    // Generous bound: the thread wakes from its 40 ms wait as soon as it is asked to stop.
    auto start = juce::Time::getMillisecondCounterHiRes();
    // Destroying the processor inside the timed span measures the join of the meter thread.
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
}

TEST (ProcessorState, RestoresASavedPairOfCornersWhateverTheCornersHoldBefore)
{
    LumoraAudioProcessor processor;
    setPlain (processor, "LPF", 4000.0f);
    setPlain (processor, "HPF", 90.0f);
    const auto block = stateOf (processor);

    // Corners far from the saved ones, both ways round: the saved pair must still come back.
    const std::pair<float, float> before[] = { { 25.0f, 50.0f }, { 7000.0f, 16000.0f }, { 25.0f, 16000.0f } };

    for (const auto& [hpf, lpf] : before)
    {
        // HPF goes to 25 before LPF is set and is then raised to its target, so each starting pair
        // is reached from the lowest HPF.
        setPlain (processor, "HPF", 25.0f);
        setPlain (processor, "LPF", lpf);
        setPlain (processor, "HPF", hpf);

        // The same saved block (HPF 90, LPF 4000) is restored from each starting pair.
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (plain (processor, "HPF"), 90.0f) << hpf << " " << lpf;
        EXPECT_EQ (plain (processor, "LPF"), 4000.0f) << hpf << " " << lpf;
    }

    // A saved pair that breaks the octave rule plays corrected by the corner restored second,
    // and comes back to the host as it was saved.
    setPlain (processor, "LPF", 16000.0f);
    juce::ValueTree tooClose ("Parameters");
    tooClose.appendChild (juce::ValueTree ("PARAM", { { "id", "HPF" }, { "value", 3000.0 } }), nullptr);
    tooClose.appendChild (juce::ValueTree ("PARAM", { { "id", "LPF" }, { "value", 4000.0 } }), nullptr);
    const auto tooCloseBlock = streamed (tooClose);
    processor.setStateInformation (tooCloseBlock.getData(), (int) tooCloseBlock.getSize());
    // Called here so the corrected corner can be read through the probe.
    processor.applyCornerCorrections();

    LumoraAudioProcessorProbe probe { processor };
    auto* lpf = processor.mParameters.getParameter ("LPF");
    EXPECT_EQ (plain (processor, "HPF"), 3000.0f);
    EXPECT_EQ (lpf->convertFrom0to1 (lpf->getValue()), 4000.0f);
    // HPF 3000 and LPF 4000 are less than an octave apart, so LPF, restored second, plays at 3000
    // × 2 = 6000 while the host still reads 4000.
    EXPECT_EQ (probe.lowPassTarget(), 6000.0f);
}

TEST (ProcessorState, ValuesReadRightAfterSavingAreWhatARestoreGivesBackForAnySeed)
{
    // A validator's round trip: random values set as a host sets them, saved, read back, replaced
    // by other random values, restored. Random corners often break the octave rule: the state
    // holds the values as the host reads them, and a restore gives those back.
    LumoraAudioProcessor processor;
    // Reads values through the normalised `getValue`, as a host would, rather than the raw
    // atomics.
    auto plainValues = [&]
    {
        std::vector<float> values;

        for (auto* id : parameterIds)
        {
            auto* parameter = processor.mParameters.getParameter (id);
            values.push_back (parameter->convertFrom0to1 (parameter->getValue()));
        }

        return values;
    };

    for (int seed = 0; seed < 500; ++seed)
    {
        // Each round seeds its own generator, so a failing seed can be rerun alone.
        juce::Random random (seed);
        auto setRandomValues = [&]
        {
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());
        };

        setRandomValues();
        const auto block = stateOf (processor);
        const auto read = plainValues();

        setRandomValues();
        processor.setStateInformation (block.getData(), (int) block.getSize());
        // The restore must give back the values read right after saving, even where random corners
        // broke the octave rule.
        ASSERT_EQ (plainValues(), read) << "seed " << seed;
    }
}
