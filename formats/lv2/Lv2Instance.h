#pragma once

#include "Lv2Ports.h"
#include "Processor.h"

/** One instance of the LV2: Lumora's processor behind the ports. The host owns the values: each
    run reads the host's inputs and hands any that changed to the processor, and a message-thread
    timer brings the processor's parameters (which the editor shows) to the same values. Nothing
    is kept on the plug-in's side that could disagree with what the host shows and saves. */
class Lv2Instance : private juce::Timer
{
public:
    /** The host's thread, not real-time: the processor is built and prepared here. */
    Lv2Instance (double sampleRate, int nominalBlockLength);
    ~Lv2Instance() override;

    void connect (uint32_t port, void* data) noexcept;

    /** A new stream starts, not real-time: the processor is prepared afresh at the values the
        host's inputs hold now, so a restored session plays them from its first sample with no
        ramp or fade. A value the host sets only later is taken up by run, as any change is. */
    void activate();

    /** Real-time: any number of samples, 1 or more than the host announced. Allocates nothing,
        takes no lock, waits for nothing. */
    void run (uint32_t numSamples) noexcept;

    LumoraAudioProcessor& getProcessor() noexcept   { return *processor; }

    /** The port value the host holds for host input i (see Lv2Ports), as last seen. */
    float hostValue (uint32_t i) const noexcept     { return hostValues[i].load(); }

    /** The UI's thread: a value the host sent the UI for host input i (an LV2 port event). */
    void hostValueArrived (uint32_t i, float portValue) noexcept;

private:
    void timerCallback() override;
    void takeChangedHostInputs() noexcept;
    float plainValueFor (uint32_t i, float portValue) const noexcept;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<LumoraAudioProcessor> processor;

    std::array<juce::NormalisableRange<float>, Lv2Ports::numHostInputs> ranges;
    std::array<const float*, Lv2Ports::numHostInputs> hostInputs {};
    std::array<float, Lv2Ports::numHostInputs> applied {};          // audio thread: last port value handed on
    std::array<std::atomic<float>, Lv2Ports::numHostInputs> hostValues;
    std::array<float, Lv2Ports::numHostInputs> synced {};           // message thread: last port value set on the parameter
    float* latencyPort = nullptr;
    const float* inputs[2] {};
    float* outputs[2] {};

    double sampleRate;
    int blockLength;
    juce::MidiBuffer noMidi;
};
