/*
 * Renders stereo audio files through Lumora, either the processor built into the program or a
 * loaded bundle, and keeps the output aligned sample for sample with the input. Typed parameter
 * texts are turned into normalised values by a reference processor's own conversions. They are
 * applied after the engine is prepared. Then a silent preroll runs and the latency is read.
 * render() streams whole blocks and drops the first latency samples of output, so the output has
 * exactly the input's length. renderFile writes to a hidden temporary file that replaces the
 * target only when everything succeeded, and it gathers the peak and a mean stereo correlation on
 * the way.
 */
#include "Render.h"

#include "PluginBundle.h"
#include "Processor.h"

namespace lumora::render
{

namespace
{
    // Silence run through before the audio: the parameters, set after preparing (and taken up
    // by a hosted LV2 in its first processing call), finish their 50 ms ramps and fades before
    // the first input sample.
    constexpr double prerollSeconds = 0.1;
}

// A fresh built-in processor converts each typed text, so a loaded bundle receives the same
// normalised numbers. The pairs carry display names such as "Mix", which applyParameters matches
// against the engine's parameter names. Bypass is added last, as fully on.
std::vector<std::pair<juce::String, float>> parameterValues (const Options& options)
{
    LumoraAudioProcessor reference;
    std::vector<std::pair<juce::String, float>> values;

    auto fromText = [&] (const char* id, const char* name, const std::optional<juce::String>& text)
    {
        if (text.has_value())
            values.emplace_back (name, reference.mParameters.getParameter (id)->getValueForText (*text));
    };

    fromText ("HPF", "HPF", options.hpf);
    fromText ("LPF", "LPF", options.lpf);
    fromText ("MIX", "Mix", options.mix);
    fromText ("OUTPUT", "Output", options.outputGain);

    if (options.bypass)
        values.emplace_back ("Bypass", 1.0f);

    return values;
}

std::unique_ptr<juce::AudioProcessor> createEngine (const Options& options, double sampleRate, juce::String& error)
{
    std::unique_ptr<juce::AudioProcessor> engine;

    // A default-constructed File means that no --plugin was given.
    if (options.plugin != juce::File())
    {
        engine = lumora::loadPluginBundle (options.plugin, sampleRate, options.blockSize, error);

        if (engine == nullptr)
            return {};

        engine->enableAllBuses();
    }
    else
    {
        // The built-in processor is not prepared here; AlignedRenderer's constructor prepares it.
        engine = std::make_unique<LumoraAudioProcessor>();
    }

    return engine;
}

void applyParameters (juce::AudioProcessor& engine, const Options& options)
{
    // Bypass goes to the engine's own bypass parameter when it has one. Otherwise, and for the
    // other names, the first parameter with that name is used. A name that no parameter has is
    // skipped without an error.
    for (const auto& [name, value] : parameterValues (options))
    {
        // The host's bypass is the plug-in's own for a VST3; a hosted LV2 has a host-side one for
        // its enable port, which its wrapper copies into the plug-in's every block.
        auto* parameter = name == "Bypass" ? engine.getBypassParameter() : nullptr;

        for (auto* p : engine.getParameters())
            if (parameter == nullptr && p->getName (64) == name)
                parameter = p;

        if (parameter != nullptr)
            parameter->setValueNotifyingHost (value);
    }
}

//==============================================================================
AlignedRenderer::AlignedRenderer (juce::AudioProcessor& e, double sampleRate, int size,
                                  const std::function<void (juce::AudioProcessor&)>& configure)
    : engine (e), blockSize (size), buffer (juce::jmax (2, e.getTotalNumOutputChannels()), size)
{
    engine.setRateAndBufferSizeDetails (sampleRate, blockSize);
    engine.prepareToPlay (sampleRate, blockSize);

    // After preparing: a hosted LV2 is instantiated anew by its preparation.
    if (configure)
        configure (engine);

    juce::MidiBuffer midi;
    // For example, 0.1 × 48000 / 512 = 9.375, which rounds up to 10 silent blocks, or 5120
    // samples.
    const int prerollBlocks = (int) std::ceil (prerollSeconds * sampleRate / blockSize);

    for (int i = 0; i < prerollBlocks; ++i)
    {
        buffer.clear();
        engine.processBlock (buffer, midi);
    }

    // A hosted VST3 reports its latency through the message loop, an LV2 from processing.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageManager->runDispatchLoopUntil (20);

    // Read only after the preroll and the message loop, so that either kind of hosted plug-in has
    // reported its latency.
    latency = engine.getLatencySamples();
}

bool AlignedRenderer::render (juce::int64 numInputSamples,
                              const std::function<void (juce::AudioBuffer<float>&, juce::int64, int)>& readInput,
                              const std::function<void (const juce::AudioBuffer<float>&, int, int)>& writeOutput,
                              const std::function<bool()>& shouldStop)
{
    juce::MidiBuffer midi;
    juce::int64 read = 0, written = 0;
    // The first latency samples of output come from before the input and are dropped. For example,
    // with an input of 1000, a latency of 300 and blocks of 512, the first block writes 212
    // samples, the second 512 and a third, silent block the last 276.
    int toSkip = latency;

    // Whole blocks throughout, as a host gives them; silence after the input flushes the latency.
    while (written < numInputSamples)
    {
        // Checked once per block, so a stop request takes effect before the next processing call.
        if (shouldStop && shouldStop())
            return false;

        buffer.clear();

        // Once the input is used up, the cleared buffer feeds silence that pushes out the delayed
        // tail.
        if (read < numInputSamples)
        {
            // The last input block may be short; the rest of that buffer stays zero from the
            // clear.
            const int n = (int) std::min<juce::int64> (blockSize, numInputSamples - read);
            readInput (buffer, read, n);
            read += n;
        }

        engine.processBlock (buffer, midi);

        const int start = std::min (toSkip, blockSize);
        toSkip -= start;
        // Never writes past the input's length, so the output is exactly as long as the input.
        const int count = (int) std::min<juce::int64> (blockSize - start, numInputSamples - written);

        if (count > 0)
        {
            writeOutput (buffer, start, count);
            written += count;
        }
    }

    return true;
}

//==============================================================================
struct OutputStatistics::Meter
{
    CorrelationMeterThread thread;   // its measurement, not its thread: windows are fed here
};

// Windows of about 40 ms: 48000 Hz gives 48000 / 25 − 1 = 1919 samples. Rates above 192000 are
// capped, giving 7679.
OutputStatistics::OutputStatistics (double sampleRate)
    : meter (std::make_unique<Meter>()),
      windowLength (juce::jmin ((int) sampleRate, 192000) / 25 - 1)
{
}

OutputStatistics::~OutputStatistics() = default;

// Reads channels 0 and 1, so the buffer needs at least two channels. The peak is the largest
// absolute sample of either channel.
void OutputStatistics::add (const juce::AudioBuffer<float>& buffer, int start, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float l = buffer.getSample (0, start + i);
        const float r = buffer.getSample (1, start + i);
        peakLevel = std::max ({ peakLevel, std::abs (l), std::abs (r) });

        meter->thread.windowLeft[(size_t) filled] = l;
        meter->thread.windowRight[(size_t) filled] = r;
        const float t = CorrelationMeterThread::silenceThreshold;
        // A window counts as audible when a single sample in either channel reaches the meter's
        // silence threshold.
        windowAudible = windowAudible || l * l >= t * t || r * r >= t * t;

        // Only full windows are measured, so a partial window left at the end of the file never
        // counts.
        if (++filled == windowLength)
        {
            // The meter's measurement of this window alone: from a reading of 0, one window
            // moves it by (1 - smoothing) times the window's coefficient. Silent windows do not
            // count towards the mean.
            meter->thread.correlation.store (0.0f);
            meter->thread.compute (windowLength);

            if (windowAudible)
            {
                correlationSum += meter->thread.correlation.load() / (1.0f - CorrelationMeterThread::smoothingCoefficient);
                ++windows;
            }

            filled = 0;
            windowAudible = false;
        }
    }
}

float OutputStatistics::meanCorrelation() const noexcept
{
    // 0 when no window was audible, for example for a silent file.
    return windows > 0 ? (float) (correlationSum / windows) : 0.0f;
}

//==============================================================================
juce::File outputFileFor (const Options& options, const juce::File& input)
{
    // An -o that is not an existing directory is used as the output file itself, whatever the mix.
    if (options.output != juce::File() && ! options.output.isDirectory())
        return options.output;

    const float mix = options.mix.has_value() ? options.mix->getFloatValue() : 0.0f;
    // Bypass takes precedence over the mix. The mix is read from the typed text, so "-100" turns
    // song.flac into song.without-centre.flac, and "-0" gives .lumora.
    const auto what = options.bypass ? ".bypassed" : mix > 0.0f ? ".centre" : mix < 0.0f ? ".without-centre" : ".lumora";
    const auto folder = options.output != juce::File() ? options.output : input.getParentDirectory();
    return folder.getChildFile (input.getFileNameWithoutExtension() + what + input.getFileExtension());
}

juce::Result renderFile (const Options& options, const juce::File& input, const juce::File& target,
                         Summary& summary, const std::function<void (double, double)>& onProgress,
                         const std::function<bool()>& shouldStop)
{
    juce::String error;
    auto reader = openAudioFile (input, error);

    if (reader == nullptr)
        return juce::Result::fail (error);

    // Checked before an engine is created, so a mono file costs no plug-in load.
    if (reader->numChannels != 2)
        return juce::Result::fail (input.getFileName() + ": " + juce::String (reader->numChannels)
                                   + (reader->numChannels == 1 ? " channel" : " channels") + "; Lumora renders stereo files only");

    if (target == input)
        return juce::Result::fail (target.getFullPathName() + " is an input; it is never overwritten");

    // Checked before rendering, so a refusal happens before any audio is processed.
    if (target.exists() && ! options.force)
        return juce::Result::fail (target.getFullPathName() + " exists (use --force to replace it)");

    const double rate = reader->sampleRate;
    // --bits takes precedence; otherwise the output keeps the input's bits and float flag.
    const auto format = options.sampleFormat.value_or (sampleFormatOf (*reader));

    auto engine = createEngine (options, rate, error);

    if (engine == nullptr)
        return juce::Result::fail (error);

    // Written beside the target and renamed into place only when complete.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    // The writer takes over the temporary file's stream. The temporary file sits hidden beside the
    // target, so the final rename stays within one folder.
    auto writer = createAudioWriter (target, temporary.getFile().createOutputStream(), rate, format, error);

    if (writer == nullptr)
        return juce::Result::fail (error.isNotEmpty() ? error : "cannot write " + target.getFullPathName());

    // Parameters are applied through the constructor's configure step, after preparing, so a
    // hosted LV2's fresh instance gets them.
    AlignedRenderer renderer (*engine, rate, options.blockSize, [&] (auto& e) { applyParameters (e, options); });
    OutputStatistics statistics (rate);
    const auto total = reader->lengthInSamples;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    bool writeFailed = false;
    juce::int64 done = 0;

    const bool complete = renderer.render (total,
        [&] (juce::AudioBuffer<float>& b, juce::int64 position, int n) { reader->read (&b, 0, n, position, true, true); },
        [&] (const juce::AudioBuffer<float>& b, int start, int n)
        {
            // The failure flag is sticky and is also checked by the stop predicate below, so
            // rendering ends after the first failed write.
            writeFailed = writeFailed || ! writer->writeFromAudioSampleBuffer (b, start, n);
            statistics.add (b, start, n);
            done += n;

            if (onProgress)
            {
                const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
                // The max with 1 keeps a zero-length file from dividing by zero. The second value
                // is the speed in seconds of audio per second of wall time.
                onProgress ((double) done / (double) std::max<juce::int64> (1, total),
                            elapsed > 0.0 ? (double) done / rate / elapsed : 0.0);
            }
        },
        [&] { return writeFailed || (shouldStop && shouldStop()); });

    writer.reset();   // flushes and closes the temporary file
    engine->releaseResources();

    // Checked before the interruption, because a failed write also makes render() return false. On
    // either early return the temporary file is not moved into place.
    if (writeFailed)
        return juce::Result::fail ("could not write " + target.getFullPathName());

    if (! complete)
        return juce::Result::fail ("interrupted: " + target.getFileName() + " not written");

    // The target is replaced only here, after a complete and successful write.
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("could not move the finished file to " + target.getFullPathName());

    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    summary.seconds = (double) total / rate;
    summary.peak = statistics.peak();
    summary.meanCorrelation = statistics.meanCorrelation();
    // For example, 60 s of audio rendered in 2 s gives a speed of 30.
    summary.speed = elapsed > 0.0 ? summary.seconds / elapsed : 0.0;
    return juce::Result::ok();
}

} // namespace lumora::render
