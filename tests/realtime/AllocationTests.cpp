// Counts heap allocations and mutex locks made on the audio thread. The replacements below apply
// to the whole test program but count only while the calling thread has switched counting on.

#include <gtest/gtest.h>

#include "AudioThreadDriver.h"
#include "LiveEngine.h"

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
