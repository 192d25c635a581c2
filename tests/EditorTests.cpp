/*
 * Tests the plugin editor through probes that reach its private sliders, labels, bypass button,
 * meter, branding strip, undo setup and control-to-parameter registry. They cover its fixed
 * layout, the two-way binding of each control to its parameter, host highlights, the octave kept
 * between the two filter corners, undo steps formed by timer ticks and key presses, focus order,
 * and the shared look and feel as several editors open and close or while audio runs. Changes made
 * from outside the editor are followed by pump, so the bound control's update has arrived through
 * the message loop before the check.
 */
#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "NoVersionCheck.h"
#include "TestArtefacts.h"

#include "Editor.h"
#include "TestSignals.h"

#include <thread>

namespace talven
{
    // tick ends the current pause as the undo setup's timer would; press hands a key to the setup
    // with no originating component and returns whether it consumed the key.
    struct UndoManagerSetupProbe
    {
        static void tick (UndoManagerSetup& s)  { s.timerCallback(); }
        static bool press (UndoManagerSetup& s, const juce::KeyPress& key)  { return s.keyPressed (key, nullptr); }
    };
}

struct LumoraEditorProbe
{
    LumoraAudioProcessorEditor& editor;

    talven::MySlider& hpf()     { return editor.hpfSlider; }
    talven::MySlider& lpf()     { return editor.lpfSlider; }
    talven::MySlider& mix()     { return editor.mixSlider; }
    talven::MySlider& output()  { return editor.outputSlider; }
    juce::Button& bypass()      { return editor.bypassButton; }
    juce::Component& meter()    { return editor.correlationMeter; }
    juce::Component& branding() { return editor.branding; }
    // Indices 0 to 3 give the HPF, LPF, Mix and Output labels, the same order as the sliders in
    // the tests.
    juce::Label& label (int i)  { juce::Label* labels[] = { &editor.hpfLabel, &editor.lpfLabel, &editor.mixLabel, &editor.outputLabel }; return *labels[i]; }
    talven::UndoManagerSetup& undo() { return editor.mUndoSetup; }
    // Counts the controls the editor has registered for getControlParameterIndex.
    size_t registrySize() const { return editor.mControlParameterIndices.size(); }
};

using testing_signals::setPlain;

namespace
{
    void pump (int ms = 50)   { lumora::runMessageLoopFor (ms); }

    // Converts the parameter's normalised value back into its own range, so tests compare hertz,
    // percent or decibels; an unknown id gives a null pointer.
    float plain (LumoraAudioProcessor& processor, const char* id)
    {
        auto* p = processor.mParameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    struct EditorFixture : ::testing::Test
    {
        EditorFixture()
        {
            // The cast yields null if createEditor returns another editor type, which the first
            // test asserts against.
            editor.reset (dynamic_cast<LumoraAudioProcessorEditor*> (processor.createEditor()));
        }

        // Members are constructed in order and destroyed in reverse, so the editor goes before its
        // processor and the version stand-off outlives both.
        NoVersionCheck noCheck;   // no test reaches the maker's site
        LumoraAudioProcessor processor;
        std::unique_ptr<LumoraAudioProcessorEditor> editor;
        // Returned by value; it only wraps a reference to the fixture's editor.
        LumoraEditorProbe probe () { return { *editor }; }
    };
}

TEST_F (EditorFixture, OpensAtItsFixedSizeWithTheDocumentedLayout)
{
    ASSERT_NE (editor, nullptr);
    auto p = probe();

    EXPECT_EQ (editor->getWidth(), 425);
    EXPECT_EQ (editor->getHeight(), 193);
    EXPECT_FALSE (editor->isResizable());

    // Rows stack from the top: meter 0 to 14, sliders of 34 pixels at 22, 56, 90 and 124, then the
    // 25-pixel branding row at 168, which makes the 193-pixel height.
    EXPECT_EQ (p.meter().getBounds(), juce::Rectangle<int> (0, 0, 425, 14));
    EXPECT_EQ (p.hpf().getBounds(), juce::Rectangle<int> (62, 22, 363, 34));
    EXPECT_EQ (p.lpf().getBounds(), juce::Rectangle<int> (62, 56, 363, 34));
    EXPECT_EQ (p.mix().getBounds(), juce::Rectangle<int> (62, 90, 363, 34));
    EXPECT_EQ (p.output().getBounds(), juce::Rectangle<int> (62, 124, 363, 34));
    EXPECT_EQ (p.branding().getBounds(), juce::Rectangle<int> (0, 168, 425, 25));
    // The bypass button sits on the branding row's last 25 pixels, from x 400 to 425.
    EXPECT_EQ (p.bypass().getBounds(), juce::Rectangle<int> (400, 168, 25, 25));

    const char* texts[] = { "HPF", "LPF", "Mix", "Output" };
    juce::Slider* sliders[] = { &p.hpf(), &p.lpf(), &p.mix(), &p.output() };

    for (int i = 0; i < 4; ++i)
    {
        auto& label = p.label (i);
        EXPECT_EQ (label.getText(), texts[i]);
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::right));
        // Labels end where the sliders begin at x 62, and each slider spans the remaining 425 − 62
        // = 363 pixels.
        EXPECT_EQ (label.getRight(), 62);
        EXPECT_GE (label.getX(), 0);
        EXPECT_EQ (label.getY(), sliders[i]->getY());
        EXPECT_EQ (label.getHeight(), sliders[i]->getHeight());
        EXPECT_EQ (label.getParentComponent(), editor.get());
        EXPECT_EQ (sliders[i]->getTextBoxWidth(), 65);
        EXPECT_EQ (sliders[i]->getTextBoxPosition(), juce::Slider::TextBoxRight);
    }

    // Look at it: the whole window, twice the size.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    saveTestArtefact (image, "editor.png");
}

TEST_F (EditorFixture, ControlsAreBoundToTheirParametersAndTheHostCanFindThem)
{
    auto p = probe();
    // Each control's component id, name and title, and its parameter index from 0 to 4.
    const std::tuple<juce::Component*, const char*, const char*, int> bound[] = {
        { &p.hpf(), "HPF", "HPF", 0 }, { &p.lpf(), "LPF", "LPF", 1 }, { &p.mix(), "MIX", "Mix", 2 },
        { &p.output(), "OUTPUT", "Output", 3 }, { &p.bypass(), "BYPASS", "Bypass", 4 },
    };

    for (const auto& [control, id, name, index] : bound)
    {
        EXPECT_EQ (control->getComponentID(), id);
        EXPECT_EQ (control->getName(), name);
        EXPECT_EQ (control->getTitle(), name);
        EXPECT_EQ (editor->getControlParameterIndex (*control), index) << id;
    }

    for (auto* other : std::initializer_list<juce::Component*> { editor.get(), &p.label (0), &p.meter(), &p.branding() })
        EXPECT_EQ (editor->getControlParameterIndex (*other), -1);

    EXPECT_EQ (p.registrySize(), 5u);

    // Bound both ways: the parameter moves the control, the control moves the parameter.
    setPlain (processor, "MIX", 40.0f);
    pump();
    EXPECT_EQ (p.mix().getValue(), 40.0);
    EXPECT_EQ (p.mix().getTextFromValue (p.mix().getValue()), "40 %");
    // A change made on the control reaches the parameter at once; no message-loop pass is needed
    // before the check.
    p.output().setValue (-3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain (processor, "OUTPUT"), -3.0f);

    p.bypass().triggerClick();
    pump();
    EXPECT_EQ (plain (processor, "BYPASS"), 1.0f);
    EXPECT_TRUE (p.bypass().getToggleState());
}

TEST_F (EditorFixture, HostHighlightsAreIndependentPerControl)
{
    auto p = probe();
    const auto highlight = [&] (juce::Component& c) { return c.findColour (talven::MyColourIds::controlHighlightColourId); };
    using Info = juce::AudioProcessorEditor::ParameterControlHighlightInfo;

    editor->setControlHighlight (Info { 1, true, juce::Colours::red });
    EXPECT_EQ (highlight (p.lpf()), juce::Colours::red);

    editor->setControlHighlight (Info { 0, true, juce::Colours::blue });
    editor->setControlHighlight (Info { 3, true, juce::Colours::green });
    EXPECT_EQ (highlight (p.hpf()), juce::Colours::blue);
    EXPECT_EQ (highlight (p.output()), juce::Colours::green);
    EXPECT_EQ (highlight (p.lpf()), juce::Colours::red);

    editor->setControlHighlight (Info { 1, false, juce::Colours::red });
    // Clearing a highlight leaves a fully transparent colour rather than the previous one.
    EXPECT_EQ (highlight (p.lpf()).getARGB(), 0u);

    editor->setControlHighlight (Info { 7, true, juce::Colours::red });
    // No control has index 7, so nothing changes, and Mix keeps no highlight.
    EXPECT_EQ (highlight (p.mix()).getARGB(), 0u);
}

TEST_F (EditorFixture, CornerSlidersKeepAnOctaveApart)
{
    auto p = probe();

    // With LPF at 16 kHz the high-pass stops at 8 kHz; with LPF at 1 kHz, at 500 Hz.
    p.hpf().setValue (12000.0, juce::sendNotificationSync);
    // HPF is held to half of LPF: with LPF at 16000 Hz the 12000 asked for becomes 8000, and the
    // parameter receives the corrected value.
    EXPECT_EQ (p.hpf().getValue(), 8000.0);
    EXPECT_EQ (plain (processor, "HPF"), 8000.0f);

    p.hpf().setValue (25.0, juce::sendNotificationSync);
    p.lpf().setValue (1000.0, juce::sendNotificationSync);
    p.hpf().setValue (900.0, juce::sendNotificationSync);
    // With LPF at 1000 Hz the ceiling is 500 Hz, so 900 becomes 500.
    EXPECT_EQ (p.hpf().getValue(), 500.0);

    // With HPF at 8 kHz or more, LPF cannot leave 16 kHz; with HPF off, LPF goes down to 50 Hz.
    p.lpf().setValue (16000.0, juce::sendNotificationSync);
    p.hpf().setValue (8000.0, juce::sendNotificationSync);
    p.lpf().setValue (9000.0, juce::sendNotificationSync);
    // LPF is held to at least twice HPF: with HPF at 8000 Hz, 9000 is lifted back to 16000.
    EXPECT_EQ (p.lpf().getValue(), 16000.0);

    p.hpf().setValue (25.0, juce::sendNotificationSync);
    p.lpf().setValue (30.0, juce::sendNotificationSync);
    // With HPF at its lowest, 25 Hz, the LPF floor is 2 × 25 = 50 Hz, so 30 becomes 50.
    EXPECT_EQ (p.lpf().getValue(), 50.0);
    EXPECT_EQ (plain (processor, "LPF"), 50.0f);

    // Typed into the HPF text box (which sets the value as a drag does, synchronously): the
    // corrected value is what the parameter receives.
    p.lpf().setValue (4000.0, juce::sendNotificationSync);
    p.hpf().setValue (p.hpf().getValueFromText ("3 kHz"), juce::sendNotificationSync);
    // 3 kHz against LPF at 4000 Hz exceeds the 2000 Hz ceiling and is cut to it before the
    // parameter sees it.
    EXPECT_EQ (p.hpf().getValue(), 2000.0);
    EXPECT_EQ (plain (processor, "HPF"), 2000.0f);

    // Mix and output move nothing else.
    p.mix().setValue (70.0, juce::sendNotificationSync);
    p.output().setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (p.hpf().getValue(), 2000.0);
    EXPECT_EQ (p.lpf().getValue(), 4000.0);
}

TEST_F (EditorFixture, HostAutomationPastTheLimitIsShownCorrected)
{
    auto p = probe();
    setPlain (processor, "LPF", 1000.0f);
    pump();

    setPlain (processor, "HPF", 800.0f);   // as host automation would
    pump();

    // The parameter itself is corrected, not only the slider, so automation cannot leave the
    // corners less than an octave apart.
    EXPECT_EQ (plain (processor, "HPF"), 500.0f);
    EXPECT_EQ (p.hpf().getValue(), 500.0);
}

TEST_F (EditorFixture, UndoStepsFollowPausesAndTheKeys)
{
    auto p = probe();
    auto& undo = p.undo();
    using talven::UndoManagerSetupProbe;
    const juce::KeyPress commandZ ('z', juce::ModifierKeys::commandModifier, 0);

    // As the slider's text box enters a typed value: one gesture.
    auto change = [&] (double value)
    {
        juce::Slider::ScopedDragNotification gesture (p.mix());
        p.mix().setValue (value, juce::sendNotificationSync);
    };

    // A tick before and after each change closes a step, so 20 and 60 become two separate undo
    // steps.
    UndoManagerSetupProbe::tick (undo);
    change (20.0);
    UndoManagerSetupProbe::tick (undo);   // half a second later, mouse up
    change (60.0);
    UndoManagerSetupProbe::tick (undo);

    EXPECT_TRUE (UndoManagerSetupProbe::press (undo, commandZ));
    pump();
    EXPECT_EQ (plain (processor, "MIX"), 20.0f);
    EXPECT_TRUE (UndoManagerSetupProbe::press (undo, juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 0)));
    pump();
    // Mix starts at 0, so a second undo returns to the value before the first step; upper-case Z
    // works as well.
    EXPECT_EQ (plain (processor, "MIX"), 0.0f);

    // Command-Y and Command-Shift-Z each redo one step.
    EXPECT_TRUE (UndoManagerSetupProbe::press (undo, juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0)));
    pump();
    EXPECT_EQ (plain (processor, "MIX"), 20.0f);
    EXPECT_TRUE (UndoManagerSetupProbe::press (undo, juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    pump();
    EXPECT_EQ (plain (processor, "MIX"), 60.0f);

    // An extra modifier, or none: not ours, passed on.
    EXPECT_FALSE (UndoManagerSetupProbe::press (undo, juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (UndoManagerSetupProbe::press (undo, juce::KeyPress ('z')));

    // Several moves without a pause between them (one drag) are one step.
    UndoManagerSetupProbe::tick (undo);
    for (double v : { 61.0, 65.0, 70.0, 90.0 })
        change (v);

    // The four moves between two ticks form one step, so a single undo goes from 90 straight back
    // to 60.
    UndoManagerSetupProbe::tick (undo);
    EXPECT_TRUE (UndoManagerSetupProbe::press (undo, commandZ));
    pump();
    EXPECT_EQ (plain (processor, "MIX"), 60.0f);

    // An empty history still consumes the key.
    processor.mUndoManager.clearUndoHistory();
    // The key is still reported as consumed even when there is nothing to undo, and the value
    // stays put.
    EXPECT_TRUE (UndoManagerSetupProbe::press (undo, commandZ));
    EXPECT_EQ (plain (processor, "MIX"), 60.0f);
}

TEST_F (EditorFixture, TheHistoryHoldsTheUsersGesturesOnlyAndARestoreClearsIt)
{
    auto p = probe();
    auto& undo = p.undo();
    using talven::UndoManagerSetupProbe;
    const juce::KeyPress commandZ ('z', juce::ModifierKeys::commandModifier, 0);

    // Host automation, then a click on the bypass button, then more automation.
    setPlain (processor, "MIX", 40.0f);
    setPlain (processor, "OUTPUT", -6.0f);
    processor.mParameters.copyState();
    UndoManagerSetupProbe::tick (undo);
    // Changes made through setPlain, as the host makes them, leave nothing to undo.
    EXPECT_FALSE (processor.mUndoManager.canUndo());

    p.bypass().triggerClick();
    pump();
    EXPECT_EQ (plain (processor, "BYPASS"), 1.0f);
    UndoManagerSetupProbe::tick (undo);
    setPlain (processor, "MIX", 70.0f);
    UndoManagerSetupProbe::tick (undo);

    // Undo takes back the click only: automation values stay where the host put them.
    EXPECT_TRUE (UndoManagerSetupProbe::press (undo, commandZ));
    EXPECT_EQ (plain (processor, "BYPASS"), 0.0f);
    EXPECT_EQ (plain (processor, "MIX"), 70.0f);
    EXPECT_EQ (plain (processor, "OUTPUT"), -6.0f);
    // After the click is undone nothing remains, which shows the automation before and after it
    // was never recorded.
    EXPECT_FALSE (processor.mUndoManager.canUndo());

    // A drag of several moves is one step; restoring a state forgets the history.
    {
        juce::Slider::ScopedDragNotification drag (p.output());
        for (double v : { -3.0, 0.0, 4.5 })
            p.output().setValue (v, juce::sendNotificationSync);
    }

    EXPECT_TRUE (processor.mUndoManager.canUndo());
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // A saved state restored into the same processor empties both the undo and the redo history.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (processor.mUndoManager.canUndo());
    EXPECT_FALSE (processor.mUndoManager.canRedo());
}

TEST_F (EditorFixture, FocusVisitsTheControlsInOrderAndLabelsAreHidden)
{
    auto p = probe();
    // Traversal visits each control and then its insides (a slider's text box); the editor's
    // own children come in this order.
    std::vector<juce::Component*> order;

    for (auto* c : editor->createFocusTraverser()->getAllComponents (editor.get()))
        if (c->getParentComponent() == editor.get())
            order.push_back (c);

    const juce::Component* expected[] = { &p.hpf(), &p.lpf(), &p.mix(), &p.output(), &p.bypass(), &p.branding() };
    ASSERT_GE (order.size(), 6u);

    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (order[i], expected[i]) << i;

    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (p.label (i).isAccessible());

    EXPECT_TRUE (p.bypass().isToggleable());
}

TEST (EditorLifetime, EveryOpenEditorKeepsItsTypefaceWhateverClosesAroundIt)
{
    NoVersionCheck noCheck;
    LumoraAudioProcessor first, second, third;

    auto open = [] (LumoraAudioProcessor& p) { return std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()); };
    auto snapshot = [] (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); };
    // Compares every pixel, then the bounds, so a change in size alone also counts as a
    // difference.
    auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                    return false;

        return a.getBounds() == b.getBounds();
    };

    auto firstEditor = open (first);
    auto secondEditor = open (second);
    const auto before = snapshot (*secondEditor);

    // Closing the first editor must leave the second one drawing exactly what it drew before.
    firstEditor.reset();
    const auto after = snapshot (*secondEditor);
    saveTestArtefact (after, "editor-after-another-closed.png");
    EXPECT_TRUE (samePixels (before, after));

    // One opened later, and the survivor after that one closes, draw the same text again.
    auto thirdEditor = open (third);
    EXPECT_TRUE (samePixels (before, snapshot (*thirdEditor)));
    thirdEditor.reset();
    EXPECT_TRUE (samePixels (before, snapshot (*secondEditor)));
    // While an editor stays open, the process's default look is the one that editor draws with.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &secondEditor->getLookAndFeel());

    // With every editor closed, the process's default look is no longer one of ours.
    secondEditor.reset();
    EXPECT_EQ (dynamic_cast<talven::MyLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (EditorLifetime, OpeningAndClosingWhileAudioRunsIsSafe)
{
    NoVersionCheck noCheck;
    LumoraAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::atomic<bool> done { false };

    // Processes silent blocks without pause until done is set, so every editor opens and closes
    // while processBlock runs.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();

        while (! done.load())
            processor.processBlock (buffer, midi);
    });

    for (int i = 0; i < 40; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setVisible (true);
        // Each editor is shown, gets 5 ms of message loop, then is destroyed as the loop's scope
        // ends.
        pump (5);
    }

    // Set before the join, so the audio thread leaves its loop; the test passes if nothing crashes
    // or hangs.
    done = true;
    audio.join();
    SUCCEED();
}
