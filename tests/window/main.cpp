#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Tests that need a real window, run under Xvfb. A registered application makes JUCE install its
// tolerant X error handler; a bare X server without a window manager would otherwise end the
// process at the first unknown atom.
namespace
{
    struct WindowTestApplication : juce::JUCEApplicationBase
    {
        const juce::String getApplicationName() override    { return "lumora window tests"; }
        const juce::String getApplicationVersion() override { return "1"; }
        bool moreThanOneInstanceAllowed() override          { return true; }
        void initialise (const juce::String&) override      {}
        void shutdown() override                            {}
        void anotherInstanceStarted (const juce::String&) override {}
        void systemRequestedQuit() override                 {}
        void suspended() override                           {}
        void resumed() override                             {}
        void unhandledException (const std::exception*, const juce::String&, int) override {}
    };
}

int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new WindowTestApplication(); };
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
