/*
 * Turns each finished user gesture on a watched parameter into one undo entry. record keeps the
 * parameter's current value and listens to it. On the message thread, a gesture start notes the
 * value, and the matching end performs a ParameterChange from that value to the new one. The
 * change is already applied when it is recorded, so its first perform only enters it. Undo and
 * redo write values through setValueNotifyingHost, so the host hears them.
 */
namespace talven
{

namespace
{
    /** One finished gesture: the value already stands when it is recorded, so the first perform
        only enters it in the history. */
    class ParameterChange : public juce::UndoableAction
    {
    public:
        ParameterChange (juce::AudioProcessorParameter& p, float from, float to)
            : parameter (p), before (from), after (to) {}

        bool perform() override
        {
            // The first call is UndoManager::perform right after the gesture; later calls are
            // redos.
            if (std::exchange (alreadyDone, false))
                return true;

            parameter.setValueNotifyingHost (after);
            return true;
        }

        bool undo() override
        {
            parameter.setValueNotifyingHost (before);
            return true;
        }

        int getSizeInUnits() override   { return (int) sizeof (*this); }

    private:
        juce::AudioProcessorParameter& parameter;
        const float before, after;
        bool alreadyDone = true;
    };
}

GestureUndoRecorder::~GestureUndoRecorder()
{
    for (auto& watched : mWatched)
        watched.parameter->removeListener (this);
}

void GestureUndoRecorder::record (juce::AudioProcessorParameter& parameter)
{
    mWatched.push_back ({ &parameter, parameter.getValue(), false });
    parameter.addListener (this);
}

void GestureUndoRecorder::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Gestures from other threads (a host's own controls) are not the editor's user.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    for (auto& watched : mWatched)
    {
        if (watched.parameter->getParameterIndex() != parameterIndex)
            continue;

        const float value = watched.parameter->getValue();

        if (gestureIsStarting)
        {
            watched.valueAtGestureStart = value;
            watched.inGesture = true;
        }
        else if (std::exchange (watched.inGesture, false) && value != watched.valueAtGestureStart)
        {
            // Reached only when a started gesture ends on a different value: e.g. a drag from 0.25
            // to 0.6 records (0.25, 0.6), while a release where it began, or an end with no start,
            // records nothing.
            mUndoManager.perform (new ParameterChange (*watched.parameter, watched.valueAtGestureStart, value));
        }

        return;
    }
}

} // namespace talven
