/*
 * Loads a built plug-in bundle through JUCE's hosting formats, choosing VST3 or LV2 by the
 * bundle's extension, and answers small questions about the loaded processor. The LV2 path reads
 * the plug-in URI from the bundle's manifest and searches only the bundle's parent folder, with
 * one format object made while HOME points at an empty temporary folder. waitForLatencyReport
 * pumps the message loop so that a hosted plug-in can deliver its latency. isLv2 and
 * readsItsOwnTexts tell callers whether the plug-in's own value texts can be relied on.
 */
#include "PluginBundle.h"

#include "MessageLoop.h"

#include <cstdlib>

namespace lumora
{

namespace
{
    /** While it lives, HOME points at an empty folder: LV2 hosting loads every bundle under
        ~/.lv2 first, and an installed copy with the same URI would shadow the bundle asked for. */
    class ScopedEmptyHome
    {
    public:
        ScopedEmptyHome()
        {
            // HOME is remembered only when it was set, so the destructor knows whether to restore
            // it or unset it.
            if (const char* home = std::getenv ("HOME"))
                previous = home;

            // The temporary file names a path; creating it as a directory gives HOME an existing,
            // empty folder.
            folder.getFile().createDirectory();
            ::setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedEmptyHome()
        {
            if (previous.has_value())
                ::setenv ("HOME", previous->c_str(), 1);
            else
                ::unsetenv ("HOME");
        }

    private:
        juce::TemporaryFile folder;
        std::optional<std::string> previous;
    };

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double rate, int block, juce::String& error)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        // When a bundle holds several types, the first one found is loaded.
        format.findAllTypesForFile (found, bundle.getFullPathName());

        if (found.isEmpty())
        {
            error = "no VST3 plug-in found in " + bundle.getFullPathName();
            return {};
        }

        return format.createInstanceFromDescription (*found.getFirst(), rate, block, error);
    }

    // The plug-in URI that the bundle's manifest declares ("<uri> a lv2:Plugin").
    juce::String pluginUriInManifest (const juce::File& bundle)
    {
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
        // Only the first "a lv2:Plugin" counts. The URI is taken between the last '<' before it
        // and the next '>' after that '<'; an empty string results when either is missing.
        const auto declaration = manifest.indexOf ("a lv2:Plugin");

        if (declaration < 0)
            return {};

        const auto open = manifest.substring (0, declaration).lastIndexOfChar ('<');
        const auto close = manifest.indexOfChar (open, '>');
        return open >= 0 && close > open ? manifest.substring (open + 1, close) : juce::String();
    }

    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle, double rate, int block, juce::String& error)
    {
        const auto uri = pluginUriInManifest (bundle);

        if (uri.isEmpty())
        {
            error = "no LV2 plug-in declared in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
            return {};
        }

        // Kept for the whole life of the process: the instance refers to the format's world.
        static std::unique_ptr<juce::LV2PluginFormat> format = []
        {
            // HOME is swapped only while the format is constructed, once per process; each later
            // bundle is added through searchPathsForPlugins.
            ScopedEmptyHome emptyHome;
            return std::make_unique<juce::LV2PluginFormat>();
        }();

        // Searches the bundle's parent folder without recursing and without asynchronous scanning.
        format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);

        juce::OwnedArray<juce::PluginDescription> found;
        // For LV2 the plug-in URI serves as the identifier that findAllTypesForFile looks up.
        format->findAllTypesForFile (found, uri);

        if (found.isEmpty())
        {
            error = "the LV2 plug-in " + uri + " in " + bundle.getFullPathName() + " could not be read";
            return {};
        }

        return format->createInstanceFromDescription (*found.getFirst(), rate, block, error);
    }
}

std::unique_ptr<juce::AudioPluginInstance> loadPluginBundle (const juce::File& bundle,
                                                              double sampleRate,
                                                              int blockSize,
                                                              juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no such plug-in: " + bundle.getFullPathName();
        return {};
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;

    if (bundle.hasFileExtension ("vst3"))
        instance = loadVst3 (bundle, sampleRate, blockSize, error);
    else if (bundle.hasFileExtension ("lv2"))
        instance = loadLv2 (bundle, sampleRate, blockSize, error);
    else
        error = "not a VST3 or LV2 bundle: " + bundle.getFullPathName();

    // Makes sure error is never empty when nullptr comes back, even if the format gave no message.
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be loaded";

    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == name)
            return parameter;

    return nullptr;
}

int waitForLatencyReport (juce::AudioProcessor& plugin, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Without a MessageManager there is no loop to run, so the current latency returns at once. A
    // plug-in whose latency really is 0 makes the loop wait the full timeout.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        while (plugin.getLatencySamples() == 0 && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoopFor (5);

    return plugin.getLatencySamples();
}

bool isLv2 (const juce::AudioProcessor& plugin)
{
    auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin);
    return instance != nullptr && instance->getPluginDescription().pluginFormatName == "LV2";
}

bool readsItsOwnTexts (const juce::AudioProcessor& plugin)
{
    return ! isLv2 (plugin);
}

} // namespace lumora
