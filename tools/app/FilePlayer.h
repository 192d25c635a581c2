#pragma once

#include "AudioFiles.h"

#include <juce_audio_devices/juce_audio_devices.h>

class LumoraAudioProcessor;

namespace lumora::app
{

/** Plays an audio file through the processor on the audio device, or the device's input when
    live input is on.

    A reading thread decodes ahead into a ring of fixed chunks; the audio thread takes them, runs
    them through the processor and never allocates, locks or waits. A seek is a new generation:
    the audio thread drops chunks of older ones, restarts the processor's stream and runs its
    latency's worth of the new place through it unheard, so the first sample heard after a seek,
    or at the start, is the one sought, processed exactly as lumora-render processes it. */
class FilePlayer : public juce::AudioIODeviceCallback,
                   private juce::Thread
{
public:
    explicit FilePlayer (LumoraAudioProcessor& processor);
    ~FilePlayer() override;

    // Message thread.

    /** Takes a file to play from its start, paused; nullptr closes it. */
    void open (std::unique_ptr<lumora::render::AudioFileReader> reader);
    bool hasFile() const noexcept                   { return length > 0; }

    void setPlaying (bool shouldPlay) noexcept      { playing = shouldPlay && hasFile(); }
    bool isPlaying() const noexcept                 { return playing.load(); }
    void setLooping (bool shouldLoop) noexcept      { looping = shouldLoop; }
    bool isLooping() const noexcept                 { return looping.load(); }
    void seek (juce::int64 samplePosition) noexcept;

    /** Live input: the device's input runs through the processor instead of the file. */
    void setLiveInput (bool on) noexcept            { liveInput = on; }
    bool isLiveInput() const noexcept               { return liveInput.load(); }

    /** The file's sample at the speakers now: the processor's and the device's latency taken off. */
    juce::int64 getHeardPosition() const noexcept;
    juce::int64 getLength() const noexcept          { return length; }
    double getFileSampleRate() const noexcept       { return fileRate; }

    /** The reader's reason when reading stopped short of the file's end (a damaged stretch, which
        plays as silence); empty while the file reads whole. */
    juce::String getReadFailure() const;

    /** Device callbacks in which the reading thread had not read far enough (heard as a gap). */
    int getStarvedCallbacks() const noexcept        { return starved.load(); }

    /** A device runs at another rate than the file's: it plays at the wrong speed. */
    bool isRateMismatched() const noexcept
    {
        return fileRate.load() > 0.0 && deviceRate.load() > 0.0 && std::abs (fileRate.load() - deviceRate.load()) > 0.5;
    }

    /** Prepares the processor for the device (audioDeviceAboutToStart does it); deviceLatency
        is what the device adds after the callback. */
    void prepare (double rate, int blockSize, int deviceLatency);

    // Audio thread.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

private:
    static constexpr int chunkFrames = 8192;
    static constexpr int numChunks = 48;    // about nine seconds ahead at 44.1 kHz

    struct Chunk
    {
        juce::int64 start = 0;
        int frames = 0;
        juce::uint32 generation = 0;
        juce::AudioBuffer<float> samples { 2, chunkFrames };
    };

    void run() override;            // the reading thread
    void fillChunk (Chunk&, juce::uint32 generation);
    void noteReadFailure (const juce::String& reason);

    // Audio thread.

    /** One piece of a device callback, at most block's length; false leaves it silent. */
    bool renderPiece (const float* const* inputs, int numInputs, int offset, juce::AudioBuffer<float>& piece) noexcept;

    /** Up to n samples of the file into destination from sample offset; fewer when the reading
        thread is behind. */
    int takeFromChunks (juce::AudioBuffer<float>& destination, int offset, int n) noexcept;

    /** Samples of the present generation read ahead. */
    int readyFrames() const noexcept;

    /** Drops older chunks and restarts the processor at the new place; false until its first
        chunks are read. */
    bool startGeneration (juce::uint32 wanted) noexcept;

    LumoraAudioProcessor& processor;

    // Set on the message thread while the reading thread is stopped.
    std::unique_ptr<lumora::render::AudioFileReader> reader;
    std::atomic<juce::int64> length { 0 };
    std::atomic<double> fileRate { 0.0 };

    std::vector<Chunk> chunks;
    juce::AbstractFifo fifo { numChunks };
    int chunkOffset = 0;            // audio thread: samples of the front chunk already taken

    std::atomic<juce::uint32> generation { 1 };
    std::atomic<juce::int64> seekTarget { 0 };
    juce::uint32 playedGeneration = 0;      // audio thread
    juce::int64 inputPosition = 0;          // audio thread: the next file sample into the processor
    juce::int64 streamStart = 0;            // audio thread: where the present generation started

    std::atomic<bool> playing { false }, looping { false }, liveInput { false };
    std::atomic<bool> readFailed { false };     // set by the reading thread once readFailure holds its reason
    juce::String readFailure;
    std::atomic<double> deviceRate { 0.0 };
    std::atomic<juce::int64> heardPosition { 0 };
    std::atomic<int> starved { 0 };

    // Sized when the device starts.
    juce::AudioBuffer<float> block, prerollBlock;
    int latency = 0;
    int deviceLatency = 0;
    juce::MidiBuffer noMidi;

    // Reading thread.
    juce::AudioBuffer<float> readBuffer { 2, chunkFrames };
    juce::uint32 readGeneration = 0;
    juce::int64 readPosition = 0;
    bool readerMoved = true;
};

} // namespace lumora::app
