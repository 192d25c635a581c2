#pragma once

#include "Render.h"

namespace lumora::render
{

/** How a batch tells its caller about each input (by its index in options.inputs). */
struct BatchCallbacks
{
    /** The input's render and commit: its outputs are in place, or the reason they are not. In
        the order of the inputs, one at a time. */
    std::function<void (int input, const juce::Result& result, const Summary& summary)> finished;

    /** Samples of the input done so far, from any thread. */
    std::function<void (int input, juce::int64 done, juce::int64 total)> progress;

    /** Polled between chunks, from any thread: true ends the batch, leaving unfinished files unwritten. */
    std::function<bool()> shouldStop;
};

/** Renders every input of options, up to jobs files at once (one at a time, wholly on the calling
    thread, through a hosted plug-in: the message thread loads and prepares it). Each file's wait
    for the disk runs beside the renders that follow, and files appear in the order of the inputs.
    After a stop, inputs not yet begun are not reported. */
void renderBatch (const Options& options, int jobs, const BatchCallbacks& callbacks);

} // namespace lumora::render
