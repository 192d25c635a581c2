#pragma once

namespace talven
{

/** Connects an undo history to an editor: a new undo transaction every half second while no
    mouse button is held (so one drag is one step), and command+Z to undo, command+Y or
    command+shift+Z to redo, pressed anywhere in the key target. */
class UndoManagerSetup : private juce::Timer,
                         private juce::KeyListener
{
public:
    UndoManagerSetup (juce::Component& keyTarget, juce::UndoManager& undoManager,
                      juce::Component* undoButton = nullptr, juce::Component* redoButton = nullptr);
    ~UndoManagerSetup() override;

private:
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    juce::Component& mKeyTarget;
    juce::UndoManager& mUndoManager;
    juce::Component* mUndoButton;
    juce::Component* mRedoButton;

    friend struct UndoManagerSetupProbe;   // tests drive the timer directly

    JUCE_DECLARE_NON_COPYABLE (UndoManagerSetup)
};

} // namespace talven
