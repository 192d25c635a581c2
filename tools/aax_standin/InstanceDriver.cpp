/*
 * Drives one processor the way an AAX host instance would. Construction registers as the
 * processor's listener with no sample rate and a 1024-sample block. initialise turns two stem
 * codes into a one-bus layout and prepares the processor, process runs blocks under the callback
 * lock, and uninitialise or the destructor releases it. The host's view of the parameters is the
 * vector built at initialise, kept in step by host changes, processor notifications and restored
 * chunks. Saved state is held per calling thread between the size request and the chunk request.
 */
#include "InstanceDriver.h"

namespace aax_standin
{

InstanceDriver::InstanceDriver (std::unique_ptr<juce::AudioProcessor> processor)
    : plugin (std::move (processor))
{
    plugin->addListener (this);
    plugin->setRateAndBufferSizeDetails (0.0, 1024);
}

InstanceDriver::~InstanceDriver()
{
    uninitialise();
    plugin->removeListener (this);
}

// A code missing from the table leaves that side with no bus and is rejected without asking the
// processor. An already prepared processor is released first either way, so a failed call leaves
// it unprepared.
int InstanceDriver::initialise (double rate, juce::uint32 inputStem, juce::uint32 outputStem)
{
    sampleRate = rate;

    juce::AudioProcessor::BusesLayout layout;

    for (const auto& format : stemFormats())
    {
        if (format.code == inputStem)
            layout.inputBuses.add (format.channels);

        if (format.code == outputStem)
            layout.outputBuses.add (format.channels);
    }

    const bool accepted = layout.inputBuses.size() == 1 && layout.outputBuses.size() == 1
                       && plugin->setBusesLayout (layout);

    if (prepared)
    {
        prepared = false;
        plugin->releaseResources();
    }

    if (! accepted)
        return AAX_ERROR_UNIMPLEMENTED;

    // Prepares with the last block size seen, which stays 1024 until process runs with another
    // size; the maximum only grows.
    plugin->setRateAndBufferSizeDetails (rate, lastBlockSize);
    plugin->prepareToPlay (rate, lastBlockSize);
    maximumBlockSize = juce::jmax (maximumBlockSize, lastBlockSize);
    signalLatency = plugin->getLatencySamples();
    prepared = true;

    // Rebuilt on each successful initialise, so host parameters exist only after the first one.
    parameters = describeParameters (*plugin);
    return AAX_SUCCESS;
}

void InstanceDriver::uninitialise()
{
    if (! prepared)
        return;

    prepared = false;
    plugin->releaseResources();
}

void InstanceDriver::process (juce::AudioBuffer<float>& inOut, bool port)
{
    // Holding the callback lock keeps processing apart from anything else that takes it; a
    // suspended processor yields silence.
    const juce::ScopedLock lock (plugin->getCallbackLock());

    if (plugin->isSuspended())
    {
        inOut.clear();
        return;
    }

    const int numSamples = inOut.getNumSamples();

    // A block smaller than the maximum only updates the size details. A block larger than any seen
    // so far prepares again first, e.g. 2048 samples after a 1024 maximum.
    if (numSamples != lastBlockSize)
    {
        if (numSamples > maximumBlockSize)
        {
            plugin->prepareToPlay (sampleRate, numSamples);
            maximumBlockSize = numSamples;
        }

        lastBlockSize = numSamples;
        plugin->setRateAndBufferSizeDetails (sampleRate, numSamples);
    }

    juce::MidiBuffer midi;

    // With the bypass port on, the processor's bypassed path runs instead of processBlock.
    if (port)
        plugin->processBlockBypassed (inOut, midi);
    else
        plugin->processBlock (inOut, midi);
}

HostParameter* InstanceDriver::find (const juce::String& identifier)
{
    for (auto& p : parameters)
        if (p.identifier == identifier)
            return &p;

    return nullptr;
}

const HostParameter* InstanceDriver::find (const juce::String& identifier) const
{
    // Shares the search with the non-const overload.
    return const_cast<InstanceDriver*> (this)->find (identifier);
}

void InstanceDriver::setHostParameter (const juce::String& identifier, float normalised)
{
    auto* p = find (identifier);

    // Compared with the processor's own value, not the host's copy; an unknown identifier is
    // ignored.
    if (p == nullptr || p->parameter->getValue() == normalised)
        return;   // an unchanged value notifies nobody

    p->currentValue = normalised;
    p->parameter->setValueNotifyingHost (normalised);
}

float InstanceDriver::hostValue (const juce::String& identifier) const
{
    const auto* p = find (identifier);
    return p != nullptr ? p->currentValue : 0.0f;
}

bool InstanceDriver::bypassPort() const
{
    // A value of one half or above counts as on. Without a bypass parameter the value reads 0, so
    // the port stays off.
    return hostValue (masterBypassId) >= 0.5f;
}

int InstanceDriver::chunkSizeRequest()
{
    juce::MemoryBlock block;
    // The state is taken outside the lock; only the map access is locked.
    plugin->getStateInformation (block);

    const std::lock_guard<std::mutex> lock (chunkMutex);
    // Replaces any block kept earlier for this thread.
    auto& kept = chunksBySavingThread[std::this_thread::get_id()];
    kept = std::move (block);
    return (int) kept.getSize();
}

std::optional<juce::MemoryBlock> InstanceDriver::chunkRequest()
{
    const std::lock_guard<std::mutex> lock (chunkMutex);
    const auto found = chunksBySavingThread.find (std::this_thread::get_id());

    if (found == chunksBySavingThread.end())
        return std::nullopt;

    // Returns a copy and keeps the entry, so repeated requests on the same thread give the same
    // block until the next size request.
    return found->second;
}

void InstanceDriver::setChunk (const juce::MemoryBlock& chunk)
{
    plugin->setStateInformation (chunk.getData(), (int) chunk.getSize());

    // The host's copy follows the restored state.
    for (auto& p : parameters)
        p.currentValue = p.parameter->getValue();
}

// Matched by the processor's parameter index, so every host entry with that index follows the
// change.
void InstanceDriver::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    // A change made by the processor's own editor reaches the host as a normalised value.
    for (auto& p : parameters)
        if (p.parameter->getParameterIndex() == index)
            p.currentValue = value;
}

void InstanceDriver::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged)
        signalLatency = plugin->getLatencySamples();
}

} // namespace aax_standin
