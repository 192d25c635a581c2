/*
 * Renders one stereo input into one output, or two with --stems, through either the linked Lumora
 * processor or a plug-in bundle loaded from disk. renderFileUncommitted checks the input and its
 * targets and picks the container and sample format. It then builds the engine and, for each
 * target, a PendingFile, an AudioFileWriter on that file's descriptor and an OutputStatistics.
 * AlignedRenderer sets the parameters and prepares the engine as a host would, and renderInChunks
 * streams the file through it. The written files come back in UncommittedOutputs and are put in
 * place later by commit(); writeAudioFile does the same write-then-commit sequence for one buffer.
 */
#include "Render.h"

#include "ChunkPipeline.h"
#include "Correlation.h"
#include "PendingFile.h"
#include "PluginBundle.h"
#include "Processor.h"
#include "RefinedCentreBlend.h"

namespace lumora::render
{

namespace
{
    // Silence a hosted plug-in runs before its reset: time for its 50 ms ramps and fades.
    constexpr double prerollSeconds = 0.1;

    juce::Result fail (const juce::String& message)     { return juce::Result::fail (message); }

    /** Why the outputs for an input cannot be written, if they cannot. */
    juce::Result checkTargets (const Options& options, const juce::File& input, const juce::Array<juce::File>& targets)
    {
        // Checks each target in turn and returns the first problem it finds: a target that is the
        // input itself, a folder, or an existing file without --force.
        for (const auto& target : targets)
        {
            if (target == input)
                return fail (target.getFullPathName() + " is an input; it is never overwritten");

            if (target.isDirectory())
                return fail ("cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (EISDIR)));

            if (target.exists() && ! options.force)
                return fail (target.getFullPathName() + " exists (use --force to replace it)");
        }

        return juce::Result::ok();
    }

    /** --bits if given; else the input's own sample format where the container can hold it, else
        the container's usual one. */
    SampleFormat outputSampleFormat (const Options& options, const Container& container, SampleFormat inputFormat)
    {
        if (options.bits.has_value())
            return sampleFormatForBits (*options.bits, container);

        return canStore (container, inputFormat) ? inputFormat : container.defaultSampleFormat;
    }
}

// Without --plugin, each call makes a fresh LumoraAudioProcessor, whose centre source becomes a
// RefinedCentreBlend at --centre-width with --method refined. With --plugin, the bundle is loaded
// at this rate and block size and all its buses are enabled; a null result leaves the reason in
// error.
std::unique_ptr<juce::AudioProcessor> createEngine (const Options& options, double sampleRate, juce::String& error)
{
    if (options.plugin == juce::File())
    {
        auto processor = std::make_unique<LumoraAudioProcessor>();

        if (options.refined)
            processor->replaceCentreSource (std::make_unique<RefinedCentreBlend> (options.centreWidth));

        return processor;
    }

    auto engine = lumora::loadPluginBundle (options.plugin, sampleRate, options.blockSize, error);

    if (engine != nullptr)
        engine->enableAllBuses();

    return engine;
}

void applyParameters (juce::AudioProcessor& engine, const Options& options)
{
    namespace Table = ParameterTable;

    auto settings = options.parameters;

    // --stems forces mix to the text of its minimum, whatever --mix said.
    if (options.stems)
        settings[Table::mix] = Table::toText (Table::mix, Table::mix.minimum);

    const bool ownTexts = lumora::readsItsOwnTexts (engine);

    // Only parameters given a text are touched; one the engine does not expose is skipped without
    // a message.
    for (const auto* d : Table::all)
    {
        const auto text = settings.textFor (*d);

        if (! text.has_value())
            continue;

        // The host's bypass is the plug-in's own for a VST3; a hosted LV2 has a host-side one for
        // its enable port, which its wrapper copies into the plug-in's every block.
        auto* parameter = d == &Table::bypass ? engine.getBypassParameter() : lumora::findParameter (engine, d->name);

        if (parameter == nullptr)
            continue;

        // A format without the plug-in's own text reading gets the number Lumora reads.
        const auto readable = ownTexts ? *text : juce::String (Table::fromText (*d, *text));
        // Either way, the string goes through the parameter's own getValueForText, as a host's
        // text field would, and the value is set with host notification.
        parameter->setValueNotifyingHost (parameter->getValueForText (readable));
    }
}

//==============================================================================
AlignedRenderer::AlignedRenderer (juce::AudioProcessor& e, double sampleRate, int size,
                                  const std::function<void (juce::AudioProcessor&)>& configure, bool stems)
    : engine (e),
      stemsEngine (stems ? dynamic_cast<LumoraAudioProcessor*> (&e) : nullptr),
      blockSize (size),
      block (juce::jmax (2, e.getTotalNumOutputChannels()) + (stems ? 2 : 0), size),
      channels ((size_t) block.getNumChannels())
{
    // Stems need the linked processor. block then has two extra channels for the centre pair, so a
    // stereo engine works on 4 channels: 0–1 for the main output and 2–3 for the centre.
    jassert (! stems || stemsEngine != nullptr);

    engine.setRateAndBufferSizeDetails (sampleRate, blockSize);

    // The linked processor, as a host with a session restored before playing: the settings are in
    // place when it prepares, so it starts at them, with no ramp or fade, from the first sample.
    // A hosted VST3 takes its parameters up as it processes: silence runs through until its ramps
    // and fades have settled, then a reset starts a fresh stream at those settings. A hosted LV2
    // holds them in its ports: once a block has taken them up, preparing again makes a fresh
    // instance that starts at them, as a host's restored session does.
    const bool linked = dynamic_cast<LumoraAudioProcessor*> (&engine) != nullptr;

    if (linked && configure)
        configure (engine);

    engine.prepareToPlay (sampleRate, blockSize);

    // A hosted engine is configured after preparing and then fed silent blocks: ceil (0.1 × 48000
    // / 512) = 10 blocks at 48 kHz with 512-sample blocks, or a single block for LV2. LV2 is then
    // prepared again and anything else is reset, so the stream starts fresh at the settled
    // settings.
    if (! linked)
    {
        if (configure)
            configure (engine);

        const int prerollBlocks = lumora::isLv2 (engine) ? 1 : (int) std::ceil (prerollSeconds * sampleRate / blockSize);

        for (int i = 0; i < prerollBlocks; ++i)
        {
            block.clear();
            processBlock (block.getArrayOfWritePointers());
        }

        if (lumora::isLv2 (engine))
            engine.prepareToPlay (sampleRate, blockSize);
        else
            engine.reset();
    }

    // Read only after preparing and any preroll, so renderInChunks aligns the output by the
    // latency the engine finally reports.
    latency = lumora::waitForLatencyReport (engine);
}

void AlignedRenderer::processBlock (float* const* channels)
{
    juce::MidiBuffer midi;
    // With stems, the main buffer covers every channel but the last two, and the centre buffer
    // wraps channels 2 and 3 of the same pointer array. Both write straight into the caller's
    // memory, and each block gets an empty MIDI buffer.
    juce::AudioBuffer<float> io (channels, block.getNumChannels() - (stemsEngine != nullptr ? 2 : 0), blockSize);

    if (stemsEngine != nullptr)
    {
        juce::AudioBuffer<float> centre (channels + 2, 2, blockSize);
        stemsEngine->processBlockWithCentre (io, centre);
    }
    else
    {
        engine.processBlock (io, midi);
    }
}

void AlignedRenderer::centreAt (double leftShare)
{
    // Expects leftShare strictly between 0 and 1, since each weight divides by its share. At 0.5
    // every weight is 1 and processInPlace skips both gains. At 0.25 the inputs are scaled by 2
    // and 0.667 and the outputs by 0.5 and 1.5, so a part panned 25/75 reaches the engine at equal
    // levels and then returns to its place.
    const double shares[] { leftShare, 1.0 - leftShare };

    for (int c = 0; c < 2; ++c)
    {
        inputWeights[c] = (float) (0.5 / shares[c]);
        outputWeights[c] = (float) (2.0 * shares[c]);
    }
}

void AlignedRenderer::processInPlace (juce::AudioBuffer<float>& samples, int numSamples)
{
    // numSamples must be whole blocks. The channels vector is refilled with pointers into samples
    // at each block offset, so the engine works on the chunk in place, without a copy.
    jassert (samples.getNumChannels() == block.getNumChannels() && numSamples % blockSize == 0);
    const int numChannels = (int) channels.size();
    const bool weighted = inputWeights[0] != 1.0f || inputWeights[1] != 1.0f;

    // Channels past the stereo pair of a wider engine are its inputs too: silence, as render() gives.
    if (stemsEngine == nullptr)
        for (int c = 2; c < numChannels; ++c)
            samples.clear (c, 0, numSamples);

    // The weights are applied once around the whole run of blocks, not per block. With stems, the
    // output gain also covers the centre pair, and channel c takes the weight of c % 2.
    if (weighted)
        for (int c = 0; c < 2; ++c)
            samples.applyGain (c, 0, numSamples, inputWeights[c]);

    for (int offset = 0; offset < numSamples; offset += blockSize)
    {
        for (int c = 0; c < numChannels; ++c)
            channels[(size_t) c] = samples.getWritePointer (c, offset);

        processBlock (channels.data());
    }

    // The output, and the centre pair of stems, back where the part sits.
    if (weighted)
        for (int c = 0; c < (stemsEngine != nullptr ? 4 : 2); ++c)
            samples.applyGain (c, 0, numSamples, outputWeights[c % 2]);
}

//==============================================================================
OutputStatistics::OutputStatistics (double sampleRate)
    : windowLength (Correlation::windowLength (sampleRate)),
      windowLeft ((size_t) windowLength),
      windowRight ((size_t) windowLength)
{
}

// Runs of any length are gathered into windowLeft and windowRight across calls, and only a full
// window is measured, so a trailing partial window never counts. The peak is the largest absolute
// sample of either channel, taken from each run's minimum and maximum.
void OutputStatistics::add (const float* left, const float* right, int n)
{
    // In runs up to the end of the current window.
    for (int done = 0; done < n;)
    {
        const int run = std::min (n - done, windowLength - filled);
        const auto l = juce::FloatVectorOperations::findMinAndMax (left + done, run);
        const auto r = juce::FloatVectorOperations::findMinAndMax (right + done, run);
        const float loudest = std::max ({ -l.getStart(), l.getEnd(), -r.getStart(), r.getEnd() });
        peakLevel = std::max (peakLevel, loudest);
        // A window counts as audible once any sample in either channel reaches the silence
        // threshold.
        windowAudible = windowAudible || loudest >= Correlation::silenceThreshold;

        std::copy_n (left + done, run, windowLeft.data() + filled);
        std::copy_n (right + done, run, windowRight.data() + filled);
        filled += run;
        done += run;

        if (filled == windowLength)
        {
            // The meter's measurement of this window alone, without its smoothing over time.
            // Silent windows do not count towards the mean.
            const auto measured = Correlation::measure (windowLeft.data(), windowRight.data(), windowLength);

            if (windowAudible && std::isfinite (measured.coefficient))
            {
                correlationSum += measured.coefficient;
                ++windows;
            }

            filled = 0;
            windowAudible = false;
        }
    }
}

float OutputStatistics::meanCorrelation() const noexcept
{
    // Returns 0 when no window was both audible and finite, as for an all-silent output or one
    // shorter than a window.
    return windows > 0 ? (float) (correlationSum / windows) : 0.0f;
}

//==============================================================================
juce::Array<juce::File> outputFilesFor (const Options& options, const juce::File& input)
{
    // An -o that names a file is used as it stands, as the only target.
    if (options.output != juce::File() && ! options.outputIsFolder)
        return { options.output };

    const auto extension = options.format != nullptr ? "." + juce::String (options.format->extension) : input.getFileExtension();
    const auto folder = options.outputIsFolder ? options.output : input.getParentDirectory();
    // Names keep the input's base name and add a suffix, in the -o folder or beside the input:
    // song.wav with --stems gives song.without-centre.wav and song.centre.wav, and --format swaps
    // the extension.
    auto named = [&] (const char* what) { return folder.getChildFile (input.getFileNameWithoutExtension() + what + extension); };

    if (options.stems)
        return { named (".without-centre"), named (".centre") };

    const float mix = options.parameters.valueOf (ParameterTable::mix);
    const bool bypassed = options.parameters.valueOf (ParameterTable::bypass) >= 0.5f;
    // Bypass wins over mix. Otherwise the sign of mix picks the suffix, and exactly 0 gives
    // .lumora.
    return { named (bypassed ? ".bypassed" : mix > 0.0f ? ".centre" : mix < 0.0f ? ".without-centre" : ".lumora") };
}

juce::Result checkOutputsAreDistinct (const Options& options)
{
    std::map<juce::String, juce::File> writers;

    for (const auto& input : options.inputs)
    {
        for (const auto& target : outputFilesFor (options, input))
        {
            // A target that equals any input fails, not only one equal to the input that produced
            // it.
            if (options.inputs.contains (target))
                return fail (input.getFullPathName() + " would be written over the input " + target.getFullPathName()
                             + ": an input is never overwritten");

            // The map keeps the first input that claims each full path; a second claim fails and
            // names both inputs.
            const auto [existing, added] = writers.emplace (target.getFullPathName(), input);

            if (! added)
                return fail (existing->second.getFullPathName() + " and " + input.getFullPathName() + " would both be written to "
                             + target.getFullPathName() + ": render them into different folders (-o)");
        }
    }

    return juce::Result::ok();
}

//==============================================================================
juce::Result UncommittedOutputs::commit()
{
    juce::String error;

    // Commits in order and stops at the first failure; files committed before it stay in place.
    for (auto& file : files)
        if (! file->commit (replace, error))
            return fail (error);

    return juce::Result::ok();
}

juce::Result renderFileUncommitted (const Options& options, const juce::File& input, Summary& summary,
                                    UncommittedOutputs& outputs,
                                    const std::function<void (juce::int64, juce::int64)>& progress,
                                    const std::function<bool()>& shouldStop)
{
    juce::String error;
    auto reader = AudioFileReader::open (input, error);

    if (reader == nullptr)
        return fail (error);

    // Mono and multichannel inputs are refused before any target is checked or any engine is
    // built.
    if (reader->numChannels != 2)
        return fail (input.getFullPathName() + ": " + juce::String (reader->numChannels)
                     + (reader->numChannels == 1 ? " channel" : " channels") + "; Lumora renders stereo files only");

    const auto targets = outputFilesFor (options, input);

    if (auto checked = checkTargets (options, input, targets); checked.failed())
        return checked;

    // Without --format, the container comes from the first target's extension, and every target
    // shares it.
    const auto* container = options.format != nullptr ? options.format : containerForFile (targets[0]);

    if (container == nullptr)
        return fail (targets[0].getFullPathName() + ": write " + containerExtensionsText());

    const auto format = outputSampleFormat (options, *container, reader->sampleFormat);
    const double rate = reader->sampleRate;
    auto engine = createEngine (options, rate, error);

    if (engine == nullptr)
        return fail (error);

    std::vector<std::unique_ptr<PendingFile>> pending;
    std::vector<std::unique_ptr<AudioFileWriter>> writers;
    std::vector<std::unique_ptr<OutputStatistics>> statistics;

    for (const auto& target : targets)
    {
        pending.push_back (PendingFile::create (target, error));

        if (pending.back() == nullptr)
            return fail (error);

        // Each writer writes through its pending file's descriptor and is given 2 channels and the
        // input's length in samples up front.
        writers.push_back (AudioFileWriter::create (pending.back()->descriptor(), target, *container, format, rate, 2,
                                                    reader->length, error));

        if (writers.back() == nullptr)
            return fail (error);

        statistics.push_back (std::make_unique<OutputStatistics> (rate));
    }

    // Constructing the renderer applies the parameters, prepares the engine and runs any preroll.
    // The timer starts only afterwards, so speed measures the render alone.
    AlignedRenderer renderer (*engine, rate, options.blockSize, [&] (auto& e) { applyParameters (e, options); }, options.stems);
    renderer.centreAt (options.centreLeftShare);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    std::vector<OutputFile> files;

    for (size_t k = 0; k < targets.size(); ++k)
        files.push_back ({ *pending[k], *writers[k], *statistics[k] });

    const auto rendered = renderInChunks (*reader, renderer, files, progress, shouldStop);
    // Resources are released before the result is checked, so a failed or stopped render releases
    // them too.
    engine->releaseResources();

    if (rendered.failed())
        return rendered;

    // Closing finishes each file, but it stays pending; only UncommittedOutputs::commit puts it in
    // place.
    for (auto& writer : writers)
        if (! writer->close())
            return fail (writer->failure());

    // Ownership of the pending files moves to the caller, and --force decides whether commit may
    // replace existing files.
    outputs.files = std::move (pending);
    outputs.replace = options.force;

    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // Speed is seconds of audio per second of wall-clock time: 180 s of audio rendered in 3 s
    // gives 60, printed as 60x real time.
    summary.seconds = (double) reader->length / rate;
    summary.speed = elapsed > 0.0 ? summary.seconds / elapsed : 0.0;
    summary.outputs.clear();

    for (size_t k = 0; k < targets.size(); ++k)
        summary.outputs.push_back ({ targets[(int) k], statistics[k]->peak(), statistics[k]->meanCorrelation(),
                                     writers[k]->clippedSamples(), format });

    return juce::Result::ok();
}

juce::Result writeAudioFile (const juce::File& target, const juce::AudioBuffer<float>& buffer, double sampleRate,
                             SampleFormat format, bool replace)
{
    juce::String error;
    const auto* container = containerForFile (target);

    if (container == nullptr)
        return fail (target.getFullPathName() + ": write " + containerExtensionsText());

    if (target.exists() && ! replace)
        return fail (target.getFullPathName() + " exists (use --force to replace it)");

    auto file = PendingFile::create (target, error);

    if (file == nullptr)
        return fail (error);

    auto writer = AudioFileWriter::create (file->descriptor(), target, *container, format, sampleRate,
                                           buffer.getNumChannels(), buffer.getNumSamples(), error);

    if (writer == nullptr)
        return fail (error);

    if (! writer->write (buffer.getArrayOfReadPointers(), buffer.getNumSamples()) || ! writer->close())
        return fail (writer->failure());

    if (! file->commit (replace, error))
        return fail (error);

    return juce::Result::ok();
}

} // namespace lumora::render
