#include "Lv2Instance.h"

namespace
{
    // How often the parameters (and so an open editor) catch up with the host's values.
    constexpr int syncIntervalMs = 30;

    // The value that no port holds: the first run hands every value on.
    const float notYetSeen = std::numeric_limits<float>::quiet_NaN();
}

Lv2Instance::Lv2Instance (double rate, int nominalBlockLength)
    : processor (std::make_unique<LumoraAudioProcessor>()),
      sampleRate (rate),
      blockLength (juce::jmax (1, nominalBlockLength))
{
    for (uint32_t i = 0; i < Lv2Ports::numHostInputs; ++i)
    {
        const auto& d = Lv2Ports::hostInputParameter (i);
        ranges[i] = ParameterTable::rangeOf (d);
        applied[i] = synced[i] = notYetSeen;
        hostValues[i].store (Lv2Ports::portFromPlain (i, d.defaultValue));
    }

    processor->setRateAndBufferSizeDetails (sampleRate, blockLength);
    processor->prepareToPlay (sampleRate, blockLength);

    startTimer (syncIntervalMs);
}

Lv2Instance::~Lv2Instance()
{
    stopTimer();
    processor->releaseResources();
}

void Lv2Instance::connect (uint32_t port, void* data) noexcept
{
    if (port == Lv2Ports::inLeft || port == Lv2Ports::inRight)
        inputs[port - Lv2Ports::inLeft] = static_cast<const float*> (data);
    else if (port == Lv2Ports::outLeft || port == Lv2Ports::outRight)
        outputs[port - Lv2Ports::outLeft] = static_cast<float*> (data);
    else if (port >= Lv2Ports::firstControl && port < Lv2Ports::firstControl + Lv2Ports::numHostInputs)
        hostInputs[port - Lv2Ports::firstControl] = static_cast<const float*> (data);
    else if (port == Lv2Ports::latency)
        latencyPort = static_cast<float*> (data);
}

void Lv2Instance::activate()
{
    processor->releaseResources();
    takeChangedHostInputs();
    processor->prepareToPlay (sampleRate, blockLength);
}

float Lv2Instance::plainValueFor (uint32_t i, float portValue) const noexcept
{
    // As the parameter would hold it (no allocation: the ranges were made with the instance).
    return ParameterTable::limit (ranges[i], Lv2Ports::plainFromPort (i, portValue));
}

void Lv2Instance::run (uint32_t numSamples) noexcept
{
    if (latencyPort != nullptr)
        *latencyPort = (float) processor->getLatencySamples();

    takeChangedHostInputs();

    if (inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || numSamples == 0)
        return;

    for (int c = 0; c < 2; ++c)
        if (outputs[c] != inputs[c])
            std::copy_n (inputs[c], numSamples, outputs[c]);

    // A buffer over the host's own memory: two channels fit its built-in channel list.
    juce::AudioBuffer<float> buffer (outputs, 2, (int) numSamples);
    processor->processBlock (buffer, noMidi);
}

void Lv2Instance::takeChangedHostInputs() noexcept
{
    for (uint32_t i = 0; i < Lv2Ports::numHostInputs; ++i)
    {
        if (hostInputs[i] == nullptr)
            continue;

        const float value = *hostInputs[i];

        if (value == applied[i] || ! std::isfinite (value))
            continue;

        // It plays from this block on; the parameter itself follows on the message thread.
        applied[i] = value;
        hostValues[i].store (value);
        processor->playPlainValueNow (Lv2Ports::hostInputParameter (i), plainValueFor (i, value));
    }
}

void Lv2Instance::hostValueArrived (uint32_t i, float portValue) noexcept
{
    if (i < Lv2Ports::numHostInputs && std::isfinite (portValue))
        hostValues[i].store (portValue);
}

void Lv2Instance::timerCallback()
{
    for (uint32_t i = 0; i < Lv2Ports::numHostInputs; ++i)
    {
        const float value = hostValues[i].load();

        if (value == synced[i])
            continue;

        synced[i] = value;
        const auto& d = Lv2Ports::hostInputParameter (i);
        processor->setPlainValue (d, plainValueFor (i, value));

        // Setting the parameter ran the change handling with this value; a newer one the audio
        // thread handed on meanwhile must stay the one that plays.
        const float newest = hostValues[i].load();

        if (newest != value)
            processor->playPlainValueNow (d, plainValueFor (i, newest));
    }
}
