#include <gtest/gtest.h>

#include <talven_utils/talven_utils.h>

#include "LoopbackHttpServer.h"
#include "MessageLoop.h"

#include <thread>

namespace
{
    // Runs the message loop until the check has run its course (the write lock is free again
    // after a request was seen), or the time is up.
    void waitForCheck (talven::VersionChecker& checker, LoopbackHttpServer& server, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            lumora::runMessageLoopFor (10);

            if (server.requestCount() > 0 && checker.mLock.tryEnterRead())
            {
                const bool done = checker.mLatestVersion.isNotEmpty() || checker.mUpdateAvailable;
                checker.mLock.exitRead();

                if (done)
                    return;
            }
        }
    }
}

static void waitForRequest (LoopbackHttpServer& server)
{
    while (server.requestCount() == 0)
        lumora::runMessageLoopFor (10);
}

TEST (VersionChecker, OnlyAVersionOtherThanTheInstalledOneCountsAsAnUpdate)
{
    const std::pair<const char*, bool> replies[] = {
        { "1.0.2", true }, { "0.9", true }, { "2", true },
        { "1.0.1", false }, { "1.0.2\n", false }, { "v1.0.2", false }, { "1.0-beta", false },
        { "<html><body>Not found</body></html>", false },
    };

    for (const auto& [reply, update] : replies)
    {
        LoopbackHttpServer server (reply);
        talven::VersionChecker checker (server.url());
        checker.launchCheckVersion (0);
        waitForCheck (checker, server);

        const juce::ScopedReadLock lock (checker.mLock);
        EXPECT_EQ (checker.mUpdateAvailable, update) << reply;
        EXPECT_EQ (checker.mLatestVersion, juce::String (reply)) << reply;
    }

    // An empty body, and nobody listening at all: no update, nothing reported.
    LoopbackHttpServer empty ("");
    talven::VersionChecker emptyChecker (empty.url());
    emptyChecker.launchCheckVersion (0);
    waitForCheck (emptyChecker, empty, 1500);
    EXPECT_FALSE (emptyChecker.mUpdateAvailable);

    talven::VersionChecker unreachable (juce::URL ("http://127.0.0.1:1/latestversions/lumora"));
    unreachable.launchCheckVersion (0);
    lumora::runMessageLoopFor (500);
    const juce::ScopedReadLock lock (unreachable.mLock);
    EXPECT_FALSE (unreachable.mUpdateAvailable);
    EXPECT_TRUE (unreachable.mLatestVersion.isEmpty());
}

TEST (VersionChecker, LaunchingTwiceMakesOneRequestAfterTheDelay)
{
    LoopbackHttpServer server ("1.0.2");
    talven::VersionChecker checker (server.url());

    checker.launchCheckVersion (1000);
    checker.launchCheckVersion (0);   // a second editor opening
    lumora::runMessageLoopFor (200);
    EXPECT_EQ (server.requestCount(), 0);

    waitForCheck (checker, server);
    lumora::runMessageLoopFor (200);
    EXPECT_EQ (server.requestCount(), 1);
    EXPECT_TRUE (checker.mUpdateAvailable);
}

TEST (VersionChecker, AHangingRequestBlocksOnlyBlockingReadersAndDestructionCancelsIt)
{
    LoopbackHttpServer server ("1.0.2");
    server.hang();

    auto checker = std::make_unique<talven::VersionChecker> (server.url());
    checker->launchCheckVersion (0);
    waitForRequest (server);

    // The check holds the write lock for the whole request.
    EXPECT_FALSE (checker->mLock.tryEnterRead());

    std::atomic<bool> readerDone { false };
    std::thread reader ([&] { const juce::ScopedReadLock lock (checker->mLock); readerDone = true; });
    juce::Thread::sleep (200);
    EXPECT_FALSE (readerDone.load());

    server.release();
    reader.join();
    EXPECT_TRUE (readerDone.load());

    // Unloading while a request hangs: the checker cancels it and waits for its thread.
    LoopbackHttpServer stuck ("1.0.3");
    stuck.hang();
    auto doomed = std::make_unique<talven::VersionChecker> (stuck.url());
    doomed->launchCheckVersion (0);
    waitForRequest (stuck);

    const auto start = juce::Time::getMillisecondCounter();
    doomed.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u);

    // A launch whose delay has not yet run when the checker goes away does nothing later.
    auto early = std::make_unique<talven::VersionChecker> (server.url());
    early->launchCheckVersion (100);
    early.reset();
    lumora::runMessageLoopFor (300);
}
