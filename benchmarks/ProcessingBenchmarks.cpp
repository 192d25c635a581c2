// processBlock against the bare transforms it runs per hop (two forward, one inverse), both on
// one core, in one run. Each reports "x_realtime": seconds of audio processed per second.

#include <benchmark/benchmark.h>

#include "Processor.h"
#include "RefinedCentreBlend.h"

#include <chrono>

#include <fftw3.h>

namespace
{
    void fillNoise (juce::AudioBuffer<float>& buffer, juce::int64 seed)
    {
        juce::Random random (seed);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
    }

    void setPlain (LumoraAudioProcessor& processor, const char* id, float value)
    {
        auto* p = processor.mParameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // MIX 50, so the whole chain runs; the filters in (120 Hz and 9 kHz) or switched off.
    void setUpChain (LumoraAudioProcessor& processor, double rate, int blockSize, bool filtersIn)
    {
        setPlain (processor, "MIX", 50.0f);

        if (filtersIn)
        {
            setPlain (processor, "HPF", 120.0f);
            setPlain (processor, "LPF", 9000.0f);
        }

        processor.prepareToPlay (rate, blockSize);
    }

    void reportRealtime (benchmark::State& state, double sampleRate, juce::int64 samplesPerIteration)
    {
        state.SetItemsProcessed (state.iterations() * samplesPerIteration);
        state.counters["x_realtime"] = benchmark::Counter ((double) samplesPerIteration / sampleRate,
                                                           benchmark::Counter::kIsIterationInvariantRate);
    }

    // One block of noise per iteration, copied in afresh each time as a host's buffer would be.
    void processNoiseBlocks (benchmark::State& state, LumoraAudioProcessor& processor, double rate, int blockSize)
    {
        juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
        fillNoise (source, 1);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRealtime (state, rate, blockSize);
    }
}

// Arguments: sample rate, block size, filters in (1) or switched off (0). MIX 50: the whole
// chain runs.
static void ProcessBlock (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    LumoraAudioProcessor processor;
    setUpChain (processor, rate, blockSize, state.range (2) != 0);

    processNoiseBlocks (state, processor, rate, blockSize);
}

// lumora-render --method refined: the same chain with the offline estimate of the centre, on one
// core, 512-sample blocks. Argument: sample rate.
static void RefinedMethod (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    constexpr int blockSize = 512;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    LumoraAudioProcessor processor;
    processor.replaceCentreSource (std::make_unique<RefinedCentreBlend>());
    setPlain (processor, "MIX", 100.0f);
    processor.prepareToPlay (rate, blockSize);

    processNoiseBlocks (state, processor, rate, blockSize);
}

// Argument: sample rate. One hop's transforms, reported per hop of audio.
static void BareTransforms (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int n = talven::STFTProcessor::frameSizeForSampleRate (rate);
    const int order = juce::roundToInt (std::log2 ((double) n));

    talven::RealFFT fft (order);
    talven::RealFFT::FrameBuffer frames;
    frames.setSize (2, 2 * n);
    juce::AudioBuffer<float> noise (2, n);
    fillNoise (noise, 2);
    std::copy_n (noise.getReadPointer (0), n, frames.getWritePointer (0));
    std::copy_n (noise.getReadPointer (1), n, frames.getWritePointer (1));

    for (auto _ : state)
    {
        fft.forward (frames.getWritePointer (0), fft.getScratchSpectrum (0));
        fft.forward (frames.getWritePointer (1), fft.getScratchSpectrum (1));
        fft.inverseUnscaled (fft.getScratchSpectrum (0), frames.getWritePointer (0));   // as the chain runs it
        benchmark::DoNotOptimize (frames.getWritePointer (0));
    }

    reportRealtime (state, rate, n / 4);
}

// Argument: sample rate. One hop's transforms as Lumora plans them (from this machine's installed
// wisdom, or by estimate without it) against plans FFTW measures here for the same problems, timed
// alternately within each iteration; reports "speed_vs_measured" (1: measured speed).
static void TransformsAgainstMeasuredPlans (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int n = talven::STFTProcessor::frameSizeForSampleRate (rate);

    talven::RealFFT lumora (juce::roundToInt (std::log2 ((double) n)));
    talven::RealFFT::FrameBuffer frames, spectra;
    frames.setSize (2, n);
    spectra.setSize (2, n + 16);
    auto* spectrum = reinterpret_cast<fftwf_complex*> (spectra.getWritePointer (0));
    auto* forward = fftwf_plan_dft_r2c_1d (n, frames.getWritePointer (0), spectrum, FFTW_MEASURE);
    auto* inverse = fftwf_plan_dft_c2r_1d (n, spectrum, frames.getWritePointer (0), FFTW_MEASURE);

    juce::AudioBuffer<float> noise (2, n);
    fillNoise (noise, 2);

    for (int c = 0; c < 2; ++c)
        std::copy_n (noise.getReadPointer (c), n, frames.getWritePointer (c));

    using Clock = std::chrono::steady_clock;
    Clock::duration ours {}, measured {};

    for (auto _ : state)
    {
        const auto start = Clock::now();
        lumora.forward (frames.getWritePointer (0), lumora.getScratchSpectrum (0));
        lumora.forward (frames.getWritePointer (1), lumora.getScratchSpectrum (1));
        lumora.inverseUnscaled (lumora.getScratchSpectrum (0), frames.getWritePointer (0));
        benchmark::DoNotOptimize (frames.getWritePointer (0));
        const auto middle = Clock::now();
        fftwf_execute_dft_r2c (forward, frames.getWritePointer (0), spectrum);
        fftwf_execute_dft_r2c (forward, frames.getWritePointer (1), reinterpret_cast<fftwf_complex*> (spectra.getWritePointer (1)));
        fftwf_execute_dft_c2r (inverse, spectrum, frames.getWritePointer (0));
        benchmark::DoNotOptimize (frames.getWritePointer (0));
        const auto end = Clock::now();
        ours += middle - start;
        measured += end - middle;
    }

    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    state.counters["speed_vs_measured"] = std::chrono::duration<double> (measured).count() / std::chrono::duration<double> (ours).count();
    state.counters["from_wisdom"] = lumora.isMeasured() ? 1.0 : 0.0;
}

// Arguments: sample rate, block size. The chain (MIX 50, both filters in) and the bare transforms
// it runs, timed alternately within each iteration so that both see the same machine; reports
// "chain_over_transforms", the cost of one hop of the chain over the cost of its three transforms.
static void ChainOverTransforms (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    LumoraAudioProcessor processor;
    setUpChain (processor, rate, blockSize, true);

    // One hop per iteration, or one block where blocks are longer than a hop.
    const int n = talven::STFTProcessor::frameSizeForSampleRate (rate);
    const int hop = n / 4;
    const int length = std::max (hop, blockSize);
    juce::AudioBuffer<float> source (2, length), blocks (2, length);
    fillNoise (source, 1);
    juce::MidiBuffer midi;

    talven::RealFFT fft (juce::roundToInt (std::log2 ((double) n)));
    talven::RealFFT::FrameBuffer frames;
    frames.setSize (2, 2 * n);
    std::copy_n (source.getReadPointer (0), hop, frames.getWritePointer (0));

    using Clock = std::chrono::steady_clock;
    Clock::duration chain {}, transforms {};

    for (auto _ : state)
    {
        // Fresh input, outside the timed part.
        blocks.makeCopyOf (source, true);
        const auto start = Clock::now();

        for (int offset = 0; offset < length; offset += blockSize)
        {
            juce::AudioBuffer<float> block (blocks.getArrayOfWritePointers(), 2, offset, blockSize);
            processor.processBlock (block, midi);
        }

        const auto middle = Clock::now();

        for (int h = 0; h < length; h += hop)
        {
            fft.forward (frames.getWritePointer (0), fft.getScratchSpectrum (0));
            fft.forward (frames.getWritePointer (1), fft.getScratchSpectrum (1));
            fft.inverseUnscaled (fft.getScratchSpectrum (0), frames.getWritePointer (0));
            benchmark::DoNotOptimize (frames.getWritePointer (0));
        }

        const auto end = Clock::now();
        chain += middle - start;
        transforms += end - middle;
    }

    // Also each cost in microseconds of one core per second of audio, for the README's plot.
    const double audioSeconds = (double) state.iterations() * length / rate;
    const double chainSeconds = std::chrono::duration<double> (chain).count();
    const double transformSeconds = std::chrono::duration<double> (transforms).count();
    state.counters["chain_over_transforms"] = chainSeconds / transformSeconds;
    state.counters["chain_us_per_s"] = 1.0e6 * chainSeconds / audioSeconds;
    state.counters["transforms_us_per_s"] = 1.0e6 * transformSeconds / audioSeconds;
}

BENCHMARK (ChainOverTransforms)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
// The block-size sweep behind the README's plot (benchmarks/plot-cost.py).
BENCHMARK (ChainOverTransforms)->ArgsProduct ({ { 48000 }, { 16, 32, 128, 256, 1024, 2048, 4096 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (ProcessBlock)->ArgsProduct ({ { 44100, 48000 }, { 64, 512, 4096 }, { 1, 0 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BareTransforms)->Arg (44100)->Arg (48000)->Unit (benchmark::kMicrosecond);
BENCHMARK (TransformsAgainstMeasuredPlans)->Arg (44100)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
BENCHMARK (RefinedMethod)->Arg (44100)->Arg (48000)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
