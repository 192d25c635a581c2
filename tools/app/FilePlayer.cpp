/*
 * Plays an opened file through the processor in real time while a reading thread decodes ahead.
 * run fills fixed chunks in a ring managed by an AbstractFifo and stamps each chunk with the
 * generation that was current when it was read. The audio callback splits each device buffer into
 * pieces no longer than block, takes chunks, processes them and publishes the position heard. A
 * seek, or a loop back to the start on the audio thread, only stores seekTarget and bumps
 * generation. The reading thread then moves its reader, and startGeneration drops stale chunks and
 * runs the processor's latency through unheard. open must stop the thread before it swaps the
 * reader, and prepare must run before callbacks so that block and prerollBlock have their sizes.
 */
#include "FilePlayer.h"

#include "Processor.h"

namespace lumora::app
{

FilePlayer::FilePlayer (LumoraAudioProcessor& p)
    : juce::Thread ("Lumora file reader"), processor (p), chunks (numChunks)
{
}

FilePlayer::~FilePlayer()
{
    // The reading thread uses reader, chunks and readBuffer, so it is stopped, waiting up to two
    // seconds, before those members go away.
    stopThread (2000);
}

void FilePlayer::open (std::unique_ptr<lumora::render::AudioFileReader> newReader)
{
    // Clearing playing first makes renderPiece return silence, so the audio thread stops taking
    // chunks while the reading thread is stopped and its state is replaced.
    playing = false;
    stopThread (2000);

    reader = std::move (newReader);
    // Sized to the reader's channel count, with at least two channels, so a file with any channel
    // count reads whole. fillChunk copies only channels 0 and 1, or channel 0 twice for mono.
    readBuffer.setSize (std::max (2, reader != nullptr ? reader->numChannels : 2), chunkFrames);   // the first two play
    length = reader != nullptr ? reader->length : 0;
    fileRate = reader != nullptr ? reader->sampleRate : 0.0;
    heardPosition = 0;
    readFailed = false;
    readFailure = {};
    // The generation bump makes the restarted thread seek the new reader even when readGeneration
    // equals the current generation from the previous file. Chunks left from that file carry an
    // older generation, so the audio thread drops them.
    seek (0);

    // run dereferences reader without checking it, so the thread starts only when there is a file.
    if (reader != nullptr)
        startThread();
}

void FilePlayer::seek (juce::int64 samplePosition) noexcept
{
    // Clamped to the file: on a 1000-sample file, seek (-5) gives 0 and seek (1100) gives 1000.
    // heardPosition is set at once so the display jumps before the audio catches up.
    const auto target = juce::jlimit<juce::int64> (0, std::max<juce::int64> (0, length.load()), samplePosition);
    seekTarget = target;
    heardPosition = target;
    // The release store publishes seekTarget before the new generation, so a thread that acquires
    // the new generation reads the matching target.
    generation.fetch_add (1, std::memory_order_release);
}

juce::int64 FilePlayer::getHeardPosition() const noexcept
{
    return heardPosition.load();
}

juce::String FilePlayer::getReadFailure() const
{
    // The acquire load pairs with the release store in noteReadFailure, so once the flag reads
    // true, readFailure is complete and no longer written.
    return readFailed.load (std::memory_order_acquire) ? readFailure : juce::String();
}

void FilePlayer::noteReadFailure (const juce::String& reason)
{
    // Written once, before the flag, and never again while the file is open.
    if (! readFailed.load (std::memory_order_relaxed))
    {
        readFailure = reason;
        readFailed.store (true, std::memory_order_release);
    }
}

//==============================================================================
void FilePlayer::run()
{
    // Reading-thread loop: it checks for a new generation on each pass, then fills at most one
    // chunk.
    while (! threadShouldExit())
    {
        const auto wanted = generation.load (std::memory_order_acquire);

        // Several quick seeks collapse into the latest one. Chunks already queued keep their older
        // generation and are skipped by the audio thread.
        if (wanted != readGeneration)
        {
            readGeneration = wanted;
            readPosition = seekTarget.load();

            // A reader that cannot move (it stopped at a damaged stretch) gives silence from here
            // on, so the time line, the position shown and the end stay the file's.
            readerMoved = reader->seek (readPosition);

            if (! readerMoved)
                noteReadFailure (reader->file.getFullPathName() + ": reading cannot move to sample " + juce::String (readPosition));
        }

        // At the file's end or with the ring full, the thread polls every 20 ms instead of
        // spinning. After the end it idles until a seek bumps the generation.
        if (readPosition >= reader->length || fifo.getFreeSpace() == 0)
        {
            wait (20);
            continue;
        }

        int start1, size1, start2, size2;
        // The reading thread is the only writer, so asking for one slot always yields it in
        // start1. The chunk is filled before finishedWrite, so the audio thread never sees a
        // half-written chunk.
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        fillChunk (chunks[(size_t) start1], readGeneration);
        fifo.finishedWrite (1);
    }
}

void FilePlayer::fillChunk (Chunk& chunk, juce::uint32 chunkGeneration)
{
    // The last chunk is shorter: with length 10000 and readPosition 8192, wanted is 1808.
    const int wanted = (int) std::min<juce::int64> (chunkFrames, reader->length - readPosition);
    int got = readerMoved ? reader->read (readBuffer, 0, wanted) : 0;

    // A damaged stretch plays as silence: the positions stay those of the file.
    if (got < wanted)
    {
        // After a failed seek the failure is already noted, so only a short read from a reader
        // that did move reports the reader's reason.
        if (readerMoved)
            noteReadFailure (reader->failure());

        readBuffer.clear (got, wanted - got);
        // The padded silence counts as read, so readPosition keeps advancing in file time and the
        // stream still reaches the file's end.
        got = wanted;
    }

    // A mono file plays on both channels.
    chunk.samples.copyFrom (0, 0, readBuffer, 0, 0, got);
    chunk.samples.copyFrom (1, 0, readBuffer, reader->numChannels > 1 ? 1 : 0, 0, got);
    chunk.start = readPosition;
    chunk.frames = got;
    chunk.generation = chunkGeneration;
    readPosition += got;
}

//==============================================================================
void FilePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(), device->getOutputLatencyInSamples());
}

void FilePlayer::prepare (double rate, int blockSize, int outputLatency)
{
    // The rate and block size are set before prepareToPlay, and the latency is read only
    // afterwards, so it matches them.
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    latency = processor.getLatencySamples();
    deviceLatency = outputLatency;

    block.setSize (2, blockSize);
    // prerollBlock holds the latency's worth of samples for startGeneration. It has at least one
    // sample so the buffer is never empty when the latency is 0.
    prerollBlock.setSize (2, std::max (1, latency));
    deviceRate = rate;
    // generation starts at 1, so 0 never matches it. The next playing piece therefore goes through
    // startGeneration and gives the freshly prepared processor its preroll.
    playedGeneration = 0;   // the processor starts a new stream
}

void FilePlayer::audioDeviceStopped()
{
    // A zero rate keeps isRateMismatched false while no device runs.
    deviceRate = 0.0;
    processor.releaseResources();
}

// Chunks are consumed partly through chunkOffset. For example, with n = 512 and a front chunk of
// 8192 frames at offset 8000, it takes 192 samples, releases that chunk, then takes 320 from the
// next one. Generations are not checked here; startGeneration has already dropped older chunks.
int FilePlayer::takeFromChunks (juce::AudioBuffer<float>& destination, int offset, int n) noexcept
{
    int taken = 0;

    while (taken < n && fifo.getNumReady() > 0)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        auto& chunk = chunks[(size_t) start1];
        const int count = std::min (n - taken, chunk.frames - chunkOffset);

        for (int c = 0; c < 2; ++c)
            destination.copyFrom (c, offset + taken, chunk.samples, c, chunkOffset, count);

        taken += count;
        chunkOffset += count;

        // A chunk is released only once it is fully consumed, so the reading thread cannot
        // overwrite samples that are still to be played.
        if (chunkOffset == chunk.frames)
        {
            chunkOffset = 0;
            fifo.finishedRead (1);
        }
    }

    inputPosition += taken;
    return taken;
}

void FilePlayer::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                   int numOutputs, int numSamples,
                                                   const juce::AudioIODeviceCallbackContext&)
{
    // All outputs are cleared first. Channels beyond two, and everything after a piece that
    // returns false, stay silent.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    for (int done = 0; done < numSamples;)
    {
        // A device buffer larger than the block size given to prepare is processed in pieces. A
        // 4096-sample callback with a 2048-sample block runs two pieces.
        const int n = std::min (numSamples - done, block.getNumSamples());
        // The piece refers to block's memory, so nothing is allocated on the audio thread.
        juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), 2, n);

        if (! renderPiece (inputs, numInputs, done, piece))
            return;

        for (int c = 0; c < std::min (numOutputs, 2); ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::copy (outputs[c] + done, piece.getReadPointer (c), n);

        done += n;
    }
}

bool FilePlayer::renderPiece (const float* const* inputs, int numInputs, int offset, juce::AudioBuffer<float>& piece) noexcept
{
    const int n = piece.getNumSamples();

    if (liveInput.load())
    {
        for (int c = 0; c < 2; ++c)
        {
            // A mono input feeds both channels through min (c, numInputs - 1). Without inputs the
            // piece is silent. No file state changes in this mode.
            const float* in = numInputs > 0 ? inputs[std::min (c, numInputs - 1)] : nullptr;

            if (in != nullptr)
                piece.copyFrom (c, 0, in + offset, n);
            else
                piece.clear (c, 0, n);
        }

        processor.processBlock (piece, noMidi);
        return true;
    }

    if (! playing.load())
        return false;

    const auto wanted = generation.load (std::memory_order_acquire);

    // A new generation whose chunks are not ready yet leaves this callback silent; the next
    // callback tries again.
    if (wanted != playedGeneration && ! startGeneration (wanted))
        return false;

    const auto fileLength = length.load();
    const auto remaining = fileLength - inputPosition;

    // Silence rather than a guess while the reading thread catches up; the stream goes on where
    // it stood, so nothing heard is out of place.
    if (remaining > 0 && readyFrames() < std::min<juce::int64> (n, remaining))
    {
        ++starved;
        return false;
    }

    const int fromFile = takeFromChunks (piece, 0, (int) std::min<juce::int64> (n, std::max<juce::int64> (0, remaining)));

    if (fromFile < n)
    {
        piece.clear (fromFile, n - fromFile);
        // Zeros past the end still advance inputPosition, so the position arithmetic below keeps
        // counting through the processor's tail.
        inputPosition += n - fromFile;    // the latency's tail after the file's end
    }

    processor.processBlock (piece, noMidi);

    // The first file sample in this piece's output. With latency 1024 and a start at 0, the
    // preroll leaves inputPosition at 1024; a 512-sample piece then makes it 1536, so heard = 1536
    // - 512 - 1024 = 0.
    const auto heard = inputPosition - n - latency;
    // The device latency is taken off, and the result is clamped so the display never shows a
    // place before the seek point while that latency drains.
    heardPosition = juce::jlimit<juce::int64> (streamStart, fileLength, heard - deviceLatency);

    if (heard + n >= fileLength)
    {
        // What follows the file's last sample is the processor's ringing into silence: not the file.
        const auto inside = (int) std::max<juce::int64> (0, fileLength - heard);
        piece.clear (inside, n - inside);

        if (looping.load())
        {
            // The same steps as seek, done on the audio thread; the next piece restarts through
            // startGeneration at 0.
            seekTarget = 0;
            generation.fetch_add (1, std::memory_order_release);
        }
        else
        {
            playing = false;
            // Stopping exactly at the length is what lets togglePlay rewind to 0 on the next play.
            heardPosition = fileLength;
        }
    }

    return true;
}

int FilePlayer::readyFrames() const noexcept
{
    int start1, size1, start2, size2;
    const int ready = fifo.getNumReady();
    // prepareToRead here only inspects the ready chunks without consuming them. The reading thread
    // may add chunks at the same time, so the count is a lower bound.
    fifo.prepareToRead (ready, start1, size1, start2, size2);
    // Starts negative by what is already taken from the front chunk, so only untaken samples
    // count.
    juce::int64 frames = -chunkOffset;

    for (int i = 0; i < size1; ++i)
        if (chunks[(size_t) (start1 + i)].generation == playedGeneration)
            frames += chunks[(size_t) (start1 + i)].frames;

    for (int i = 0; i < size2; ++i)
        if (chunks[(size_t) (start2 + i)].generation == playedGeneration)
            frames += chunks[(size_t) (start2 + i)].frames;

    return (int) std::min<juce::int64> (frames, std::numeric_limits<int>::max());
}

bool FilePlayer::startGeneration (juce::uint32 wanted) noexcept
{
    // Chunks read for an earlier place are dropped.
    while (fifo.getNumReady() > 0)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (1, start1, size1, start2, size2);

        // Drops from the front up to the first chunk of the wanted generation. chunkOffset is
        // reset because any partly taken chunk is thrown away with the others.
        if (chunks[(size_t) start1].generation == wanted)
            break;

        chunkOffset = 0;
        fifo.finishedRead (1);
    }

    // The reading thread has not yet produced a chunk for the new place, so the piece stays silent
    // and the next one retries.
    if (fifo.getNumReady() == 0)
        return false;

    int start1, size1, start2, size2;
    fifo.prepareToRead (1, start1, size1, start2, size2);
    // The chunk's start is the position the reading thread actually read from for this generation.
    const auto start = chunks[(size_t) start1].start;
    const auto fileLength = length.load();

    playedGeneration = wanted;
    inputPosition = streamStart = start;

    // The latency's worth of the new place runs through unheard: the next sample out is `start`.
    if (readyFrames() < std::min<juce::int64> (latency, fileLength - start))
    {
        // Back to 0 so the next piece retries the whole start. The chunks already read belong to
        // wanted and are kept.
        playedGeneration = 0;
        return false;
    }

    // The reset keeps processor state from the old place out of the new one.
    processor.reset();
    const int fromFile = takeFromChunks (prerollBlock, 0, (int) std::min<juce::int64> (latency, fileLength - start));
    prerollBlock.clear (fromFile, latency - fromFile);
    // Counts the zero padding too: with latency 1024 and only 300 samples left, inputPosition
    // becomes start + 1024. The preroll's output is thrown away.
    inputPosition = start + latency;
    processor.processBlock (prerollBlock, noMidi);
    return true;
}

} // namespace lumora::app
