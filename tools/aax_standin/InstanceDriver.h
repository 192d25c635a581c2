#pragma once

#include "EffectDescription.h"

/** Our stand-in for the AAX wrapper's side of one plug-in instance: it calls the processor in the
    order the wrapper does (creation, initialisation, processing calls with the bypass port, chunk
    traffic, parameter traffic, uninitialisation), so the processor's reliance on that order can
    be tested without an AAX host. */
namespace aax_standin
{

/** The AAX result for a layout the processor does not accept. */
constexpr int AAX_SUCCESS = 0;
constexpr int AAX_ERROR_UNIMPLEMENTED = -20008;

class InstanceDriver : private juce::AudioProcessorListener
{
public:
    /** Creation: remembered block size and maximum 1024, sample rate 0. */
    explicit InstanceDriver (std::unique_ptr<juce::AudioProcessor> processor);
    ~InstanceDriver() override;

    /** The host's init with its sample rate and stem formats; then the host parameters exist. */
    int initialise (double sampleRate, juce::uint32 inputStem = 0x10002, juce::uint32 outputStem = 0x10002);
    void uninitialise();

    /** One processing call: in-place over numChannels × numSamples, with the bypass port. */
    void process (juce::AudioBuffer<float>& inOut, bool bypassPort);

    /** A host change of a parameter by its AAX identifier, as a normalised value. */
    void setHostParameter (const juce::String& identifier, float normalised);

    /** The host's copy of a parameter's normalised value. */
    float hostValue (const juce::String& identifier) const;

    /** The bypass port as the host drives it from the master bypass parameter. */
    bool bypassPort() const;

    /** Saving: the size request fills a block kept for the calling thread; the chunk request on
        the same thread copies it out. A chunk request on a thread that asked for no size fails. */
    int chunkSizeRequest();
    std::optional<juce::MemoryBlock> chunkRequest();

    /** Restoring: hands the chunk to the processor, then reads every parameter back. */
    void setChunk (const juce::MemoryBlock& chunk);

    int reportedLatency() const noexcept        { return signalLatency; }
    bool isPrepared() const noexcept            { return prepared; }
    const std::vector<HostParameter>& hostParameters() const noexcept { return parameters; }
    juce::AudioProcessor& processor() noexcept  { return *plugin; }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    HostParameter* find (const juce::String& identifier);
    const HostParameter* find (const juce::String& identifier) const;

    std::unique_ptr<juce::AudioProcessor> plugin;
    double sampleRate = 0.0;
    int lastBlockSize = 1024;
    int maximumBlockSize = 1024;
    bool prepared = false;
    int signalLatency = 0;
    std::vector<HostParameter> parameters;
    std::map<std::thread::id, juce::MemoryBlock> chunksBySavingThread;
    std::mutex chunkMutex;
};

} // namespace aax_standin
