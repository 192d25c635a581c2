#pragma once

#include <talven_utils/talven_utils.h>

#include "CenterExtractor.h"
#include "CorrelationMeterThread.h"
#include "FirstOrderFilter.h"
#include "ParameterTable.h"

#include <array>
#include <mutex>

/** Lumora's processor: the centre of the stereo input, band-limited, blended into the
    latency-matched dry signal by MIX, scaled by OUTPUT, behind a click-free BYPASS. */
class LumoraAudioProcessor : public talven::MyAudioProcessor,
                             private juce::Timer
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

    /** Offline stems in one pass of the chain: buffer becomes the centre-removed version and
        centre the centre alone, each exactly as processBlock gives it at MIX −100 and +100 with
        the same filters and output gain. Needs MIX at −100 and BYPASS off; centre has two
        channels and at least the buffer's length. */
    void processBlockWithCentre (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& centre);

    /** Offline tools, before prepareToPlay: the centre comes from source (a frame hook, or a blend
        of them) instead of the per-bin rule. The chain after it stays as it is, and the processor's
        latency is the source's. */
    void replaceCentreSource (std::unique_ptr<talven::StereoToMonoStage> source);

    /** The wet gain at MIX +100: the chain hands on the centre source's output times this. */
    static float wetGainAtFullMix() noexcept;

    double getTailLengthSeconds() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    // The controls: every door (the editor aside, which binds to the parameter state itself: the
    // LV2, the application, lumora-live, the renderer) sets, reads and follows the parameters
    // through these, by the table's definitions and in plain values.

    /** The parameter a definition describes; it lives as long as the processor. Any thread. */
    juce::RangedAudioParameter& parameterFor (const ParameterTable::Definition& d) const noexcept;

    /** The plain value the parameter holds. Any thread (an atomic read). */
    float getPlainValue (const ParameterTable::Definition& d) const noexcept;

    /** Sets the parameter as a host or a control does: the host, the editor and every listener
        hear of it. Message thread. */
    void setPlainValue (const ParameterTable::Definition& d, float plainValue);

    /** Plays a value a host delivers with the audio (an LV2 control port) from this block on,
        before the parameter itself takes it on the message thread (setPlainValue). Audio
        thread: allocates, locks and waits for nothing. */
    void playPlainValueNow (const ParameterTable::Definition& d, float plainValue) noexcept;

    /** The history the editor's changes are undone from. Message thread. */
    juce::UndoManager& getUndoManager() noexcept    { return mUndoManager; }

    juce::StringArray getListenedParameterIDs() const override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The five parameters, in host order. Reads no member: it runs before the processor exists. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Message thread: tells the host, the editor and the parameter state of every corner the
        octave rule moved since the last call (the filters already play the allowed values).
        Runs on a timer; tests and tools without a message loop may call it directly. While a
        state is being read or restored on another thread, it leaves them for the next call. */
    void applyCornerCorrections();

    /** Waits for a correction on its way to the host, then restores as the base class does. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Restart of the effect when it is switched back in: fresh spectral path, filters at their
        targets with no memory, gains at their targets. */
    void resetOnUnbypass();

    /** Public for the editor's meter, which reads its published correlation. */
    CorrelationMeterThread correlationThread;

private:
    friend struct LumoraAudioProcessorProbe;   // tests look at the processing state

    using Gain = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** A corner value the octave rule moved, waiting to be written back to its parameter. */
    struct CornerCorrection
    {
        std::atomic<float> rejected { std::numeric_limits<float>::quiet_NaN() };
        std::atomic<bool> pending { false };
    };

    void setCorner (FirstOrderFilter& filter, talven::BypassProcessor<float>& filterSwitch,
                    CornerCorrection& correction, float value, float allowed, float offValue) noexcept;

    /** applyCornerCorrections with the gate held. */
    void deliverCornerCorrections();

    /** Held for the time a state is read or restored, at most a bounded wait for the gate. */
    [[nodiscard]] std::unique_lock<std::recursive_mutex> closeCorrectionGate();

    juce::ValueTree stateToSave() override;
    void stateRestored() override;
    void timerCallback() override;

    void takeUpGainTargets() noexcept;

    /** Every entry point: hostBypassed holds the click-free bypass on; centre, when given, also
        receives the centre (see processBlockWithCentre). */
    void process (juce::AudioBuffer<float>& buffer, bool hostBypassed, juce::AudioBuffer<float>* centre = nullptr);

    /** The gains, one sample at a time while any of them ramps (and for the centre tap). */
    void applyRampingGains (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& wet, juce::AudioBuffer<float>* centre);

    /** One piece of at most the prepared block length. */
    void processPiece (juce::AudioBuffer<float>& buffer, bool hostBypassed, juce::AudioBuffer<float>* centre);

    /** The piece's centre through the high- and low-pass, as their switches say. */
    void filterCentre (juce::AudioBuffer<float>& wet);

    /** The delayed dry signal and the centre into buffer at their gains (and the centre into centre). */
    void mixOut (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& wet, juce::AudioBuffer<float>* centre);

    CenterExtractor centerExtractor;
    std::unique_ptr<talven::StereoToMonoStage> replacementCentre;
    talven::StereoToMonoStage* centreSource = &centerExtractor;
    talven::FixedDelay dryDelay;
    FirstOrderFilter highPass { FirstOrderFilter::Mode::highPass };
    FirstOrderFilter lowPass { FirstOrderFilter::Mode::lowPass };
    Gain wetGain, dryGain, outputGain;
    talven::BypassProcessor<float> bypass, highPassBypass, lowPassBypass;
    juce::AudioBuffer<float> wetBuffer { 1, 0 };
    juce::AudioBuffer<float> highPassOutput { 1, 0 };   // between the two sections when they run as one
    juce::AudioBuffer<float> dryBuffer { 2, 0 };         // the undelayed input, cleaned of NaN and infinity

    // Gain targets as parameterChanged leaves them on any thread; the audio thread takes them
    // up at the start of its next block.
    std::atomic<float> wetTarget { 0.0f }, dryTarget { 1.0f }, outputTarget { 1.0f };

    CornerCorrection highPassCorrection, lowPassCorrection;

    // Without an editor, a host's plug-in wrapper may run the timer's message thread apart from
    // the thread that reads and restores the state. A correction decided before a restore must
    // not land after it (the restored corner would be moved and the host told), nor between a
    // save and the host's reading of its values. The timer never waits for the gate; a host that
    // reads the state from inside a correction's notification re-enters it.
    std::recursive_mutex correctionGate;

    // In the table's order, made once: the controls find them without a lookup or an allocation.
    std::array<juce::RangedAudioParameter*, ParameterTable::all.size()> parametersInTableOrder {};
    std::array<juce::String, ParameterTable::all.size()> idsInTableOrder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraAudioProcessor)
};
