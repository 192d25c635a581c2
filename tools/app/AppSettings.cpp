/*
 * Keeps the application's settings in an XML properties file at an XDG location, with the
 * recent-files list stored in it as one string.
 */
#include "AppSettings.h"

namespace lumora::app
{

juce::PropertiesFile::Options AppSettings::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "lumora";
    o.filenameSuffix = "settings";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    // A change is written about 500 ms after it is made.
    o.millisecondsBeforeSaving = 500;
    return o;
}

juce::File AppSettings::settingsFile()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // An unset or relative XDG_CONFIG_HOME falls back to ~/.config.
    const auto base = juce::File::isAbsolutePath (xdg) ? juce::File (xdg) : juce::File ("~/.config");
    return base.getChildFile ("lumora").getChildFile ("lumora.settings");
}

AppSettings::AppSettings() : file (settingsFile(), options())
{
    recentFiles.setMaxNumberOfItems (10);
    recentFiles.restoreFromString (file.getValue ("recentFiles"));
    // Holds at most ten entries; files that no longer exist are dropped at start.
    recentFiles.removeNonExistentFiles();
}

juce::File AppSettings::lastFolder() const
{
    const juce::File folder (file.getValue ("lastFolder"));
    // An empty, relative or no longer existing folder falls back to the user's music folder.
    return juce::File::isAbsolutePath (folder.getFullPathName()) && folder.isDirectory()
               ? folder : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

void AppSettings::setLastFolder (const juce::File& folder)
{
    file.setValue ("lastFolder", folder.getFullPathName());
}

void AppSettings::save()
{
    file.setValue ("recentFiles", recentFiles.toString());
    // The folder may not exist yet on a first run.
    file.getFile().getParentDirectory().createDirectory();
    file.saveIfNeeded();
}

} // namespace lumora::app
