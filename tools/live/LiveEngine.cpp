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
    if (outLeft != inLeft)
        std::copy_n (inLeft, n, outLeft);

    if (outRight != inRight)
        std::copy_n (inRight, n, outRight);

    // A buffer over the output's own memory: two channels fit its built-in channel list.
    float* channels[] = { outLeft, outRight };
    juce::AudioBuffer<float> buffer (channels, 2, n);
    processor->processBlock (buffer, noMidi);
}

const std::vector<LiveEngine::Control>& LiveEngine::controls()
{
    static const std::vector<Control> list {
        { "mix", "MIX", "-100 (centre removed) ... 0 (untouched) ... 100 (centre only), %" },
        { "hpf", "HPF", "high-pass on the centre, 25 Hz ... 16 kHz; 25 (or \"off\") switches it out" },
        { "lpf", "LPF", "low-pass on the centre, 25 Hz ... 16 kHz; 16000 (or \"off\") switches it out" },
        { "output", "OUTPUT", "output gain, -12 ... 12 dB" },
        { "bypass", "BYPASS", "1 switches the effect out (click-free), 0 back in" },
    };
    return list;
}

juce::RangedAudioParameter* LiveEngine::parameterFor (const juce::String& key) const
{
    for (const auto& control : controls())
        if (key == control.key)
            return processor->mParameters.getParameter (control.parameterId);

    return nullptr;
}

juce::String LiveEngine::setNormalised (juce::RangedAudioParameter& parameter, float plainValue, const juce::String& shown)
{
    const auto& range = parameter.getNormalisableRange();
    const float limited = juce::jlimit (range.start, range.end, plainValue);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (limited));

    // The octave rule may have moved a corner: the parameter follows at once.
    processor->applyCornerCorrections();

    if (limited != plainValue)
        return parameter.getName (32) + " " + shown + " is outside " + juce::String (range.start) + " ... "
               + juce::String (range.end) + ": used " + parameter.getCurrentValueAsText();

    return {};
}

juce::String LiveEngine::set (const juce::String& key, const juce::String& text)
{
    auto* parameter = parameterFor (key);

    if (parameter == nullptr)
        return "unknown control " + key;

    if (key == "bypass")
        return setNormalised (*parameter, text == "on" || text == "true" || text.getFloatValue() >= 0.5f ? 1.0f : 0.0f, text);

    return setNormalised (*parameter, LumoraAudioProcessor::valueFromText (parameter->getParameterID(), text), text);
}

juce::String LiveEngine::set (const juce::String& key, float plainValue)
{
    auto* parameter = parameterFor (key);

    if (parameter == nullptr)
        return "unknown control " + key;

    return setNormalised (*parameter, plainValue, juce::String (plainValue));
}

float LiveEngine::get (const juce::String& key) const
{
    auto* parameter = parameterFor (key);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

juce::NormalisableRange<float> LiveEngine::rangeOf (const juce::String& key) const
{
    auto* parameter = parameterFor (key);
    return parameter != nullptr ? parameter->getNormalisableRange() : juce::NormalisableRange<float>();
}

juce::String LiveEngine::describe() const
{
    juce::StringArray parts;

    for (const auto& control : controls())
        if (auto* parameter = parameterFor (control.key))
            parts.add (parameter->getName (32) + " " + parameter->getCurrentValueAsText());

    return parts.joinIntoString (", ");
}

} // namespace lumora::live
