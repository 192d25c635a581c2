/*
 * Wraps one Lumora processor for the live sink. prepare sets the rate and block size, process runs
 * stereo audio in the output buffers, and set and get convert between plain values and the
 * parameters' 0 to 1 values. Each set limits the value to the table's range, applies the
 * processor's corner corrections, and returns a note when the value given was outside the range.
 * prepare must come before process.
 */
#include "LiveEngine.h"

#include "Processor.h"

namespace lumora::live
{

LiveEngine::LiveEngine()
    : processor (std::make_unique<LumoraAudioProcessor>())
{
}

LiveEngine::~LiveEngine()
{
    // Resources are released only when prepare has run.
    if (isPrepared())
        processor->releaseResources();
}

void LiveEngine::prepare (double sampleRate, int maximumBlockSize)
{
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor->prepareToPlay (sampleRate, maximumBlockSize);
    preparedRate = sampleRate;
}

int LiveEngine::getLatencySamples() const
{
    return processor->getLatencySamples();
}

void LiveEngine::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    // Input is copied to the output only when the buffers differ; processing then runs in place on
    // the output.
    if (outLeft != inLeft)
        std::copy_n (inLeft, n, outLeft);

    if (outRight != inRight)
        std::copy_n (inRight, n, outRight);

    // A buffer over the output's own memory: two channels fit its built-in channel list.
    float* channels[] = { outLeft, outRight };
    juce::AudioBuffer<float> buffer (channels, 2, n);
    processor->processBlock (buffer, noMidi);
}

juce::RangedAudioParameter& LiveEngine::parameterFor (const ParameterTable::Definition& d) const
{
    return processor->parameterFor (d);
}

juce::String LiveEngine::setLimited (const ParameterTable::Definition& d, float plainValue, const juce::String& shown)
{
    auto& parameter = parameterFor (d);
    // The value is limited before converting to 0 to 1, while the note below compares the
    // unlimited value.
    const float limited = ParameterTable::limit (d, plainValue);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (limited));

    // The octave rule may have moved a corner: the parameter follows at once.
    processor->applyCornerCorrections();

    if (plainValue < d.minimum || plainValue > d.maximum)
        return juce::String (d.name) + " " + shown + " is outside " + ParameterTable::rangeText (d) + ": used "
               + parameter.getCurrentValueAsText();

    return {};
}

juce::String LiveEngine::set (const ParameterTable::Definition& d, const juce::String& text)
{
    return setLimited (d, ParameterTable::fromText (d, text), text);
}

juce::String LiveEngine::set (const ParameterTable::Definition& d, float plainValue)
{
    // For a number, the note shows its plain text.
    return setLimited (d, plainValue, juce::String (plainValue));
}

float LiveEngine::get (const ParameterTable::Definition& d) const
{
    auto& parameter = parameterFor (d);
    // Turns the parameter's 0 to 1 value back into its plain value.
    return parameter.convertFrom0to1 (parameter.getValue());
}

juce::String LiveEngine::describe() const
{
    juce::StringArray parts;

    for (const auto* d : ParameterTable::all)
        parts.add (juce::String (d->name) + " " + parameterFor (*d).getCurrentValueAsText());

    return parts.joinIntoString (", ");
}

} // namespace lumora::live
