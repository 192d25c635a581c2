/*
 * Opens the processor's editor as a real desktop window and checks what a screen reader is given.
 * Each control is found among the editor's direct children by component ID and must carry an
 * accessibility handler whose title and role match the table. The HPF value must read as its
 * parameter text, and the bypass must report a checkable state that turns on after a click. Labels
 * must expose no handler, and a handler titled with the version must exist somewhere below the
 * editor. The message loop is pumped after showing the window and after the click so queued work
 * runs before the checks.
 */
#include <gtest/gtest.h>

#include "Editor.h"
#include "MessageLoop.h"
#include "../NoVersionCheck.h"

namespace
{
    // Gives queued UI work the given milliseconds, 50 by default, to run before the next check.
    void pump (int ms = 50)   { lumora::runMessageLoopFor (ms); }

    // Looks only at direct children and returns the first whose component ID matches, or nullptr.
    juce::Component* childWithID (juce::Component& parent, const juce::String& id)
    {
        for (auto* c : parent.getChildren())
            if (c->getComponentID() == id)
                return c;

        return nullptr;
    }

    // Depth-first over every descendant: a child's own handler is tested before its subtree, and
    // the first matching title wins. Components without a handler are still searched through.
    juce::AccessibilityHandler* findTitled (juce::Component& root, const juce::String& title)
    {
        for (auto* c : root.getChildren())
        {
            if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == title)
                return handler;

            if (auto* found = findTitled (*c, title))
                return found;
        }

        return nullptr;
    }
}

TEST (EditorWindow, ScreenReadersHearControlsTitledByTheirParameters)
{
    NoVersionCheck noCheck;
    LumoraAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // A desktop window gives the editor a peer; the assertion below stops the test when none could
    // be made.
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    pump();

    ASSERT_NE (editor->getPeer(), nullptr);

    const std::tuple<const char*, const char*, juce::AccessibilityRole> controls[] = {
        { "HPF", "HPF", juce::AccessibilityRole::slider }, { "LPF", "LPF", juce::AccessibilityRole::slider },
        { "MIX", "Mix", juce::AccessibilityRole::slider }, { "OUTPUT", "Output", juce::AccessibilityRole::slider },
        { "BYPASS", "Bypass", juce::AccessibilityRole::button },
    };

    for (const auto& [id, title, role] : controls)
    {
        auto* control = childWithID (*editor, id);
        ASSERT_NE (control, nullptr) << id;
        auto* handler = control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << id;
        EXPECT_EQ (handler->getTitle(), title);
        EXPECT_EQ (handler->getRole(), role) << id;
    }

    // Values are read through the parameters' texts.
    auto* hpf = childWithID (*editor, "HPF")->getAccessibilityHandler();
    ASSERT_NE (hpf->getValueInterface(), nullptr);
    EXPECT_EQ (hpf->getValueInterface()->getCurrentValueAsString(), "Off");

    // The bypass is a button with an on/off state (checkable) that follows a press.
    auto* bypass = childWithID (*editor, "BYPASS");
    auto* bypassHandler = bypass->getAccessibilityHandler();
    EXPECT_TRUE (bypassHandler->getCurrentState().isCheckable());
    EXPECT_FALSE (bypassHandler->getCurrentState().isChecked());
    // triggerClick posts the click as a message, so the loop is pumped before the state is read
    // again.
    dynamic_cast<juce::Button*> (bypass)->triggerClick();
    pump();
    EXPECT_TRUE (bypassHandler->getCurrentState().isChecked());

    // The labels are not announced on their own; the strip offers only its version button.
    for (auto* c : editor->getChildren())
        if (dynamic_cast<juce::Label*> (c) != nullptr)
            EXPECT_EQ (c->getAccessibilityHandler(), nullptr) << c->getTitle();

    EXPECT_NE (findTitled (*editor, "Version 1.0.1"), nullptr);

    // Taken off the desktop while the editor still exists, before the unique_ptr deletes it.
    editor->removeFromDesktop();
}
