/*
 * Builds the application's main window around the processor's editor, with a menu bar, a file
 * strip, an overview, transport buttons and a status line. It owns the audio device manager that
 * drives a FilePlayer. The constructor restores the saved processor state, applies the
 * command-line parameters, opens audio and opens the first file given. A 30 Hz timer polls the
 * player for position, play state and read failures. openFile checks a file, hands its reader to
 * the player, matches the device rate and builds the overview. Export runs in a separate dialog
 * holding an ExportPanel, given the parameter values as they are when it opens.
 */
#include "MainComponent.h"

#include "ExportPanel.h"
#include "Render.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace lumora::app
{

namespace
{
    namespace Table = ParameterTable;

    // Layout heights in pixels; the constructor's setSize and resized stack them in the same
    // order.
    constexpr int menuHeight = 24;
    constexpr int stripHeight = 24;
    constexpr int overviewHeight = 96;
    constexpr int transportHeight = 34;
    constexpr int statusHeight = 40;
    constexpr int preferredBufferSize = 2048;

    // Menu item ids start at 1 because a JUCE popup menu reports 0 when nothing is chosen. Presets
    // take 100 plus their index and recent files 200 plus theirs, so fewer than 100 presets keeps
    // the two ranges apart.
    enum MenuItem
    {
        openItem = 1, exportItem, quitItem, clearRecentItem,
        playItem, startItem, loopItem,
        audioSettingsItem, liveInputItem,
        keysItem,
        firstPresetItem = 100,
        firstRecentItem = 200
    };

    // Formats samples as minutes and seconds with one decimal: 220500 samples at 44100 Hz give
    // "0:05.0". A zero rate gives "0:00.0".
    juce::String timeText (juce::int64 samples, double rate)
    {
        const double seconds = rate > 0.0 ? (double) samples / rate : 0.0;
        const int minutes = (int) (seconds / 60.0);
        const auto rest = seconds - 60.0 * minutes;
        return juce::String (minutes) + ":" + (rest < 10.0 ? "0" : "") + juce::String (rest, 1);
    }

    juce::String rateText (double rate)
    {
        // Whole kilohertz drop the decimal: 48000 gives "48 kHz" and 44100 gives "44.1 kHz".
        return std::fmod (rate, 1000.0) == 0.0 ? juce::String ((int) (rate / 1000.0)) + " kHz"
                                               : juce::String (rate / 1000.0, 1) + " kHz";
    }
}

MainComponent::MainComponent (AppSettings& s, const AppOptions& options)
    : settings (s)
{
    // What was set last time, then what the command line says.
    juce::MemoryBlock state;

    // Restores the state only when the saved text decodes to something non-empty; a missing key
    // yields nothing to restore.
    if (state.fromBase64Encoding (settings.properties().getValue ("state")) && state.getSize() > 0)
        processor.setStateInformation (state.getData(), (int) state.getSize());

    lumora::render::Options renderOptions;
    // The command line's parameters go through the renderer's applyParameters, on top of the
    // restored state, as applyPreset does later.
    renderOptions.parameters = options.parameters;
    lumora::render::applyParameters (processor, renderOptions);
    processor.applyCornerCorrections();

    editor.reset (processor.createEditorIfNeeded());
    addTooltipsTo (*editor);
    addAndMakeVisible (*editor);
    addAndMakeVisible (menuBar);
    menuBar.setTitle ("Menu");

    fileLabel.setTitle ("File");
    fileLabel.setColour (juce::Label::textColourId, talven::MyColours::text);
    fileLabel.setTooltip ("The open file: its name, length, sample rate and format");
    timeLabel.setTitle ("Position");
    timeLabel.setJustificationType (juce::Justification::centredRight);
    timeLabel.setColour (juce::Label::textColourId, talven::MyColours::text);
    statusLabel.setTitle ("Status");
    statusLabel.setColour (juce::Label::textColourId, talven::MyColours::secondary);
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setMinimumHorizontalScale (1.0f);

    playButton.setTitle ("Play");
    playButton.setTooltip ("Play or pause (Space)");
    playButton.onClick = [this] { togglePlay(); };
    startButton.setTitle ("Back to the start");
    startButton.setTooltip ("Back to the start (Home)");
    startButton.onClick = [this] { backToStart(); };
    loopButton.setTitle ("Loop");
    loopButton.setTooltip ("Play the file over and over (L)");
    loopButton.onClick = [this] { player.setLooping (loopButton.getToggleState()); };

    overview.setTooltip ("The whole file: its level in grey and, in green, what Lumora takes for centre. Click or drag to play from there.");
    overview.onSeek = [this] (juce::int64 position) { player.seek (position); overview.setPosition (position); };

    for (auto* c : std::initializer_list<juce::Component*> { &fileLabel, &overview, &playButton, &startButton, &loopButton,
                                                              &timeLabel, &statusLabel })
        addAndMakeVisible (c);

    int order = 100;

    // Gives keyboard focus the order start, play, loop, overview.
    for (auto* c : std::initializer_list<juce::Component*> { &startButton, &playButton, &loopButton, &overview })
        c->setExplicitFocusOrder (order++);

    // Input channels are opened only when live input is asked for.
    startAudio (options.liveInput);
    player.setLiveInput (options.liveInput);

    setWantsKeyboardFocus (true);
    setSize (editor->getWidth(), menuHeight + editor->getHeight() + stripHeight + overviewHeight + transportHeight + statusHeight);

    if (! audioAvailable)
        showStatus ("No audio output could be opened: playback is off (Audio > Audio settings...). Exporting still works.");

    // Only the first file given is opened; the others are added to the recent list. Playback
    // starts only if that file opened and play was asked for.
    for (int i = 1; i < options.files.size(); ++i)
        settings.recentFiles.addFile (options.files[i]);

    if (! options.files.isEmpty() && openFile (options.files.getFirst()) && options.play)
        togglePlay();

    startTimerHz (30);
}

MainComponent::~MainComponent()
{
    // An export still running is cancelled and leaves nothing behind.
    delete exportWindow.getComponent();
    // Settings are saved while the device is still open, so the saved device state is the one in
    // use. The callback is removed before the device closes.
    saveSettings();
    deviceManager.removeAudioCallback (&player);
    deviceManager.closeAudioDevice();
    editor.reset();
}

void MainComponent::saveSettings()
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // Stored under "state" as Base64, which the constructor decodes on the next start.
    settings.properties().setValue ("state", state.toBase64Encoding());

    if (auto xml = deviceManager.createStateXml())
        settings.properties().setValue ("audioDevice", xml.get());

    settings.save();
}

// Walks the editor's whole component tree. A control whose title matches a parameter's name gets
// that parameter's purpose and, unless it is a switch, its range.
void MainComponent::addTooltipsTo (juce::Component& editorComponent)
{
    // The editor's controls carry their parameter's name as their title; the branding strip's
    // buttons (logo, name, version) open the maker's site, where a newer version would be.
    const bool inBranding = dynamic_cast<talven::BrandingPrefab*> (&editorComponent) != nullptr;

    for (auto* child : editorComponent.getChildren())
    {
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (child);

        for (const auto* d : Table::all)
            if (client != nullptr && child->getTitle() == d->name)
                client->setTooltip (juce::String (d->purpose) + (d->isSwitch ? "" : " (" + Table::rangeText (*d) + ")"));

        if (client != nullptr && inBranding)
            client->setTooltip ("Lumora " TALVEN_PRODUCT_VERSION ": open talven.audio in the browser (an arrow shows a newer version there)");

        addTooltipsTo (*child);
    }
}

void MainComponent::startAudio (bool withInput)
{
    // The player is detached while the device is reopened and attached again only if a device is
    // running.
    deviceManager.removeAudioCallback (&player);
    const auto saved = settings.properties().getXmlValue ("audioDevice");
    // The saved device state is tried first; the final argument lets JUCE fall back to the default
    // device when that state cannot be used.
    const auto error = deviceManager.initialise (withInput ? 2 : 0, 2, saved.get(), true);
    audioAvailable = error.isEmpty() && deviceManager.getCurrentAudioDevice() != nullptr;

    // A player needs no short buffers, and longer ones ride out a busy machine without a gap; the
    // position shown takes the device's latency into account. A choice saved in the settings stays.
    if (audioAvailable && saved == nullptr)
    {
        auto setup = deviceManager.getAudioDeviceSetup();
        const auto sizes = deviceManager.getCurrentAudioDevice()->getAvailableBufferSizes();
        // Picks the smallest offered size of at least 2048: from {256, 512, 1024, 4096} it takes
        // 4096. When none is that large, the device's size stays.
        const auto preferred = std::find_if (sizes.begin(), sizes.end(), [] (int size) { return size >= preferredBufferSize; });

        if (preferred != sizes.end() && *preferred != setup.bufferSize)
        {
            setup.bufferSize = *preferred;
            deviceManager.setAudioDeviceSetup (setup, true);
        }
    }

    if (audioAvailable)
        deviceManager.addAudioCallback (&player);
}

void MainComponent::setLiveInput (bool on)
{
    // Playback stops so that switching modes does not go on playing the file.
    player.setPlaying (false);
    player.setLiveInput (on);
    startAudio (on);
    showStatus (on ? "Live input: the audio input runs through Lumora. Mind feedback from speakers into a microphone." : "");
}

void MainComponent::matchDeviceRateTo (double sampleRate)
{
    auto* device = deviceManager.getCurrentAudioDevice();

    // An unchanged rate is left alone. A rate the device does not offer also changes nothing, and
    // openFile then reports the mismatch.
    if (device == nullptr || device->getCurrentSampleRate() == sampleRate)
        return;

    if (device->getAvailableSampleRates().contains (sampleRate))
    {
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.sampleRate = sampleRate;
        deviceManager.setAudioDeviceSetup (setup, true);
    }
}

bool MainComponent::openFile (const juce::File& file)
{
    juce::String error;
    auto reader = lumora::render::AudioFileReader::open (file, error);

    if (reader == nullptr)
    {
        showStatus (error);
        return false;
    }

    // Checked before any state changes, so a rejected file leaves the open one and its playback as
    // they were.
    if (reader->numChannels > 2)
    {
        showStatus (file.getFullPathName() + ": has " + juce::String (reader->numChannels) + " channels; Lumora takes stereo (or mono)");
        return false;
    }

    openedFile = file;
    readFailureShown = false;
    settings.recentFiles.addFile (file);
    settings.setLastFolder (file.getParentDirectory());
    describeFile (*reader);

    // Rate and length are read before the reader moves into the player.
    const auto rate = reader->sampleRate;
    const auto length = reader->length;
    player.setLiveInput (false);
    player.open (std::move (reader));
    matchDeviceRateTo (rate);

    overviewData = std::make_shared<OverviewData> (file, length);
    overview.setData (overviewData, length, rate);
    // The status is cleared or set to the no-audio notice; a rate mismatch then overwrites it.
    showStatus (audioAvailable ? juce::String() : "No audio output could be opened: playback is off. Exporting still works.");

    if (player.isRateMismatched())
        showStatus ("The audio output runs at " + rateText (deviceManager.getCurrentAudioDevice()->getCurrentSampleRate())
                    + ", the file at " + rateText (rate) + ": it plays at the wrong speed (Audio > Audio settings...). Export is not affected.");

    if (onTitleChanged != nullptr)
        onTitleChanged();

    return true;
}

void MainComponent::describeFile (const lumora::render::AudioFileReader& reader)
{
    fileLabel.setText (reader.file.getFileName() + "   " + timeText (reader.length, reader.sampleRate) + "   " + rateText (reader.sampleRate)
                       + "   " + juce::String (reader.container->name).toUpperCase() + " " + lumora::render::describeSampleFormat (reader.sampleFormat)
                       + (reader.numChannels == 1 ? ", mono" : ""), juce::dontSendNotification);
}

juce::String MainComponent::getWindowTitle() const
{
    // A default File means nothing is open, and the title is just the product name.
    return openedFile == juce::File() ? juce::String ("Lumora") : openedFile.getFileName() + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 Lumora"));
}

void MainComponent::showStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void MainComponent::togglePlay()
{
    if (! player.hasFile())
    {
        showOpenDialog();
        return;
    }

    // After playback ends without looping, the heard position equals the length, so Play starts
    // again from 0.
    if (! player.isPlaying() && player.getHeardPosition() >= player.getLength())
        player.seek (0);

    player.setPlaying (! player.isPlaying());
}

void MainComponent::toggleLoop()
{
    // dontSendNotification keeps onClick from firing, so the player is set directly.
    loopButton.setToggleState (! loopButton.getToggleState(), juce::dontSendNotification);
    player.setLooping (loopButton.getToggleState());
}

void MainComponent::backToStart()
{
    player.seek (0);
    overview.setPosition (0);
}

void MainComponent::applyPreset (const Presets::Preset& preset)
{
    lumora::render::Options options;
    options.parameters.preset = &preset;
    lumora::render::applyParameters (processor, options);
    processor.applyCornerCorrections();
    showStatus (juce::String ("Preset: ") + preset.name + ". " + preset.purpose + ".");
}

std::array<float, 5> MainComponent::plainValues() const
{
    std::array<float, 5> values {};

    // One value per parameter table entry, in table order, which ExportPanel takes as host order.
    for (size_t i = 0; i < Table::all.size(); ++i)
        values[i] = processor.getPlainValue (*Table::all[i]);

    return values;
}

void MainComponent::showOpenDialog()
{
    // The chooser is kept as a member so it outlives launchAsync. The SafePointer makes the
    // callback do nothing once the window is gone, and a cancelled chooser returns an empty File,
    // which is ignored.
    chooser = std::make_unique<juce::FileChooser> ("Open a song", settings.lastFolder(), lumora::render::readableFilesWildcard());
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& c)
                          {
                              if (safe != nullptr && c.getResult() != juce::File())
                                  safe->openFile (c.getResult());
                          });
}

void MainComponent::showExportDialog()
{
    if (openedFile == juce::File())
    {
        showStatus ("Open a file first: File > Open... (Ctrl+O).");
        return;
    }

    // An open export dialog is brought forward instead of opening a second one.
    if (exportWindow != nullptr)
    {
        exportWindow->toFront (true);
        return;
    }

    // The parameters are taken as they are now. The empty folder means beside the input, as the
    // ExportChoice folder comment states.
    auto panel = std::make_unique<ExportPanel> (openedFile, plainValues(), juce::File());
    panel->onExported = [this] (const juce::File& folder) { settings.setLastFolder (folder); };

    juce::DialogWindow::LaunchOptions launch;
    launch.content.setOwned (panel.release());
    launch.dialogTitle = "Export " + openedFile.getFileName();
    launch.dialogBackgroundColour = talven::MyColours::bg1;
    launch.componentToCentreAround = this;
    // Escape does not close the dialog, so closing goes through Cancel, which stops an export that
    // is still running.
    launch.escapeKeyTriggersCloseButton = false;
    launch.useNativeTitleBar = true;
    launch.resizable = false;
    exportWindow = launch.launchAsync();
}

void MainComponent::showAudioSettings()
{
    // Offers 0 to 2 inputs and exactly 2 outputs, with no MIDI, and channels shown as stereo
    // pairs.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 2, 2, 2, false, false, true, false);
    selector->setSize (460, 320);

    juce::DialogWindow::LaunchOptions launch;
    launch.content.setOwned (selector.release());
    launch.dialogTitle = "Audio settings";
    launch.dialogBackgroundColour = talven::MyColours::bg1;
    launch.componentToCentreAround = this;
    launch.useNativeTitleBar = true;
    launch.launchAsync();
}

void MainComponent::timerCallback()
{
    const auto position = player.getHeardPosition();
    overview.setPosition (position);
    playButton.setButtonText (player.isPlaying() ? "Pause" : "Play");
    playButton.setTitle (player.isPlaying() ? "Pause" : "Play");
    timeLabel.setText (player.hasFile() ? timeText (position, player.getFileSampleRate()) + " / " + timeText (player.getLength(), player.getFileSampleRate())
                                        : juce::String(), juce::dontSendNotification);

    // A read failure is shown once per file; openFile resets readFailureShown.
    if (const auto failure = player.getReadFailure(); failure.isNotEmpty() && ! readFailureShown)
    {
        readFailureShown = true;
        showStatus (failure + ": from there it plays as silence");
    }
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (talven::MyColours::bg0);
}

void MainComponent::resized()
{
    auto area = getLocalBounds();
    menuBar.setBounds (area.removeFromTop (menuHeight));
    // The editor keeps its own size; only its position is set.
    editor->setTopLeftPosition (area.getX(), area.getY());
    area.removeFromTop (editor->getHeight());
    fileLabel.setBounds (area.removeFromTop (stripHeight).reduced (4, 0));
    overview.setBounds (area.removeFromTop (overviewHeight).reduced (4, 0));

    auto transport = area.removeFromTop (transportHeight).reduced (4, 5);
    startButton.setBounds (transport.removeFromLeft (36));
    transport.removeFromLeft (4);
    playButton.setBounds (transport.removeFromLeft (70));
    transport.removeFromLeft (8);
    loopButton.setBounds (transport.removeFromLeft (70));
    timeLabel.setBounds (transport);
    statusLabel.setBounds (area.reduced (4, 0));
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const bool command = key.getModifiers().isCommandDown();
    // Upper-casing lets 'o' and 'O' both match.
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());

    const bool shift = key.getModifiers().isShiftDown();

    // The order matters: Ctrl+Z without Shift undoes, while Ctrl+Shift+Z falls through to redo, as
    // Ctrl+Y does. Unhandled keys return false and pass on.
    if (key == juce::KeyPress::spaceKey)                    togglePlay();
    else if (key == juce::KeyPress::homeKey)                backToStart();
    else if (command && letter == 'O')                      showOpenDialog();
    else if (command && letter == 'E')                      showExportDialog();
    else if (command && letter == 'Q')                      juce::JUCEApplicationBase::quit();
    else if (! command && letter == 'L')                    toggleLoop();
    // The editor takes these itself while it has the focus; the window's own controls pass them on.
    else if (command && letter == 'Z' && ! shift)           processor.getUndoManager().undo();
    else if (command && (letter == 'Y' || letter == 'Z'))   processor.getUndoManager().redo();
    else                                                    return false;

    return true;
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // As on the command line, the first dropped file opens and the rest join the recent list.
    for (int i = 1; i < files.size(); ++i)
        settings.recentFiles.addFile (juce::File (files[i]));

    if (! files.isEmpty())
        openFile (juce::File (files[0]));
}

juce::StringArray MainComponent::getMenuBarNames()
{
    return { "File", "Presets", "Playback", "Audio", "Help" };
}

juce::PopupMenu MainComponent::getMenuForIndex (int index, const juce::String&)
{
    juce::PopupMenu menu;

    // The index follows the order of getMenuBarNames.
    if (index == 0)
    {
        menu.addItem (openItem, "Open...  (Ctrl+O)");
        juce::PopupMenu recent;
        // Recent entries get ids firstRecentItem plus their index, without full paths and skipping
        // files that no longer exist; menuItemSelected subtracts the base to get the index back.
        settings.recentFiles.createPopupMenuItems (recent, firstRecentItem, false, true);
        recent.addSeparator();
        recent.addItem (clearRecentItem, "Clear the list", settings.recentFiles.getNumFiles() > 0);
        menu.addSubMenu ("Recent", recent);
        menu.addItem (exportItem, "Export...  (Ctrl+E)", player.hasFile());
        menu.addSeparator();
        menu.addItem (quitItem, "Quit  (Ctrl+Q)");
    }
    else if (index == 1)
    {
        for (size_t i = 0; i < Presets::all.size(); ++i)
            menu.addItem (firstPresetItem + (int) i, Presets::all[i]->name);
    }
    else if (index == 2)
    {
        menu.addItem (playItem, player.isPlaying() ? "Pause  (Space)" : "Play  (Space)", player.hasFile());
        menu.addItem (startItem, "Back to the start  (Home)", player.hasFile());
        menu.addItem (loopItem, "Loop  (L)", true, player.isLooping());
    }
    else if (index == 3)
    {
        menu.addItem (audioSettingsItem, "Audio settings...");
        menu.addItem (liveInputItem, "Live input instead of the file", true, player.isLiveInput());
    }
    else
    {
        menu.addItem (keysItem, "Keys and files...");
    }

    return menu;
}

void MainComponent::menuItemSelected (int itemId, int)
{
    // Ranges are tested from the highest down, so recent-file ids, which are also at least
    // firstPresetItem, are never taken for presets.
    if (itemId >= firstRecentItem)
        openFile (settings.recentFiles.getFile (itemId - firstRecentItem));
    else if (itemId >= firstPresetItem)
        applyPreset (*Presets::all[(size_t) (itemId - firstPresetItem)]);
    else if (itemId == openItem)            showOpenDialog();
    else if (itemId == exportItem)          showExportDialog();
    else if (itemId == quitItem)            juce::JUCEApplicationBase::quit();
    else if (itemId == clearRecentItem)     settings.recentFiles.clear();
    else if (itemId == playItem)            togglePlay();
    else if (itemId == startItem)           backToStart();
    else if (itemId == loopItem)            toggleLoop();
    else if (itemId == audioSettingsItem)   showAudioSettings();
    else if (itemId == liveInputItem)       setLiveInput (! player.isLiveInput());
    else if (itemId == keysItem)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Lumora",
                                                "Space plays or pauses, Home goes back to the start, L loops.\n"
                                                "Ctrl+O opens, Ctrl+E exports, Ctrl+Z / Ctrl+Y undo and redo a control.\n\n"
                                                "Opens " + lumora::render::containerTitlesText() + ": drop them on the window.\n"
                                                "Export writes exactly what lumora-render writes with the same settings.",
                                                "OK", this);
}

} // namespace lumora::app
