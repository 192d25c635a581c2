#pragma once

#include "MessageQueueAccess.h"

/** The framework's message thread inside a host: the processor's timers, the parameter sync and
    the editor all run on it. While no UI is open it is a thread of our own; while one is, it is
    the host's UI thread, which delivers the messages in its idle calls. Shared by every instance
    in the process (juce::SharedResourcePointer). */
class Lv2MessageThread : private juce::Thread
{
public:
    Lv2MessageThread() : juce::Thread ("Lumora LV2 messages")   { start(); }
    ~Lv2MessageThread() override                                  { stop(); }

    void start()
    {
        startThread (Priority::high);
        started.wait (10000);   // until the thread is the message thread
    }

    void stop()
    {
        signalThreadShouldExit();
        juce::MessageManager::callAsync ([] {});   // wakes the thread, which waits for a message
        stopThread (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();

        // Sleeps until a message arrives: a host's process pays nothing for it between messages.
        while (! threadShouldExit())
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    juce::WaitableEvent started;
};

/** While it lives, the calling thread (the host's UI thread) is the message thread, and
    deliver() runs what has arrived. */
class Lv2UiMessages
{
public:
    Lv2UiMessages()
    {
        ownThread->stop();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    ~Lv2UiMessages()    { ownThread->start(); }

    void deliver()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

private:
    juce::SharedResourcePointer<Lv2MessageThread> ownThread;
};
