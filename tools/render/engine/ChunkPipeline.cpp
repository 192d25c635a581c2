#include "ChunkPipeline.h"

#include <tbb/parallel_pipeline.h>

namespace lumora::render
{

namespace
{
    // Samples per channel in one chunk, and how many chunks are on their way at once: being read,
    // processed, written, or waiting between two of those.
    constexpr int chunkLength = 16384;
    constexpr size_t chunksInFlight = 8;

    // The data goes to disk as it is written, every this many chunks, so the final sync does not
    // wait for the whole file.
    constexpr int chunksBetweenWriteBacks = 16;

    /** A run of samples on its way through the stages. The engine's stream gets streamLength
        samples of it: the filled samples of input, then silence (to flush the latency once the
        input has ended). What lines up with the input is then length samples from start. */
    struct Chunk
    {
        juce::AudioBuffer<float> samples;
        int filled = 0;
        int streamLength = 0;
        int start = 0;
        int length = 0;
    };

    // Whole blocks of the renderer's size, as near chunkLength as they come.
    int runLengthFor (const AlignedRenderer& renderer)
    {
        return std::max (1, chunkLength / renderer.getBlockSize()) * renderer.getBlockSize();
    }

    int wholeBlocks (juce::int64 samples, int blockSize)
    {
        return (int) ((samples + blockSize - 1) / blockSize) * blockSize;
    }

    /** Output k's pair of channels of the chunk, measured and written; false when the writer failed. */
    bool writeChunk (const OutputFile& output, const Chunk& chunk, int k, int chunksWritten)
    {
        if (chunksWritten % chunksBetweenWriteBacks == 0)
            output.pending.writeBack();

        const float* pair[] = { chunk.samples.getReadPointer (2 * k, chunk.start), chunk.samples.getReadPointer (2 * k + 1, chunk.start) };
        output.statistics.add (pair[0], pair[1], chunk.length);
        return output.writer.write (pair, chunk.length);
    }
}

juce::Result renderInChunks (AudioFileReader& reader, AlignedRenderer& renderer, const std::vector<OutputFile>& outputs,
                             const std::function<void (juce::int64, juce::int64)>& progress,
                             const std::function<bool()>& shouldStop)
{
    const auto total = reader.length;
    const OutputWindow window { renderer.getLatency(), total };
    const int runLength = runLengthFor (renderer);

    // Every stage takes the chunks in order, one at a time, and at most chunksInFlight are on
    // their way: the chunk read next is always the one the last stage has finished with. The
    // stages overlap where threads are free (reading the next chunk while one is processed and
    // another written), and run in turn where every core already renders a file.
    std::vector<Chunk> chunks (chunksInFlight);

    for (auto& chunk : chunks)
        chunk.samples.setSize (renderer.getNumOutputChannels(), runLength);

    size_t chunksRead = 0;
    juce::int64 position = 0, streamed = 0, produced = 0, written = 0;
    std::vector<int> chunksWritten (outputs.size(), 0);
    std::atomic<bool> failed { false };
    bool stopped = false;
    juce::String failure;   // set by one stage at a time, read once all have finished

    auto fail = [&] (const juce::String& reason)
    {
        if (! failed.exchange (true))
            failure = reason;
    };

    auto read = tbb::make_filter<void, Chunk*> (tbb::filter_mode::serial_in_order, [&] (tbb::flow_control& control) -> Chunk*
    {
        if (window.isCoveredBy (streamed) || failed.load() || (stopped = shouldStop && shouldStop()))
        {
            control.stop();
            return nullptr;
        }

        // Free: the chunk that used this place last has left the last stage (see above).
        auto& chunk = chunks[chunksRead++ % chunks.size()];
        chunk.filled = position < total ? reader.read (chunk.samples, 0, (int) std::min<juce::int64> (runLength, total - position)) : 0;

        if (reader.failure().isNotEmpty())
        {
            fail (reader.failure());
            control.stop();
            return nullptr;
        }

        // Whole blocks, as a host gives them: the input's samples, or silence once it has ended.
        position += chunk.filled;
        chunk.streamLength = wholeBlocks (chunk.filled > 0 ? chunk.filled : std::min<juce::int64> (runLength, window.remainingFrom (streamed)),
                                          renderer.getBlockSize());
        streamed += chunk.streamLength;
        return &chunk;
    });

    auto process = tbb::make_filter<Chunk*, Chunk*> (tbb::filter_mode::serial_in_order, [&] (Chunk* chunk)
    {
        for (int c = 0; c < 2; ++c)
            chunk->samples.clear (c, chunk->filled, chunk->streamLength - chunk->filled);

        renderer.processInPlace (chunk->samples, chunk->streamLength);

        const auto [first, end] = window.within (produced, chunk->streamLength);
        produced += chunk->streamLength;
        chunk->start = first;
        chunk->length = end - first;
        return chunk;
    });

    tbb::filter<void, Chunk*> stages = read & process;

    for (size_t k = 0; k < outputs.size(); ++k)
    {
        stages = stages & tbb::make_filter<Chunk*, Chunk*> (tbb::filter_mode::serial_in_order, [&, k] (Chunk* chunk)
        {
            if (chunk->length > 0 && ! failed.load() && ! writeChunk (outputs[k], *chunk, (int) k, ++chunksWritten[k]))
                fail (outputs[k].writer.failure());

            return chunk;
        });
    }

    auto done = tbb::make_filter<Chunk*, void> (tbb::filter_mode::serial_in_order, [&] (Chunk* chunk)
    {
        written += chunk->length;

        if (progress)
            progress (written, total);
    });

    tbb::parallel_pipeline (chunksInFlight, stages & done);

    if (failed.load())
        return juce::Result::fail (failure);

    if (stopped || ! window.isCoveredBy (produced))
        return juce::Result::fail ("interrupted: " + reader.file.getFileName() + " not rendered");

    return juce::Result::ok();
}

} // namespace lumora::render
