#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace lumora::render
{

/** A run of samples on its way between the reading, processing and writing threads: the part
    that counts is length samples from start. Each output's writer takes its pair of channels;
    the last one to finish hands the chunk back to be read into again. */
struct Chunk
{
    juce::AudioBuffer<float> samples;
    int start = 0;
    int length = 0;
    std::atomic<int> writersLeft { 0 };
};

/** A bounded hand-over of chunk numbers from one thread to another: push waits while it is full,
    pop waits while it is empty. Either side can close it; pop then drains what is left and
    returns false, push refuses. */
class ChunkQueue
{
public:
    explicit ChunkQueue (size_t capacityInChunks) : capacity (capacityInChunks) {}

    bool push (int chunk)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return closed || chunks.size() < capacity; });

        if (closed)
            return false;

        chunks.push_back (chunk);
        changed.notify_all();
        return true;
    }

    bool pop (int& chunk)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return closed || ! chunks.empty(); });

        if (chunks.empty())
            return false;

        chunk = chunks.front();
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
    std::deque<int> chunks;
    bool closed = false;
};

} // namespace lumora::render
