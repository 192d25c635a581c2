// lumora: the desktop application. Opens songs, plays them through Lumora with the plug-in's own
// controls, shows where the centre is, and exports what you hear with the renderer's engine.

#include "MainComponent.h"

#include <iostream>

namespace
{
    using namespace lumora::app;

    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (AppSettings& s, const AppOptions& options)
            : juce::DocumentWindow ("Lumora", talven::MyColours::bg0, juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton),
              settings (s)
        {
            auto content = std::make_unique<MainComponent> (settings, options);
            main = content.get();
            main->onTitleChanged = [this] { setName (main->getWindowTitle()); };
            setName (main->getWindowTitle());
            setUsingNativeTitleBar (true);
            setContentOwned (content.release(), true);
            setResizable (false, false);

            const auto saved = settings.properties().getValue ("window");

            if (saved.isEmpty() || ! restoreWindowStateFromString (saved))
                centreWithSize (getWidth(), getHeight());

            setVisible (true);
            main->grabKeyboardFocus();
        }

        ~MainWindow() override
        {
            settings.properties().setValue ("window", getWindowStateAsString());
        }

        void closeButtonPressed() override      { juce::JUCEApplicationBase::quit(); }
        MainComponent& getMain() noexcept       { return *main; }

    private:
        AppSettings& settings;
        MainComponent* main = nullptr;
    };

    class LumoraApplication : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override       { return "Lumora"; }
        const juce::String getApplicationVersion() override    { return TALVEN_PRODUCT_VERSION; }
        bool moreThanOneInstanceAllowed() override             { return true; }

        void initialise (const juce::String&) override
        {
            // main() has read the command line already and refused what it cannot read.
            AppOptions options;
            parseAppOptions (getCommandLineParameterArray(), options);

            settings = std::make_unique<AppSettings>();
            window = std::make_unique<MainWindow> (*settings, options);
        }

        void shutdown() override
        {
            window.reset();

            if (settings != nullptr)
                settings->save();

            settings.reset();
        }

        void systemRequestedQuit() override     { quit(); }

        void anotherInstanceStarted (const juce::String&) override {}

    private:
        std::unique_ptr<AppSettings> settings;
        std::unique_ptr<MainWindow> window;
    };
}

juce::JUCEApplicationBase* createLumoraApplication()    { return new LumoraApplication(); }

int main (int argc, char* argv[])
{
    // Help, the version and a command line that cannot be read need no window (the manual page is
    // made from --help at build time, where there may be no display).
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    AppOptions options;

    if (const auto parsed = parseAppOptions (args, options); parsed.failed())
    {
        std::cerr << "lumora: " << parsed.getErrorMessage() << "\n";
        return 2;
    }

    if (options.help || options.version)
    {
        std::cout << (options.help ? appHelpText() : juce::String ("lumora " TALVEN_PRODUCT_VERSION "\n"));
        return 0;
    }

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::cerr << "lumora: no display to open a window on (DISPLAY is not set); lumora-render renders files without one\n";
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &createLumoraApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
