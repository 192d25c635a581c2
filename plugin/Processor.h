#pragma once

#include <talven_utils/talven_utils.h>

#include "CenterExtractor.h"
#include "CorrelationMeterThread.h"
#include "FirstOrderFilter.h"

/** Lumora's processor: the centre of the stereo input, band-limited, blended into the
    latency-matched dry signal by MIX, scaled by OUTPUT, behind a click-free BYPASS. */
class LumoraAudioProcessor : public talven::MyAudioProcessor
{
public:
    LumoraAudioProcessor();
    ~LumoraAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    juce::StringArray getListenedParameterIDs() const override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The five parameters, in host order. Reads no member: it runs before the processor exists. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Restart of the effect when it is switched back in: fresh spectral path, filters at their
        targets with no memory, gains at their targets. */
    void resetOnUnbypass();

    /** Public for the editor's meter, which reads its published correlation. */
    CorrelationMeterThread correlationThread;

private:
    friend struct LumoraAudioProcessorProbe;   // tests look at the processing state

    using Gain = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void takeUpGainTargets() noexcept;

    CenterExtractor centerExtractor;
    talven::FixedDelay dryDelay;
    FirstOrderFilter highPass { FirstOrderFilter::Mode::highPass };
    FirstOrderFilter lowPass { FirstOrderFilter::Mode::lowPass };
    Gain wetGain, dryGain, outputGain;
    talven::BypassProcessor<float> bypass, highPassBypass, lowPassBypass;
    juce::AudioBuffer<float> wetBuffer { 1, 0 };
    juce::AudioBuffer<float> dryBuffer { 2, 0 };

    // Gain targets as parameterChanged leaves them on any thread; the audio thread takes them
    // up at the start of its next block.
    std::atomic<float> wetTarget { 0.0f }, dryTarget { 1.0f }, outputTarget { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraAudioProcessor)
};
