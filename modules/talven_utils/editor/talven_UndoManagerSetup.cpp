/*
 * Listens for undo and redo keys on a component. On a half-second timer it closes the current undo
 * transaction and refreshes the optional undo and redo buttons.
 */
namespace talven
{

UndoManagerSetup::UndoManagerSetup (juce::Component& keyTarget, juce::UndoManager& undoManager,
                                    juce::Component* undoButton, juce::Component* redoButton)
    : mKeyTarget (keyTarget), mUndoManager (undoManager), mUndoButton (undoButton), mRedoButton (redoButton)
{
    mKeyTarget.addKeyListener (this);
    // Run once now so the buttons show the history's state before the first tick.
    timerCallback();
    startTimer (500);
}

UndoManagerSetup::~UndoManagerSetup()
{
    // The key target usually owns this object; leave it no dangling listener either way.
    mKeyTarget.removeKeyListener (this);
}

void UndoManagerSetup::timerCallback()
{
    // Never split a drag across two undo steps.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;

    mUndoManager.beginNewTransaction();

    // Button states follow the history at most half a second late, and later still while a mouse
    // button is held; null buttons are skipped.
    if (mUndoButton != nullptr)
        mUndoButton->setEnabled (mUndoManager.canUndo());

    if (mRedoButton != nullptr)
        mRedoButton->setEnabled (mUndoManager.canRedo());
}

bool UndoManagerSetup::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    using juce::ModifierKeys;

    if (key == juce::KeyPress ('z', ModifierKeys::commandModifier, 0))
    {
        mUndoManager.undo();
        return true;
    }

    // KeyPress equality needs the same modifier flags, so command+shift+Z does not match the plain
    // command+Z test above.
    if (key == juce::KeyPress ('y', ModifierKeys::commandModifier, 0)
        || key == juce::KeyPress ('z', ModifierKeys::commandModifier | ModifierKeys::shiftModifier, 0))
    {
        mUndoManager.redo();
        return true;
    }

    // Any other key is left for the key target's other listeners.
    return false;
}

} // namespace talven
