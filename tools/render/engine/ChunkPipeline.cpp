#include "ChunkPipeline.h"

#include "ChunkQueue.h"

#include <thread>

namespace lumora::render
{

namespace
{
    // Samples per channel handed between the reading, processing and writing threads, and how
    // many such chunks may wait between two of them.
    constexpr int chunkLength = 16384;
    constexpr size_t chunksInFlight = 4;

    // Enough that the reader always finds one free while the others wait to be processed, are
    // processed or wait to be written (one writer may be a queue's length ahead of another).
    constexpr size_t chunksInCirculation = 2 * chunksInFlight + 3;

    // Whole blocks of the renderer's size, as near chunkLength as they come.
    int runLengthFor (const AlignedRenderer& renderer)
    {
        return std::max (1, chunkLength / renderer.getBlockSize()) * renderer.getBlockSize();
    }

    // The data goes to disk as it is written, every this many chunks, so the final sync does not
    // wait for the whole file.
    constexpr int chunksBetweenWriteBacks = 16;

    /** Runs a chunk holding filled samples of input (none once the input has ended) through the
        renderer in whole blocks, as a host gives them, with silence after the input to flush the
        latency; leaves its aligned part as the chunk's start and length. */
    void processChunk (AlignedRenderer& renderer, const OutputWindow& window, Chunk& chunk, int filled, int runLength, juce::int64& produced)
    {
        const auto wanted = filled > 0 ? filled : std::min<juce::int64> (runLength, window.remainingFrom (produced));
        const int length = (int) ((wanted + renderer.getBlockSize() - 1) / renderer.getBlockSize()) * renderer.getBlockSize();

        for (int c = 0; c < 2; ++c)
            chunk.samples.clear (c, filled, length - filled);

        renderer.processInPlace (chunk.samples, length);

        const auto [first, end] = window.within (produced, length);
        produced += length;
        chunk.start = first;
        chunk.length = end - first;
    }

    /** Output k's pair of channels of the chunk, measured and written; false when the writer failed. */
    bool writeChunk (const OutputFile& output, const Chunk& chunk, int k, int chunksWritten)
    {
        if (chunksWritten % chunksBetweenWriteBacks == 0)
            output.pending.writeBack();

        // Read pointers only: the writers share the chunk.
        const float* pair[] = { chunk.samples.getReadPointer (2 * k, chunk.start), chunk.samples.getReadPointer (2 * k + 1, chunk.start) };
        output.statistics.add (pair[0], pair[1], chunk.length);
        return output.writer.write (pair, chunk.length);
    }

    juce::Result interrupted (const AudioFileReader& reader)
    {
        return juce::Result::fail ("interrupted: " + reader.file.getFileName() + " not rendered");
    }

    /** The same, one step after the other on the calling thread: where every core already renders
        a file of its own, threads for reading and writing would only take turns with them. */
    juce::Result renderInOneThread (AudioFileReader& reader, AlignedRenderer& renderer, const std::vector<OutputFile>& outputs,
                                    const std::function<void (juce::int64, juce::int64)>& progress,
                                    const std::function<bool()>& shouldStop)
    {
        const auto total = reader.length;
        const OutputWindow window { renderer.getLatency(), total };
        const int runLength = runLengthFor (renderer);
        Chunk chunk;
        chunk.samples.setSize (renderer.getNumOutputChannels(), runLength);
        juce::int64 position = 0, produced = 0, written = 0;

        for (int chunks = 1; ! window.isCoveredBy (produced); ++chunks)
        {
            if (shouldStop && shouldStop())
                return interrupted (reader);

            const int filled = position < total ? reader.read (chunk.samples, 0, (int) std::min<juce::int64> (runLength, total - position)) : 0;

            if (reader.failure().isNotEmpty())
                return juce::Result::fail (reader.failure());

            position += filled;
            processChunk (renderer, window, chunk, filled, runLength, produced);
            written += chunk.length;

            for (size_t k = 0; k < outputs.size() && chunk.length > 0; ++k)
                if (! writeChunk (outputs[k], chunk, (int) k, chunks))
                    return juce::Result::fail (outputs[k].writer.failure());

            if (progress)
                progress (written, total);
        }

        return juce::Result::ok();
    }
}

juce::Result renderInChunks (AudioFileReader& reader, AlignedRenderer& renderer, const std::vector<OutputFile>& outputs,
                             const std::function<void (juce::int64, juce::int64)>& progress,
                             const std::function<bool()>& shouldStop, bool overlapped)
{
    if (! overlapped)
        return renderInOneThread (reader, renderer, outputs, progress, shouldStop);

    const auto total = reader.length;
    const OutputWindow window { renderer.getLatency(), total };

    // Reading and writing run beside the processing, each on a thread of its own (a writer for
    // each output file). The chunks go round: read into, processed in place, written out, back to
    // be read into again, so nothing is allocated or copied on the way.
    const int runLength = runLengthFor (renderer);
    std::vector<Chunk> chunks (chunksInCirculation);
    ChunkQueue spare (chunksInCirculation), toProcess (chunksInFlight);
    std::vector<std::unique_ptr<ChunkQueue>> toWrite;

    for (size_t i = 0; i < chunks.size(); ++i)
    {
        chunks[i].samples.setSize (renderer.getNumOutputChannels(), runLength);
        spare.push ((int) i);
    }

    for (size_t k = 0; k < outputs.size(); ++k)
        toWrite.push_back (std::make_unique<ChunkQueue> (chunksInFlight));

    std::atomic<bool> failed { false };
    juce::String readFailure;                       // each written by one thread, read after all joined
    std::vector<juce::String> writeFailures (outputs.size());

    // Closes every hand-over, so that no thread waits on one that has stopped.
    auto closeAll = [&]
    {
        toProcess.close();
        spare.close();

        for (auto& queue : toWrite)
            queue->close();
    };

    std::thread readerThread ([&]
    {
        int i = 0;

        for (juce::int64 position = 0; position < total && ! failed.load() && spare.pop (i);)
        {
            auto& chunk = chunks[(size_t) i];
            chunk.start = 0;
            chunk.length = reader.read (chunk.samples, 0, (int) std::min<juce::int64> (runLength, total - position));
            position += chunk.length;

            if (reader.failure().isNotEmpty())
            {
                readFailure = reader.failure();
                failed = true;
                closeAll();
                break;
            }

            if (! toProcess.push (i))
                break;
        }

        toProcess.close();
    });

    std::vector<std::thread> writerThreads;

    for (size_t k = 0; k < outputs.size(); ++k)
    {
        writerThreads.emplace_back ([&, k]
        {
            int i = 0;

            for (int written = 1; ! failed.load() && toWrite[k]->pop (i); ++written)
            {
                if (! writeChunk (outputs[k], chunks[(size_t) i], (int) k, written))
                {
                    writeFailures[k] = outputs[k].writer.failure();
                    failed = true;
                    closeAll();
                    return;
                }

                if (--chunks[(size_t) i].writersLeft == 0)
                    spare.push (i);
            }
        });
    }

    juce::int64 produced = 0, written = 0;
    bool inputEnded = false;

    while (! window.isCoveredBy (produced) && ! failed.load() && ! (shouldStop && shouldStop()))
    {
        int i = 0;

        if (! inputEnded && ! toProcess.pop (i))
            inputEnded = true;   // all read, or the reader failed (checked above)

        if (inputEnded && (failed.load() || ! spare.pop (i)))
            break;

        auto& chunk = chunks[(size_t) i];
        processChunk (renderer, window, chunk, inputEnded ? 0 : chunk.length, runLength, produced);
        written += chunk.length;

        if (chunk.length == 0)
        {
            spare.push (i);
        }
        else
        {
            chunk.writersLeft = (int) outputs.size();

            for (auto& queue : toWrite)
                queue->push (i);   // refused only once a writer has failed, which ends the loop
        }

        if (progress)
            progress (written, total);
    }

    const bool complete = window.isCoveredBy (produced) && ! failed.load();

    closeAll();   // the writers still write what they were given
    readerThread.join();

    for (auto& thread : writerThreads)
        thread.join();

    if (readFailure.isNotEmpty())
        return juce::Result::fail (readFailure);

    for (const auto& writeFailure : writeFailures)
        if (writeFailure.isNotEmpty())
            return juce::Result::fail (writeFailure);

    if (! complete)
        return interrupted (reader);

    return juce::Result::ok();
}

} // namespace lumora::render
