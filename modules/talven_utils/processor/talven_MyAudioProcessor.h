#pragma once

namespace talven
{

/** The processor base of Talven plug-ins: owns the undo history and the parameter state,
    persists the state, gives the fixed answers about programs and MIDI, and lets the derived
    processor name the parameters it wants to hear about. */
class MyAudioProcessor : public juce::AudioProcessor,
                         public juce::AudioProcessorValueTreeState::Listener
{
public:
    MyAudioProcessor (const BusesProperties& buses,
                      juce::AudioProcessorValueTreeState::ParameterLayout layout);

    /** The IDs this processor registers itself for, in the order of registration. */
    virtual juce::StringArray getListenedParameterIDs() const = 0;

    const juce::String getName() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Public for the editor: attachments bind to mParameters, and the user's gestures in the
    // editor are recorded into mUndoManager.
    juce::UndoManager mUndoManager;
    juce::AudioProcessorValueTreeState mParameters;

protected:
    /** What getStateInformation writes: by default a copy of the parameter state. */
    virtual juce::ValueTree stateToSave();

    /** Called at the end of a setStateInformation that applied a state. */
    virtual void stateRestored();

    /** While setStateInformation applies a restored tree, that tree (on the restoring thread and
        for this processor only); otherwise nullptr. Lets parameterChanged tell a restore, which
        moves several parameters at once, from a single change. */
    const juce::ValueTree* getStateBeingRestored() const noexcept;

    /** Registers for every listened ID, then replays each current value through
        parameterChanged, so the processing state starts in agreement with the parameters.
        Call at the end of the derived constructor, once its members exist. */
    void listenToParameters();

private:
    // Keeps the process's version check alive while any instance is, so one check serves every
    // window of the session and its thread ends with the last instance.
    juce::SharedResourcePointer<SharedVersionChecker> mVersionCheck;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MyAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyAudioProcessor)
};

} // namespace talven
