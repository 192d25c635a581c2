#pragma once

#include "AudioFiles.h"
#include "PendingFile.h"
#include "Render.h"

namespace lumora::render
{

/** One output file on its way: where it goes, how it is written and what is measured of it. */
struct OutputFile
{
    PendingFile& pending;
    AudioFileWriter& writer;
    OutputStatistics& statistics;
};

/** Reads the whole input, runs it through the renderer in place and hands each output its pair
    of channels (k: channels 2k and 2k + 1), aligned with the input. Reading, processing and each
    output's writing are stages of one pipeline that overlap where threads are free, with the same
    result however they are scheduled. progress gets the samples done so far. A failure to read or
    write, or a stop, ends it with a reason. The files are then written but not yet closed. */
juce::Result renderInChunks (AudioFileReader& reader, AlignedRenderer& renderer, const std::vector<OutputFile>& outputs,
                             const std::function<void (juce::int64 done, juce::int64 total)>& progress,
                             const std::function<bool()>& shouldStop);

} // namespace lumora::render
