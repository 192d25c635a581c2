#include "Processor.h"

#include "Editor.h"
#include "ParameterTable.h"

namespace
{
    // Gains ramp, switches fade and corners glide over 50 ms.
    constexpr double transitionSeconds = 0.05;

    int transitionSamples (double sampleRate) noexcept
    {
        return static_cast<int> (std::floor (transitionSeconds * sampleRate));
    }
}

LumoraAudioProcessor::LumoraAudioProcessor()
    : talven::MyAudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                                createParameterLayout())
{
    for (size_t i = 0; i < ParameterTable::all.size(); ++i)
    {
        idsInTableOrder[i] = ParameterTable::all[i]->id;
        parametersInTableOrder[i] = mParameters.getParameter (idsInTableOrder[i]);
        jassert (parametersInTableOrder[i] != nullptr);
    }

    listenToParameters();

    // Corrections of the octave rule reach the host from the message thread.
    startTimer (20);
}

namespace
{
    size_t tableIndexOf (const ParameterTable::Definition& d) noexcept
    {
        for (size_t i = 0; i < ParameterTable::all.size(); ++i)
            if (ParameterTable::all[i] == &d)
                return i;

        jassertfalse;   // a definition from outside the table
        return 0;
    }
}

juce::RangedAudioParameter& LumoraAudioProcessor::parameterFor (const ParameterTable::Definition& d) const noexcept
{
    return *parametersInTableOrder[tableIndexOf (d)];
}

float LumoraAudioProcessor::getPlainValue (const ParameterTable::Definition& d) const noexcept
{
    const auto& parameter = parameterFor (d);
    return parameter.convertFrom0to1 (parameter.getValue());
}

void LumoraAudioProcessor::setPlainValue (const ParameterTable::Definition& d, float plainValue)
{
    auto& parameter = parameterFor (d);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

void LumoraAudioProcessor::playPlainValueNow (const ParameterTable::Definition& d, float plainValue) noexcept
{
    // The change handling turns the value into the chain's targets at once, as it does when the
    // parameter changes; the ids were made ahead, so nothing allocates here.
    parameterChanged (idsInTableOrder[tableIndexOf (d)], plainValue);
}

// The correlation thread is the first member, so it is stopped and joined last of all members.
LumoraAudioProcessor::~LumoraAudioProcessor()
{
    stopTimer();
}

bool LumoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The chain reads and writes exactly two channels.
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

double LumoraAudioProcessor::getTailLengthSeconds() const  { return 0.0; }
bool LumoraAudioProcessor::hasEditor() const                { return true; }
void LumoraAudioProcessor::releaseResources()               {}

juce::AudioProcessorEditor* LumoraAudioProcessor::createEditor()
{
    return new LumoraAudioProcessorEditor (*this);
}

juce::AudioProcessorParameter* LumoraAudioProcessor::getBypassParameter() const
{
    return mParameters.getParameter (ParameterTable::bypass.id);
}

//==============================================================================
void LumoraAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);
    const int fadeLength = transitionSamples (sampleRate);

    centreSource->prepare (sampleRate, maxBlock);
    const int latency = centreSource->getLatencySamples();
    setLatencySamples (latency);

    dryDelay.prepare (2, latency, maxBlock);

    // Filter corners step every J samples, M steps per glide: about 0.1 ms and 50 ms.
    const auto stepSamples = std::max<juce::int64> (1, static_cast<juce::int64> (0.0001 * sampleRate));
    const auto stepCount = juce::jmax (1, static_cast<int> ((transitionSeconds * sampleRate) / static_cast<double> (stepSamples)));
    highPass.prepare (sampleRate, stepSamples, stepCount);
    lowPass.prepare (sampleRate, stepSamples, stepCount);

    wetGain.reset (fadeLength);
    dryGain.reset (fadeLength);
    outputGain.reset (fadeLength);
    wetGain.setCurrentAndTargetValue (wetTarget.load());
    dryGain.setCurrentAndTargetValue (dryTarget.load());
    outputGain.setCurrentAndTargetValue (outputTarget.load());

    bypass.prepare (fadeLength, 2, maxBlock, latency);
    highPassBypass.prepare (fadeLength, 2, maxBlock, 0);
    lowPassBypass.prepare (fadeLength, 2, maxBlock, 0);

    wetBuffer.setSize (1, maxBlock);
    highPassOutput.setSize (1, maxBlock);
    dryBuffer.setSize (2, maxBlock);

    correlationThread.setFifoSize (Correlation::windowLength (sampleRate) + 1);   // a slot always stays free
    correlationThread.startThread();
}

void LumoraAudioProcessor::reset()
{
    // A new stream: exactly what a fresh preparation at the present settings plays.
    dryDelay.reset();
    resetOnUnbypass();
    highPass.restartStream();
    lowPass.restartStream();
}

void LumoraAudioProcessor::resetOnUnbypass()
{
    centreSource->reset();
    highPass.reset();
    lowPass.reset();
    wetGain.setCurrentAndTargetValue (wetTarget.load());
    dryGain.setCurrentAndTargetValue (dryTarget.load());
    outputGain.setCurrentAndTargetValue (outputTarget.load());
}

void LumoraAudioProcessor::takeUpGainTargets() noexcept
{
    // An unchanged target starts nothing; a new one ramps from where the gain is.
    wetGain.setTargetValue (wetTarget.load());
    dryGain.setTargetValue (dryTarget.load());
    outputGain.setTargetValue (outputTarget.load());
}

void LumoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void LumoraAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A host that bypasses the node itself still gets the latency it was told of, and the same
    // click-free fades as our own BYPASS gives.
    process (buffer, true);
}

void LumoraAudioProcessor::replaceCentreSource (std::unique_ptr<talven::StereoToMonoStage> source)
{
    replacementCentre = std::move (source);
    centreSource = replacementCentre != nullptr ? replacementCentre.get() : &centerExtractor;
}

void LumoraAudioProcessor::processBlockWithCentre (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& centre)
{
    process (buffer, false, &centre);
}

void LumoraAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool hostBypassed, juce::AudioBuffer<float>* centre)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();

    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    if (! dryDelay.isPrepared() || buffer.getNumChannels() < 2)
        return;   // not prepared, or not the stereo pair the chain is built for

    // Some hosts send blocks longer than they prepared for: such a block goes through in pieces
    // of the prepared length, exactly as if the host had sent those.
    const int pieceLength = wetBuffer.getNumSamples();

    for (int offset = 0; offset < numSamples; offset += pieceLength)
    {
        const int length = juce::jmin (pieceLength, numSamples - offset);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, length);

        if (centre == nullptr)
        {
            processPiece (piece, hostBypassed, nullptr);
        }
        else
        {
            juce::AudioBuffer<float> centrePiece (centre->getArrayOfWritePointers(), 2, offset, length);
            processPiece (piece, hostBypassed, &centrePiece);
        }
    }
}

void LumoraAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, bool hostBypassed, juce::AudioBuffer<float>* centre)
{
    const int numSamples = buffer.getNumSamples();

    takeUpGainTargets();
    bypass.holdBypassed (hostBypassed);

    if (centre != nullptr)
        centre->clear();

    // The undelayed input, with a NaN or infinity as silence (one bad sample on a bus must not
    // silence a session): what the extractor hears and what the dry path delays.
    juce::AudioBuffer<float> input (dryBuffer.getArrayOfWritePointers(), 2, numSamples);
    talven::copyFinite (input, buffer, numSamples);

    dryDelay.process (input, buffer, numSamples);   // from here, buffer holds the delayed dry signal

    if (bypass.processIn (buffer, [this] { resetOnUnbypass(); }))
    {
        centreSource->pushSamples (input, numSamples);
        centreSource->pullSamples (wetBuffer, numSamples);

        // The switches see exactly the block's samples, so their fades last their set length.
        juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), 1, numSamples);

        filterCentre (wet);
        mixOut (buffer, wet, centre);
    }

    // Whatever the bypass state, the meter shows what leaves the plug-in.
    correlationThread.pushSamples (buffer.getReadPointer (0), buffer.getReadPointer (1), numSamples);
}

void LumoraAudioProcessor::filterCentre (juce::AudioBuffer<float>& wet)
{
    const int numSamples = wet.getNumSamples();
    const bool highPassRuns = highPassBypass.processIn (wet, [this] { highPass.reset(); });

    if (highPassRuns && highPassBypass.isSteadyIn() && lowPassBypass.expectsSteadyIn())
    {
        // Both sections steadily in: one loop for the two. The low-pass switch still sees
        // what enters the low-pass, in case a request has just arrived.
        juce::AudioBuffer<float> afterHighPass (highPassOutput.getArrayOfWritePointers(), 1, numSamples);
        FirstOrderFilter::processCascade (highPass, lowPass, wet.getWritePointer (0), afterHighPass.getWritePointer (0), numSamples);

        if (lowPassBypass.processIn (afterHighPass, [this] { lowPass.reset(); }))
            lowPassBypass.processOut (wet);
        else
            wet.copyFrom (0, 0, afterHighPass, 0, 0, numSamples);
    }
    else
    {
        // A section switched out still counts the samples, so both keep pairing the same ones.
        if (highPassRuns)
        {
            highPass.process (wet.getWritePointer (0), numSamples);
            highPassBypass.processOut (wet);
        }
        else
        {
            highPass.skip (numSamples);
        }

        if (lowPassBypass.processIn (wet, [this] { lowPass.reset(); }))
        {
            lowPass.process (wet.getWritePointer (0), numSamples);
            lowPassBypass.processOut (wet);
        }
        else
        {
            lowPass.skip (numSamples);
        }
    }
}

void LumoraAudioProcessor::mixOut (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& wet, juce::AudioBuffer<float>* centre)
{
    const int numSamples = buffer.getNumSamples();

    // Finite input can still overflow on the way (a full-scale 1e38 through the transform):
    // nothing non-finite leaves. While no gain ramps, one pass does what the separate gain
    // passes do, rounded alike.
    if (centre == nullptr && bypass.isSteadyIn()
        && ! wetGain.isSmoothing() && ! dryGain.isSmoothing() && ! outputGain.isSmoothing())
    {
        for (int c = 0; c < 2; ++c)
            talven::vector::mixInto (buffer.getWritePointer (c), wet.getReadPointer (0), dryGain.getTargetValue(),
                                     wetGain.getTargetValue(), outputGain.getTargetValue(), numSamples);
    }
    else
    {
        applyRampingGains (buffer, wet, centre);
        bypass.processOut (buffer);
        talven::silenceNonFinite (buffer, numSamples);
    }
}

void LumoraAudioProcessor::applyRampingGains (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& wet,
                                              juce::AudioBuffer<float>* centre)
{
    const int numSamples = buffer.getNumSamples();

    wetGain.applyGain (wet, numSamples);
    dryGain.applyGain (buffer, numSamples);

    buffer.addFrom (0, 0, wet, 0, 0, numSamples);
    buffer.addFrom (1, 0, wet, 0, 0, numSamples);

    if (centre != nullptr)
    {
        // At MIX −100 the wet gain is exactly the negative of its value at +100.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::negate (centre->getWritePointer (c), wet.getReadPointer (0), numSamples);

        // One output ramp over all four channels, so both stems get the same gains.
        float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1),
                              centre->getWritePointer (0), centre->getWritePointer (1) };
        juce::AudioBuffer<float> both (channels, 4, numSamples);
        outputGain.applyGain (both, numSamples);
        talven::silenceNonFinite (*centre, numSamples);
    }
    else
    {
        outputGain.applyGain (buffer, numSamples);
    }
}
