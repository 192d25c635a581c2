#include "Processor.h"

#include "CornerRule.h"

#include <thread>

namespace
{
    using CornerRule::lowestCorner;
    using CornerRule::highestCorner;
    namespace Table = ParameterTable;

    // Makes a component identical in both channels leave the wet path at its input level.
    constexpr float wetGainPerPercent = 0.009002985f;

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Table::Definition& d)
    {
        // A switch keeps the framework's own text reading, which the table's follows.
        if (d.isSwitch)
            return std::make_unique<juce::AudioParameterBool> (
                d.id, d.name, d.defaultValue >= 0.5f, juce::String(),
                [&d] (bool value, int) { return Table::toText (d, value ? 1.0f : 0.0f); });

        return std::make_unique<juce::AudioParameterFloat> (
            d.id, d.name, Table::rangeOf (d), d.defaultValue, juce::String(),
            juce::AudioProcessorParameter::genericParameter,
            [&d] (float value, int) { return Table::toText (d, value); },
            [&d] (const juce::String& text) { return Table::fromText (d, text); });
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout LumoraAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto* definition : Table::all)
        parameters.push_back (makeParameter (*definition));

    return { parameters.begin(), parameters.end() };
}

float LumoraAudioProcessor::wetGainAtFullMix() noexcept
{
    return wetGainPerPercent * 100.0f;
}

juce::StringArray LumoraAudioProcessor::getListenedParameterIDs() const
{
    juce::StringArray ids;

    for (const auto* definition : Table::all)
        ids.add (definition->id);

    return ids;
}

void LumoraAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    using Table::hpf, Table::lpf;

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

    if (parameterID == hpf.id)
    {
        const float allowed = otherCornerStillToCome (hpf.id, lpf.id)
                                ? newValue
                                : CornerRule::allowedHighPass (newValue, lowPass.getTargetFrequency());
        setCorner (highPass, highPassBypass, highPassCorrection, newValue, allowed, lowestCorner);
    }
    else if (parameterID == lpf.id)
    {
        const float allowed = otherCornerStillToCome (lpf.id, hpf.id)
                                ? newValue
                                : CornerRule::allowedLowPass (newValue, highPass.getTargetFrequency());
        setCorner (lowPass, lowPassBypass, lowPassCorrection, newValue, allowed, highestCorner);
    }
    else if (parameterID == Table::mix.id)
    {
        wetTarget.store (wetGainPerPercent * newValue);
        dryTarget.store (std::min (1.0f - 0.01f * newValue, 1.0f));
    }
    else if (parameterID == Table::output.id)
    {
        // 2^(0.1660964 × dB) is 10^(dB / 20).
        outputTarget.store (newValue <= -100.0f ? 0.0f : std::exp2 (0.1660964f * newValue));
    }
    else if (parameterID == Table::bypass.id)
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
    const std::unique_lock<std::recursive_mutex> gate (correctionGate, std::try_to_lock);

    if (gate.owns_lock())
        deliverCornerCorrections();
}

void LumoraAudioProcessor::deliverCornerCorrections()
{
    const std::tuple<const char*, FirstOrderFilter&, CornerCorrection&> corners[] = {
        { Table::hpf.id, highPass, highPassCorrection },
        { Table::lpf.id, lowPass, lowPassCorrection },
    };

    for (const auto& [id, filter, correction] : corners)
    {
        if (! correction.pending.exchange (false))
            continue;

        auto* parameter = mParameters.getParameter (id);
        const float allowed = filter.getTargetFrequency();

        if (parameter->convertFrom0to1 (parameter->getValue()) != allowed)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (allowed));
    }
}

std::unique_lock<std::recursive_mutex> LumoraAudioProcessor::closeCorrectionGate()
{
    // A correction in flight takes microseconds. A host whose notification of it waits for the
    // thread now reading or restoring would deadlock the two: after 100 ms, the state is read or
    // restored without the gate.
    std::unique_lock<std::recursive_mutex> gate (correctionGate, std::try_to_lock);

    for (int waited = 0; ! gate.owns_lock() && waited < 100; ++waited)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        gate.try_lock();
    }

    return gate;
}

void LumoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto gate = closeCorrectionGate();
    talven::MyAudioProcessor::setStateInformation (data, sizeInBytes);
}

juce::ValueTree LumoraAudioProcessor::stateToSave()
{
    const auto gate = closeCorrectionGate();

    // The parameters as the host reads them: a host compares what it read before saving with
    // what a restore gives back. A correction still on its way would reach the host after the
    // save and make the two differ, so on the message thread it is delivered first; elsewhere it
    // is dropped, and the host keeps the value it wrote (the filter plays the allowed one, as
    // after any second write of a rejected corner).
    if (juce::MessageManager::existsAndIsCurrentThread())
        deliverCornerCorrections();
    else
        for (auto* correction : { &highPassCorrection, &lowPassCorrection })
            correction->pending.store (false);

    return talven::MyAudioProcessor::stateToSave();
}

void LumoraAudioProcessor::stateRestored()
{
    // The filters play the allowed pair: the low-pass, restored second, puts a damaged pair
    // right, except where it cannot go higher (a high-pass above 8 kHz): then the high-pass comes
    // down.
    const float hpf = highPass.getTargetFrequency();
    setCorner (highPass, highPassBypass, highPassCorrection, hpf,
               CornerRule::allowedHighPass (hpf, lowPass.getTargetFrequency()), lowestCorner);

    // The parameters keep what was saved: a session comes back as the user saw it, and a host
    // reads back what it saved. The rule corrects a corner again only when one is set anew.
    for (auto* correction : { &highPassCorrection, &lowPassCorrection })
        correction->pending.store (false);
}

void LumoraAudioProcessor::timerCallback()
{
    applyCornerCorrections();
}
