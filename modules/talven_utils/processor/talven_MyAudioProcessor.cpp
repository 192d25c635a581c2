namespace talven
{

MyAudioProcessor::MyAudioProcessor (const BusesProperties& buses,
                                    juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor (buses),
      // No undo manager for the state itself: it would record every change, automation and
      // restores included. The editor records the user's own gestures into mUndoManager.
      mParameters (*this, nullptr, "Parameters", std::move (layout))
{
}

const juce::String MyAudioProcessor::getName() const   { return TALVEN_PRODUCT_NAME; }

bool MyAudioProcessor::acceptsMidi() const              { return false; }
bool MyAudioProcessor::producesMidi() const             { return false; }
bool MyAudioProcessor::isMidiEffect() const             { return false; }

int MyAudioProcessor::getNumPrograms()                  { return 1; }
int MyAudioProcessor::getCurrentProgram()               { return 0; }
void MyAudioProcessor::setCurrentProgram (int)          {}
const juce::String MyAudioProcessor::getProgramName (int) { return {}; }
void MyAudioProcessor::changeProgramName (int, const juce::String&) {}

void MyAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // Replaces, never appends: the stream trims the block to what was written when it closes.
    // copyState first flushes values the parameters hold but the tree has not caught up with.
    juce::MemoryOutputStream stream (destination, false);
    stateToSave().writeToStream (stream);
}

namespace
{
    struct Restore
    {
        const MyAudioProcessor* processor = nullptr;
        const juce::ValueTree* tree = nullptr;
    };

    // Per thread: a restore is synchronous, and other threads' changes are not part of it.
    thread_local Restore currentRestore;

    // A value that reads as NaN or infinity would reach the parameters and the audio path.
    bool allValuesFinite (const juce::ValueTree& tree)
    {
        for (const auto& child : tree)
            if (child.hasProperty ("value") && ! std::isfinite (static_cast<double> (child["value"])))
                return false;

        return true;
    }
}

void MyAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Empty, truncated, damaged or foreign data is ignored: the session keeps the values it has.
    if (sizeInBytes <= 0 || ! isCompleteValueTreeStream (data, static_cast<size_t> (sizeInBytes)))
        return;

    juce::MemoryInputStream stream (data, static_cast<size_t> (sizeInBytes), false);
    auto tree = juce::ValueTree::readFromStream (stream);

    if (! tree.isValid() || ! allValuesFinite (tree))
        return;

    const auto previous = currentRestore;
    currentRestore = { this, &tree };
    mParameters.state = tree;
    currentRestore = previous;

    // Undoing past a restore would mix two sessions. The history belongs to the message thread.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager == nullptr || messageManager->isThisTheMessageThread())
        mUndoManager.clearUndoHistory();
    else
        juce::MessageManager::callAsync ([self = juce::WeakReference<MyAudioProcessor> (this)]
        {
            if (self != nullptr)
                self->mUndoManager.clearUndoHistory();
        });

    stateRestored();
}

juce::ValueTree MyAudioProcessor::stateToSave()
{
    return mParameters.copyState();
}

void MyAudioProcessor::stateRestored() {}

const juce::ValueTree* MyAudioProcessor::getStateBeingRestored() const noexcept
{
    return currentRestore.processor == this ? currentRestore.tree : nullptr;
}

void MyAudioProcessor::listenToParameters()
{
    for (const auto& id : getListenedParameterIDs())
        mParameters.addParameterListener (id, this);

    for (const auto& id : getListenedParameterIDs())
        if (auto* value = mParameters.getRawParameterValue (id))
            parameterChanged (id, value->load());
}

} // namespace talven
