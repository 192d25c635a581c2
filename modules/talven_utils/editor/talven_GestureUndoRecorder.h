#pragma once

namespace talven
{

/** Puts what the user does in an editor into an undo history, and nothing else.

    Each gesture on a recorded parameter that begins and ends on the message thread (a drag, a
    typed value, a click: the attachments wrap each in a gesture) becomes one undoable change from
    the value it started at to the value it ended at. Host automation and restored states make no
    such gestures, so they never reach the history. Actions land in the undo manager's current
    transaction: whoever owns the history decides where one step ends. */
class GestureUndoRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureUndoRecorder (juce::UndoManager& undoManager) : mUndoManager (undoManager) {}
    ~GestureUndoRecorder() override;

    /** Message thread. The parameter must outlive this recorder. */
    void record (juce::AudioProcessorParameter& parameter);

private:
    struct Watched
    {
        juce::AudioProcessorParameter* parameter;
        float valueAtGestureStart;
        bool inGesture;
    };

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::UndoManager& mUndoManager;
    std::vector<Watched> mWatched;

    JUCE_DECLARE_NON_COPYABLE (GestureUndoRecorder)
};

} // namespace talven
