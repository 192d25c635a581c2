// Counts heap allocations and mutex locks made on the audio thread. The replacements below apply
// to the whole test program but count only while the calling thread has switched counting on.

#include <gtest/gtest.h>

#include "AudioThreadDriver.h"
#include "FilePlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "LiveEngine.h"
#include "Lv2Instance.h"
#include "RefinedCentreBlend.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
    thread_local bool counting = false;
    std::atomic<long> allocations { 0 };
    std::atomic<long> locks { 0 };

    void noteAllocation() noexcept
    {
        if (counting)
            allocations.fetch_add (1);
    }

    using LockFunction = int (*) (pthread_mutex_t*);

    LockFunction realLock()
    {
        static const auto real = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        return real;
    }

    struct ScopedCounting
    {
        ScopedCounting()    { counting = true; }
        ~ScopedCounting()   { counting = false; }
    };
}

extern "C"
{
    void* malloc (size_t size)                      { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size)            { noteAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size)            { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size)  { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    void free (void* p)
    {
        if (p != nullptr)   // freeing nothing (an empty buffer going away) touches no allocator
            noteAllocation();

        __libc_free (p);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : ENOMEM;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (counting)
            locks.fetch_add (1);

        return realLock() (mutex);
    }
}

TEST (Realtime, AudioThreadNeitherAllocatesNorLocksWhileParametersMove)
{
    realLock();   // resolve before counting: dlsym may allocate

    constexpr int maxBlock = 1024;
    LumoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, maxBlock);

    // Sanity: the counters see what they are meant to see.
    {
        juce::CriticalSection mutex;
        ScopedCounting scope;
        juce::MemoryBlock block (64);
        const juce::ScopedLock lock (mutex);
    }
    ASSERT_GT (allocations.load(), 0);
    ASSERT_GT (locks.load(), 0);
    allocations = 0;
    locks = 0;

    processWhileParametersMove (processor, 10000, maxBlock, [] (auto&& work)
    {
        ScopedCounting scope;
        work();
    });

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}

// The refined method keeps three seconds of frames, four sliding sums and two blocks of frames for
// its models of the centre and the sides, at two frame lengths, and delays the shorter frames'
// centre; all of it is sized when it is prepared. Long enough for the longer frames to wrap their
// ring, pass rebuilds of the sums and model two blocks, with blocks of every size.
TEST (Realtime, RefinedMethodNeitherAllocatesNorLocksPerFrame)
{
    realLock();

    constexpr int maxBlock = 1024;
    LumoraAudioProcessor processor;
    processor.replaceCentreSource (std::make_unique<RefinedCentreBlend>());
    processor.prepareToPlay (44100.0, maxBlock);

    juce::AudioBuffer<float> noise (2, maxBlock);
    juce::MidiBuffer midi;
    juce::Random random (7);
    allocations = 0;
    locks = 0;

    {
        ScopedCounting scope;

        // About 1.3 M samples: some 650 hops of the longer frames.
        for (int b = 0; b < 2600; ++b)
        {
            const int size = 1 + (b * 389) % maxBlock;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                    noise.setSample (ch, i, random.nextFloat() - 0.5f);

            juce::AudioBuffer<float> block (noise.getArrayOfWritePointers(), 2, size);
            processor.processBlock (block, midi);
        }
    }

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}

TEST (Realtime, LiveSinkCyclesNeitherAllocateNorLockWhateverTheQuantum)
{
    realLock();

    // As PipeWire drives it: prepared for its largest usual quantum, then cycles of whatever
    // length the graph runs, one past the prepared length included.
    lumora::live::LiveEngine engine;
    engine.set (ParameterTable::mix, 60.0f);
    engine.set (ParameterTable::hpf, juce::String ("150 Hz"));
    engine.prepare (48000.0, 8192);

    std::vector<float> left (16384, 0.25f), right (16384, -0.125f), outLeft (16384), outRight (16384);
    allocations = 0;
    locks = 0;

    {
        ScopedCounting scope;

        for (const int quantum : { 1024, 2048, 256, 64, 8192, 12000, 1024 })
            for (int cycle = 0; cycle < 20; ++cycle)
                engine.process (left.data(), right.data(), outLeft.data(), outRight.data(), quantum);
    }

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}

TEST (Realtime, Lv2RunsNeitherAllocateNorLockWhileTheHostMovesEveryPort)
{
    realLock();

    // As an LV2 host drives it: told of 512-sample blocks, then sent longer ones and single
    // samples, every port moving between runs (automation), the enable port switched back and forth.
    Lv2Instance instance (48000.0, 512);
    std::vector<float> left (8192, 0.25f), right (8192, -0.125f), outLeft (8192), outRight (8192);
    std::array<float, Lv2Ports::numHostInputs> ports {};
    float latency = 0.0f;

    instance.connect (Lv2Ports::inLeft, left.data());
    instance.connect (Lv2Ports::inRight, right.data());
    instance.connect (Lv2Ports::outLeft, outLeft.data());
    instance.connect (Lv2Ports::outRight, outRight.data());
    instance.connect (Lv2Ports::latency, &latency);

    for (uint32_t i = 0; i < Lv2Ports::numHostInputs; ++i)
    {
        ports[i] = Lv2Ports::portFromPlain (i, Lv2Ports::hostInputParameter (i).defaultValue);
        instance.connect (Lv2Ports::firstControl + i, &ports[i]);
    }

    instance.activate();
    instance.run (512);
    allocations = 0;
    locks = 0;

    {
        ScopedCounting scope;
        int cycle = 0;

        for (const uint32_t length : { 512u, 1u, 8192u, 700u, 1u, 3000u })
        {
            for (int n = 0; n < 20; ++n, ++cycle)
            {
                for (uint32_t i = 0; i < Lv2Ports::numControls; ++i)
                {
                    const auto& d = Lv2Ports::controlParameter (i);
                    ports[i] = d.minimum + (d.maximum - d.minimum) * (float) ((cycle * (i + 3)) % 17) / 16.0f;
                }

                ports[Lv2Ports::numControls] = (cycle / 7) % 2 == 0 ? 1.0f : 0.0f;
                instance.run (length);
            }
        }
    }

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
    EXPECT_EQ (latency, 4095.0f);
}

// The application's player as a device drives it: playing, a seek, the loop at the file's end
// and live input, while the reading thread decodes ahead. The player's callbacks take chunks
// the reading thread filled; nothing they do may allocate or lock.
TEST (Realtime, FilePlayerCallbacksNeitherAllocateNorLockThroughSeeksAndLoops)
{
    realLock();

    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    const auto file = juce::File::createTempFile (".wav");
    {
        juce::AudioBuffer<float> song (2, 3 * (int) rate);

        for (int i = 0; i < song.getNumSamples(); ++i)
        {
            const float centre = 0.3f * std::sin (0.05f * (float) i);
            song.setSample (0, i, centre + 0.1f * std::sin (0.011f * (float) i));
            song.setSample (1, i, centre);
        }

        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (song, 0, song.getNumSamples());
    }

    juce::String error;
    auto reader = lumora::render::AudioFileReader::open (file, error);
    ASSERT_NE (reader, nullptr) << error;

    LumoraAudioProcessor processor;
    lumora::app::FilePlayer player (processor);
    player.open (std::move (reader));
    player.prepare (rate, blockSize, 0);
    player.setLooping (true);
    player.setPlaying (true);

    juce::AudioBuffer<float> output (2, blockSize);
    const float* silentInput[2] = { output.getReadPointer (0), output.getReadPointer (1) };
    std::vector<juce::int64> heard;
    float loudest = 0.0f;

    const auto callback = [&]
    {
        ScopedCounting scope;
        player.audioDeviceIOCallbackWithContext (silentInput, 2, output.getArrayOfWritePointers(), 2, blockSize, {});
    };

    allocations = 0;
    locks = 0;

    // Twice through the file (it loops), a seek half-way; the reading thread gets a device's time.
    for (int block = 0; block < 2 * 300 + 100; ++block)
    {
        if (block == 150)
            player.seek (100000);

        juce::Thread::sleep (block % 10 == 0 ? 2 : 0);
        callback();
        heard.push_back (player.getHeardPosition());
        loudest = std::max (loudest, output.getMagnitude (0, blockSize));
    }

    player.setLiveInput (true);

    for (int block = 0; block < 20; ++block)
        callback();

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
    EXPECT_GT (loudest, 0.1f);

    // The position heard moves on a block at a time, jumps to the place sought and starts again
    // at 0 after the end.
    EXPECT_NE (std::find (heard.begin(), heard.end(), 100000), heard.end());
    const auto wrapped = std::adjacent_find (heard.begin() + 160, heard.end(), [] (auto a, auto b) { return b < a; });
    ASSERT_NE (wrapped, heard.end());
    EXPECT_EQ (*(wrapped + 1), 0);
    EXPECT_LE (player.getStarvedCallbacks(), 5) << "the reading thread kept ahead";
    file.deleteFile();
}
