#pragma once

#include <juce_core/juce_core.h>

namespace lumora::render
{

/** Synthesises a short stereo mix (a centred melody and kick, and parts panned left, right and
    partly), renders its centre (mix 100) and its karaoke version (mix -100) into folder, and
    reports how much of each part ended up in which. Returns the process exit status. */
int runDemo (const juce::File& folder, bool force);

} // namespace lumora::render
