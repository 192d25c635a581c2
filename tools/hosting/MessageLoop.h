#pragma once

#include "MessageQueueAccess.h"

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
