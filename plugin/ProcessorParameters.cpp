#include "Processor.h"

#include "CornerRule.h"

namespace
{
    using CornerRule::lowestCorner;
    using CornerRule::highestCorner;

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

    bool isCorner (const juce::String& parameterID)
    {
        return parameterID == "HPF" || parameterID == "LPF";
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

float LumoraAudioProcessor::wetGainAtFullMix() noexcept
{
    return wetGainPerPercent * 100.0f;
}

float LumoraAudioProcessor::valueFromText (const juce::String& parameterID, const juce::String& text)
{
    if (isCorner (parameterID))
        return frequencyFromText (text, parameterID == "HPF" ? lowestCorner : highestCorner);

    return leadingNumber (text);
}

bool LumoraAudioProcessor::canReadText (const juce::String& parameterID, const juce::String& text)
{
    if (isCorner (parameterID))
        return text.containsIgnoreCase ("off") || text.containsAnyOf ("0123456789");

    auto cursor = text.trimStart().getCharPointer();

    if (*cursor == '-' || *cursor == '+')
        ++cursor;

    if (*cursor == '.')
        ++cursor;

    return cursor.isDigit();
}

juce::String LumoraAudioProcessor::readableTextHint (const juce::String& parameterID)
{
    return isCorner (parameterID) ? "a frequency such as 120 Hz or 2.5k, or off" : "a number";
}

juce::StringArray LumoraAudioProcessor::getListenedParameterIDs() const
{
    return { "HPF", "LPF", "MIX", "OUTPUT", "BYPASS" };
}

void LumoraAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    auto plainValue = [this] (const char* id)
    {
        auto* value = mParameters.getRawParameterValue (id);
        return value != nullptr ? value->load() : 0.0f;
    };

    // A restored state moves both corners. The first to arrive is not held against the other's
    // old value, which the restore is about to replace (a valid saved pair would otherwise be
    // moved); the second is checked against the first, so the restored pair ends consistent.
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
        const float allowed = otherCornerStillToCome ("HPF", "LPF")
                                ? newValue
                                : CornerRule::allowedHighPass (newValue, lowPass.getTargetFrequency());
        setCorner (highPass, highPassBypass, highPassCorrection, newValue, allowed, lowestCorner);
    }
    else if (parameterID == "LPF")
    {
        const float allowed = otherCornerStillToCome ("LPF", "HPF")
                                ? newValue
                                : CornerRule::allowedLowPass (newValue, highPass.getTargetFrequency());
        setCorner (lowPass, lowPassBypass, lowPassCorrection, newValue, allowed, highestCorner);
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

void LumoraAudioProcessor::setCorner (FirstOrderFilter& filter, talven::BypassProcessor<float>& filterSwitch,
                                      CornerCorrection& correction, float value, float allowed, float offValue) noexcept
{
    if (allowed != value)
    {
        // The parameter is corrected once for each value the rule moved (on the message thread,
        // never here: this may be the audio thread). A host whose automation keeps writing that
        // same value is not fought block after block; the filter plays the allowed value anyway.
        if (correction.rejected.exchange (value) != value)
            correction.pending.store (true);
    }
    else if (value != filter.getTargetFrequency())
    {
        correction.rejected.store (std::numeric_limits<float>::quiet_NaN());   // a fresh, valid value
    }

    if (allowed != filter.getTargetFrequency())
        filter.setTargetFrequency (allowed);

    // The end of the range means off: the filter is faded out, then skipped.
    filterSwitch.request (allowed == offValue);
}

void LumoraAudioProcessor::applyCornerCorrections()
{
    showCornersAsPlayed (false);
}

void LumoraAudioProcessor::showCornersAsPlayed (bool evenWithoutPendingCorrection)
{
    const std::tuple<const char*, FirstOrderFilter&, CornerCorrection&> corners[] = {
        { "HPF", highPass, highPassCorrection },
        { "LPF", lowPass, lowPassCorrection },
    };

    for (const auto& [id, filter, correction] : corners)
    {
        if (! correction.pending.exchange (false) && ! evenWithoutPendingCorrection)
            continue;

        auto* parameter = mParameters.getParameter (id);
        const float allowed = filter.getTargetFrequency();

        if (parameter->convertFrom0to1 (parameter->getValue()) != allowed)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (allowed));
    }
}

juce::ValueTree LumoraAudioProcessor::stateToSave()
{
    // The corners are saved where they play, and the host is told of them first: a host that
    // reads the parameters right after saving must read what a restore will give back.
    showCornersAsPlayed (true);
    auto state = talven::MyAudioProcessor::stateToSave();

    for (const auto& [id, filter] : { std::pair<const char*, FirstOrderFilter&> { "HPF", highPass },
                                      std::pair<const char*, FirstOrderFilter&> { "LPF", lowPass } })
    {
        auto child = state.getChildWithProperty ("id", id);

        if (child.isValid())
            child.setProperty ("value", filter.getTargetFrequency(), nullptr);
    }

    return state;
}

void LumoraAudioProcessor::stateRestored()
{
    // The low-pass, restored second, puts a damaged pair right, except where it cannot go higher
    // (a high-pass above 8 kHz): then the high-pass comes down.
    const float hpf = highPass.getTargetFrequency();
    setCorner (highPass, highPassBypass, highPassCorrection, hpf,
               CornerRule::allowedHighPass (hpf, lowPass.getTargetFrequency()), lowestCorner);

    applyCornerCorrections();
}

void LumoraAudioProcessor::timerCallback()
{
    applyCornerCorrections();
}
