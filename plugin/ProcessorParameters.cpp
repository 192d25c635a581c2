#include "Processor.h"

namespace
{
    constexpr float lowestCorner = 25.0f;
    constexpr float highestCorner = 16000.0f;

    // Makes a component identical in both channels leave the wet path at its input level.
    constexpr float wetGainPerPercent = 0.009002985f;

    // "off" anywhere in the text means the end that switches the filter out; otherwise digits
    // and points are read as hertz, times 1000 when the text says "k".
    float frequencyFromText (const juce::String& text, float offValue)
    {
        if (text.containsIgnoreCase ("off"))
            return offValue;

        auto digits = text.retainCharacters ("0123456789.");
        auto cursor = digits.getCharPointer();
        double hertz = juce::CharacterFunctions::readDoubleValue (cursor);

        if (text.containsIgnoreCase ("k"))
            hertz *= 1000.0;

        return static_cast<float> (hertz);
    }

    float leadingNumber (const juce::String& text)
    {
        auto cursor = text.getCharPointer();
        return static_cast<float> (juce::CharacterFunctions::readDoubleValue (cursor));
    }

    std::unique_ptr<juce::AudioParameterFloat> makeCornerParameter (const juce::String& id, bool offAtStart)
    {
        const auto range = talven::makeLogRange (lowestCorner, highestCorner, 1.0f);
        const float offValue = offAtStart ? range.start : range.end;

        auto toText = [range, offAtStart] (float value, int)
        {
            const bool off = offAtStart ? value <= range.start : value >= range.end;
            return off ? juce::String ("Off") : talven::freqToStringWithKhz (value, 1, true);
        };

        auto fromText = [offValue] (const juce::String& text)
        {
            return frequencyFromText (text, offValue);
        };

        return std::make_unique<juce::AudioParameterFloat> (id, id, range, offValue, juce::String(),
                                                            juce::AudioProcessorParameter::genericParameter,
                                                            std::move (toText), std::move (fromText));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout LumoraAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    parameters.push_back (makeCornerParameter ("HPF", true));
    parameters.push_back (makeCornerParameter ("LPF", false));

    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (
        "MIX", "Mix", juce::NormalisableRange<float> (-100.0f, 100.0f, 1.0f, 1.0f), 0.0f, juce::String(),
        juce::AudioProcessorParameter::genericParameter,
        [] (float value, int) { return talven::numberText (value) + " %"; },
        leadingNumber));

    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (
        "OUTPUT", "Output", juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, juce::String(),
        juce::AudioProcessorParameter::genericParameter,
        [] (float value, int) { return talven::numberText (value, 1) + " dB"; },
        leadingNumber));

    parameters.push_back (std::make_unique<juce::AudioParameterBool> (
        "BYPASS", "Bypass", false, juce::String(),
        [] (bool value, int) { return juce::String (value ? "Bypassed" : "Normal"); }));

    return { parameters.begin(), parameters.end() };
}

juce::StringArray LumoraAudioProcessor::getListenedParameterIDs() const
{
    return { "HPF", "LPF", "MIX", "OUTPUT", "BYPASS" };
}

void LumoraAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Pushes a corner back to its limit without telling the host or the listeners; the filter
    // keeps the target it had.
    auto pushBack = [this] (const char* id, float limit)
    {
        if (auto* parameter = mParameters.getParameter (id))
            parameter->setValue (parameter->convertTo0to1 (limit));
    };

    auto plainValue = [this] (const char* id)
    {
        auto* value = mParameters.getRawParameterValue (id);
        return value != nullptr ? value->load() : 0.0f;
    };

    // A restored state moves both corners. The first to arrive is not held against the other's
    // old value, which the restore is about to replace (a valid saved pair would otherwise be
    // rejected); the second is checked against the first, so the restored pair ends consistent.
    auto otherCornerStillToCome = [this, &plainValue] (const char* id, const char* otherId)
    {
        const auto* restored = getStateBeingRestored();

        if (restored == nullptr)
            return false;

        const auto mine = restored->getChildWithProperty ("id", id);
        const auto other = restored->getChildWithProperty ("id", otherId);

        return other.hasProperty ("value")
            && restored->indexOf (other) > restored->indexOf (mine)
            && static_cast<float> (other["value"]) != plainValue (otherId);
    };

    if (parameterID == "HPF")
    {
        // At least an octave below the low-pass corner.
        const float limit = 0.5f * plainValue ("LPF");

        if (newValue > limit && ! otherCornerStillToCome ("HPF", "LPF"))
        {
            pushBack ("HPF", limit);
            return;
        }

        if (newValue != highPass.getTargetFrequency())
            highPass.setTargetFrequency (newValue);

        highPassBypass.request (newValue == lowestCorner);
    }
    else if (parameterID == "LPF")
    {
        const float limit = 2.0f * plainValue ("HPF");

        if (newValue < limit && ! otherCornerStillToCome ("LPF", "HPF"))
        {
            pushBack ("LPF", limit);
            return;
        }

        if (newValue != lowPass.getTargetFrequency())
            lowPass.setTargetFrequency (newValue);

        lowPassBypass.request (newValue == highestCorner);
    }
    else if (parameterID == "MIX")
    {
        wetTarget.store (wetGainPerPercent * newValue);
        dryTarget.store (std::min (1.0f - 0.01f * newValue, 1.0f));
    }
    else if (parameterID == "OUTPUT")
    {
        // 2^(0.1660964 × dB) is 10^(dB / 20).
        outputTarget.store (newValue <= -100.0f ? 0.0f : std::exp2 (0.1660964f * newValue));
    }
    else if (parameterID == "BYPASS")
    {
        bypass.request (newValue != 0.0f);
    }
}
