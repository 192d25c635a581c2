#pragma once

#include "AppOptions.h"
#include "AppSettings.h"
#include "FilePlayer.h"
#include "Overview.h"

#include "Processor.h"

namespace lumora::app
{

/** The application's window content: the menu bar, the plug-in's editor exactly as hosts show it,
    the open file's strip (name, length, rate, format), its overview and the transport. */
class MainComponent : public juce::Component,
                      public juce::MenuBarModel,
                      public juce::FileDragAndDropTarget,
                      private juce::Timer
{
public:
    MainComponent (AppSettings& settings, const AppOptions& options);
    ~MainComponent() override;

    /** Opens a file to play (the reader refuses what lumora-render refuses, with its reason);
        false, with the reason shown, when it cannot. */
    bool openFile (const juce::File& file);

    void togglePlay();
    void backToStart();
    void toggleLoop();
    void showExportDialog();
    void showOpenDialog();
    void applyPreset (const Presets::Preset&);

    juce::String getStatusText() const              { return statusLabel.getText(); }
    juce::String getWindowTitle() const;
    const juce::File& getOpenFile() const noexcept  { return openedFile; }
    FilePlayer& getPlayer() noexcept                { return player; }
    LumoraAudioProcessor& getProcessor() noexcept   { return processor; }
    std::shared_ptr<OverviewData> getOverview() const { return overviewData; }

    /** Saves the processor's state, the recent files and the audio settings. */
    void saveSettings();

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override   { return true; }
    void filesDropped (const juce::StringArray& files, int, int) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
    void menuItemSelected (int itemId, int topLevelMenuIndex) override;

    /** Called when the window title should change. */
    std::function<void()> onTitleChanged;

private:
    void timerCallback() override;
    void showStatus (const juce::String& text);
    void showAudioSettings();
    void setLiveInput (bool on);
    void startAudio (bool withInput);
    void matchDeviceRateTo (double sampleRate);
    void describeFile (const lumora::render::AudioFileReader&);
    void addTooltipsTo (juce::Component& editorComponent);
    std::array<float, 5> plainValues() const;

    AppSettings& settings;
    LumoraAudioProcessor processor;
    juce::AudioDeviceManager deviceManager;
    FilePlayer player { processor };

    juce::MenuBarComponent menuBar { this };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Label fileLabel, timeLabel, statusLabel;
    OverviewComponent overview;
    juce::TextButton playButton { "Play" }, startButton { "|<" };
    juce::ToggleButton loopButton { "Loop" };
    juce::TooltipWindow tooltips { this, 600 };

    juce::File openedFile;
    bool readFailureShown = false;
    std::shared_ptr<OverviewData> overviewData;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component::SafePointer<juce::DialogWindow> exportWindow;
    bool audioAvailable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace lumora::app
