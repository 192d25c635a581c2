/*
 * Opens WAV, AIFF and FLAC files for reading through one shared format manager, and makes
 * two-channel writers chosen by the target's extension and a requested sample format. Reading
 * checks that the file exists and has a known extension before asking the manager for a reader, so
 * each failure gets its own message. Writing goes through the framework's format writers, except
 * for 32-bit integer WAV. That case uses a local writer that puts a 44-byte header in front of
 * interleaved 4-byte samples and rewrites the header with the final sizes when it is destroyed.
 */
#include "AudioFiles.h"

namespace lumora::render
{

namespace
{
    // The manager is a function-local static. Its formats are registered only while it knows none,
    // so later calls reuse the same three.
    juce::AudioFormatManager& formats()
    {
        static juce::AudioFormatManager manager;

        if (manager.getNumKnownFormats() == 0)
        {
            // WAV is registered as the default format; AIFF and FLAC are picked by their
            // extensions.
            manager.registerFormat (new juce::WavAudioFormat(), true);
            manager.registerFormat (new juce::AiffAudioFormat(), false);
            manager.registerFormat (new juce::FlacAudioFormat(), false);
        }

        return manager;
    }

    /** 32-bit integer WAV, which the framework's WAV writer does not offer (its 32-bit output is
        float). The framework converts floats to full-scale 32-bit integers before write(). */
    class Int32WavWriter : public juce::AudioFormatWriter
    {
    public:
        // The header is written at once with a data size of 0, so the samples that follow start at
        // byte 44.
        Int32WavWriter (juce::OutputStream* out, double rate, int channels)
            : juce::AudioFormatWriter (out, "WAV file", rate, (unsigned int) channels, 32)
        {
            usesFloatingPointData = false;
            writeHeader();
        }

        // Seeks back to the start and writes the header again, now with the number of frames
        // actually written.
        ~Int32WavWriter() override
        {
            output->setPosition (0);
            writeHeader();
            output->flush();
        }

        // Writes the samples interleaved, frame by frame, each as one 4-byte integer; a null
        // channel pointer writes 0 for that channel. The loop stops at the first failed write, and
        // the frames are counted only when the whole block went out.
        bool write (const int** samples, int numSamples) override
        {
            for (int i = 0; i < numSamples; ++i)
                for (unsigned int c = 0; c < numChannels; ++c)
                    if (! output->writeInt (samples[c] != nullptr ? samples[c][i] : 0))
                        return false;

            frames += (juce::uint64) numSamples;
            return true;
        }

    private:
        void writeHeader()
        {
            // For example, 1000 stereo frames give 1000 × 2 × 4 = 8000 data bytes and a RIFF size
            // of 36 + 8000 = 8036.
            const auto dataBytes = (juce::uint32) (frames * numChannels * 4);
            output->write ("RIFF", 4);
            output->writeInt ((int) (36 + dataBytes));
            output->write ("WAVEfmt ", 8);
            output->writeInt (16);
            output->writeShort (1);                                      // integer PCM
            output->writeShort ((short) numChannels);
            output->writeInt ((int) sampleRate);
            // For example, 48000 Hz stereo gives 48000 × 2 × 4 = 384000 bytes per second.
            output->writeInt ((int) (sampleRate * numChannels * 4));     // bytes per second
            output->writeShort ((short) (numChannels * 4));              // bytes per frame
            output->writeShort (32);
            output->write ("data", 4);
            output->writeInt ((int) dataBytes);
        }

        // The number of complete blocks' frames passed to write(), which the final header's sizes
        // are computed from.
        juce::uint64 frames = 0;
    };
}

bool isSupportedExtension (const juce::File& file)
{
    return file.hasFileExtension ("wav;aif;aiff;flac");
}

std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return {};
    }

    if (! isSupportedExtension (file))
    {
        error = "unsupported format: " + file.getFileName() + " (WAV, AIFF and FLAC files can be read)";
        return {};
    }

    // The extension has already been checked, so a null reader here means the content itself could
    // not be parsed.
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));

    if (reader == nullptr)
        error = "cannot read " + file.getFullPathName() + ": not a readable WAV, AIFF or FLAC file";

    return reader;
}

SampleFormat sampleFormatOf (const juce::AudioFormatReader& reader)
{
    // Reports the bits and float flag that the reader found, so an output can default to the
    // input's format.
    return { (int) reader.bitsPerSample, reader.usesFloatingPointData };
}

std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (const juce::File& target,
                                                            std::unique_ptr<juce::OutputStream> stream,
                                                            double sampleRate, SampleFormat format,
                                                            juce::String& error)
{
    const auto name = target.getFileName();

    // The framework's writers take over the stream only when they succeed.
    auto make = [&] (juce::AudioFormat&& audioFormat, int bits)
    {
        // Every writer is made for two channels. On success the writer owns the stream, so the
        // unique_ptr lets go of it. On failure the unique_ptr keeps it and deletes it when this
        // function returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat.createWriterFor (stream.get(), sampleRate, 2, bits, {}, 0));

        if (writer != nullptr)
            stream.release();

        return writer;
    };

    if (target.hasFileExtension ("wav"))
    {
        // The local writer takes the stream unconditionally, because its construction cannot fail.
        if (format.bits == 32 && ! format.floatingPoint)
            return std::make_unique<Int32WavWriter> (stream.release(), sampleRate, 2);

        if ((format.bits == 16 || format.bits == 24) && ! format.floatingPoint)
            return make (juce::WavAudioFormat(), format.bits);

        if (format.bits == 32 && format.floatingPoint)
            return make (juce::WavAudioFormat(), 32);
    }
    else if (target.hasFileExtension ("aif;aiff"))
    {
        if ((format.bits == 16 || format.bits == 24) && ! format.floatingPoint)
            return make (juce::AiffAudioFormat(), format.bits);

        error = name + ": AIFF output is 16- or 24-bit, not " + format.describe() + " (use --bits 16 or 24, or a .wav output)";
        return {};
    }
    else if (target.hasFileExtension ("flac"))
    {
        if ((format.bits == 16 || format.bits == 24) && ! format.floatingPoint)
            return make (juce::FlacAudioFormat(), format.bits);

        error = name + ": FLAC output is 16- or 24-bit, not " + format.describe() + " (use --bits 16 or 24, or a .wav output)";
        return {};
    }
    else
    {
        error = "unsupported output format: " + name + " (write .wav, .aiff or .flac)";
        return {};
    }

    // Reached only for a .wav target whose format matched none of the cases above, such as 8-bit.
    error = name + ": cannot write " + format.describe() + " samples";
    return {};
}

} // namespace lumora::render
