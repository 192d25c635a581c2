#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace lumora::app
{

/** What the application remembers between starts, in $XDG_CONFIG_HOME/lumora/lumora.settings
    (~/.config/lumora when unset): the processor's state, the last folder, the window's place, the
    recent files and the audio device. A missing or damaged file starts from nothing. */
class AppSettings
{
public:
    AppSettings();

    static juce::File settingsFile();

    juce::PropertiesFile& properties() noexcept     { return file; }
    juce::RecentlyOpenedFilesList recentFiles;

    juce::File lastFolder() const;
    void setLastFolder (const juce::File& folder);

    /** Writes the file now (also done when the object goes). */
    void save();

private:
    static juce::PropertiesFile::Options options();

    juce::PropertiesFile file;
};

} // namespace lumora::app
