#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    // JUCE's Linux message pump, which runDispatchLoopUntil wraps only in builds with modal loops.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace lumora
{
    /** Message thread of a console program: handles messages for about milliseconds ms, as
        runDispatchLoopUntil does, in the modules built as the plug-ins need them (no modal loops). */
    inline void runMessageLoopFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        do
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        while (juce::Time::getMillisecondCounterHiRes() < end);
    }
}
