#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Our stand-in for the AAX wrapper's side of a plug-in scan: what it declares to an AAX host, built
    from a processor and the build's identity settings (the JucePlugin_* definitions), so that it can
    be tested where no AAX SDK or host exists. Written from what the wrapper is documented to declare;
    no SDK code. */
namespace aax_standin
{

constexpr juce::uint32 fourCC (const char (&code)[5])
{
    return ((juce::uint32) (unsigned char) code[0] << 24) | ((juce::uint32) (unsigned char) code[1] << 16)
         | ((juce::uint32) (unsigned char) code[2] << 8) | (juce::uint32) (unsigned char) code[3];
}

/** An AAX stem format: its code is the format's index × 65536 + its channel count. */
struct StemFormat
{
    const char* name;
    juce::uint32 code;
    juce::AudioChannelSet channels;
    int layoutNumber;   // numbering used in the type identifiers: position in the table, from 1
};

/** The wrapper's table, in its order. */
const std::vector<StemFormat>& stemFormats();

struct Property
{
    juce::String name;
    juce::uint32 value;
};

struct Configuration
{
    juce::uint32 inputStem = 0, outputStem = 0;
    std::vector<Property> properties;   // in the order the wrapper adds them

    juce::uint32 property (const juce::String& name) const;
};

struct HostParameter
{
    juce::String identifier;      // "MasterBypassID" for the processor's bypass parameter
    juce::String name;            // cut to 31 characters
    juce::String shortName;       // the first 4 characters
    float defaultValue = 0.0f;    // normalised
    float currentValue = 0.0f;    // normalised
    int numSteps = 0;
    bool discrete = false;
    bool automatable = true;
    bool inverted = false;
    juce::AudioProcessorParameter* parameter = nullptr;
};

struct EffectDescription
{
    juce::StringArray names;
    juce::uint32 category = 0;
    juce::String effectIdentifier;
    juce::String manufacturer;
    juce::StringArray packageNames;
    juce::uint32 versionCode = 0;
    std::vector<Configuration> configurations;
};

/** Which stem formats the host supports; empty for a host that does not answer the query. */
using StemSupport = std::function<bool (juce::uint32 stemCode)>;

/** One scan: creates a temporary processor with the factory, describes it and destroys it. */
EffectDescription describe (const std::function<std::unique_ptr<juce::AudioProcessor>()>& createProcessor,
                            const StemSupport& hostSupports = {});

/** The parameters the wrapper creates for an initialised instance, in the processor's order. */
std::vector<HostParameter> describeParameters (juce::AudioProcessor& processor);

/** The host parameter identifier of the master bypass. */
inline const juce::String masterBypassId { "MasterBypassID" };

} // namespace aax_standin
