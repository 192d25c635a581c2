#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace lumora::render
{

/** Sample format of an audio file: integer bits, or 32-bit float. */
struct SampleFormat
{
    int bits = 24;
    bool floatingPoint = false;

    juce::String describe() const   { return floatingPoint ? juce::String ("32-bit float") : juce::String (bits) + "-bit"; }
    bool operator== (const SampleFormat& o) const   { return bits == o.bits && floatingPoint == o.floatingPoint; }
};

/** Opens a WAV, AIFF or FLAC file for reading; nullptr and a reason when it cannot. */
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& error);

SampleFormat sampleFormatOf (const juce::AudioFormatReader& reader);

/** A writer for the file's extension (.wav, .aif/.aiff, .flac) and sample format, writing into
    stream (which it takes over); nullptr and a reason when that combination cannot be written. */
std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (const juce::File& target,
                                                            std::unique_ptr<juce::OutputStream> stream,
                                                            double sampleRate, SampleFormat format,
                                                            juce::String& error);

/** The extensions that can be read and written. */
bool isSupportedExtension (const juce::File& file);

} // namespace lumora::render
