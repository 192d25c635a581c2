#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    /** The framework's Linux message queue, one message at a time (juce_linux_Messaging.cpp).
        Its public pump, MessageManager::runDispatchLoopUntil, exists only in builds with modal
        loops, which the plug-ins are built without; an LV2's own message thread and the console
        programs' loops need to pump it all the same. The one place this internal is declared. */
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
