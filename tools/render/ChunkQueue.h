#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace lumora::render
{

/** A run of samples on its way between the reading, processing and writing threads: the part
    that counts is length samples from start. */
struct Chunk
{
    juce::AudioBuffer<float> samples;
    int start = 0;
    int length = 0;
};

/** A bounded hand-over of chunks from one thread to another: push waits while it is full, pop
    waits while it is empty. Either side can close it; pop then drains what is left and returns
    false, push refuses. */
class ChunkQueue
{
public:
    explicit ChunkQueue (size_t capacityInChunks) : capacity (capacityInChunks) {}

    bool push (Chunk chunk)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return closed || chunks.size() < capacity; });

        if (closed)
            return false;

        chunks.push_back (std::move (chunk));
        changed.notify_all();
        return true;
    }

    bool pop (Chunk& chunk)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return closed || ! chunks.empty(); });

        if (chunks.empty())
            return false;

        chunk = std::move (chunks.front());
        chunks.pop_front();
        changed.notify_all();
        return true;
    }

    void close()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        closed = true;
        changed.notify_all();
    }

private:
    const size_t capacity;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> chunks;
    bool closed = false;
};

} // namespace lumora::render
