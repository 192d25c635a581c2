#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumora
{

/** Loads the plug-in inside a built VST3 (a .vst3 bundle) or LV2 (a .lv2 bundle folder) through the
    framework's hosting, as a host would. Returns nullptr and fills error when it cannot. */
std::unique_ptr<juce::AudioPluginInstance> loadPluginBundle (const juce::File& bundle,
                                                              double sampleRate,
                                                              int blockSize,
                                                              juce::String& error);

/** The parameter a host lists under this name (the bypass of a hosted LV2's enable port is the
    instance's bypass parameter, not one of these), or nullptr. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name);

/** Runs the message loop until the plug-in has reported a latency, for at most timeoutMs, and
    returns the latency. A hosted VST3 reports it through the message loop after preparing, a
    hosted LV2 from its first processing call. */
int waitForLatencyReport (juce::AudioProcessor& plugin, int timeoutMs = 1000);

/** True when the plug-in's format carries the plug-in's own value texts and text reading, as a
    VST3 does. An LV2 does not: its host shows and reads plain numbers. */
bool readsItsOwnTexts (const juce::AudioProcessor& plugin);

/** True for a plug-in loaded from an LV2 bundle. */
bool isLv2 (const juce::AudioProcessor& plugin);

} // namespace lumora
