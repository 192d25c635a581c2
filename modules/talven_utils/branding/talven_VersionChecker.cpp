/*
 * Runs one background web request per checker. launchCheckVersion schedules a CheckThread whose
 * run calls check, which holds mLock for writing for the whole request, stores the reply and sets
 * mUpdateAvailable when isUpdateReply accepts it. mStream, guarded by mStreamLock, exposes the
 * request in flight so the destructor can cancel it before joining. A weak copy of mAlive stops
 * the delayed step from touching a destroyed checker.
 */
namespace talven
{

class VersionChecker::CheckThread : public juce::Thread
{
public:
    explicit CheckThread (VersionChecker& owner) : juce::Thread ("VersionCheck"), checker (owner) {}
    void run() override { checker.check(); }

private:
    VersionChecker& checker;
};

SharedVersionChecker::SharedVersionChecker()
    : VersionChecker (juce::URL ("https://talven.audio/latestversions/" + juce::String (TALVEN_PRODUCT_NAME).toLowerCase()))
{
}

VersionChecker::VersionChecker (const juce::URL& endpoint)
    : mUrl (endpoint)
{
}

VersionChecker::~VersionChecker()
{
    if (mThread != nullptr)
    {
        mThread->signalThreadShouldExit();
        cancelRequest();
        mThread->stopThread (-1);   // returns as soon as the cancelled request does
    }
}

void VersionChecker::launchCheckVersion (int delayMs)
{
    if (mLaunched)
        return;

    mLaunched = true;

    // The delayed step may come after this object is gone (a plug-in unloaded within the delay).
    juce::Timer::callAfterDelay (delayMs, [this, alive = std::weak_ptr<bool> (mAlive)]
    {
        if (alive.expired())
            return;

        mThread = std::make_unique<CheckThread> (*this);
        mThread->startThread();
    });
}

bool VersionChecker::isUpdateReply (const juce::String& reply)
{
    // "1.2.0" against an installed "1.1.3" is an update. An empty reply, "v1.2", or a number
    // followed by a newline is not.
    return reply.containsOnly ("0123456789.") && reply.isNotEmpty() && reply != installedVersion();
}

void VersionChecker::cancelRequest()
{
    const juce::ScopedLock lock (mStreamLock);

    if (mStream != nullptr)
        mStream->cancel();
}

void VersionChecker::check()
{
    const juce::ScopedWriteLock writeLock (mLock);

    juce::String reply;
    juce::WebInputStream stream (mUrl, false);
    stream.withNumRedirectsToFollow (5);

    {
        const juce::ScopedLock lock (mStreamLock);
        mStream = &stream;
    }

    if (! juce::Thread::currentThreadShouldExit() && stream.connect (nullptr) && ! stream.isError())
        reply = stream.readEntireStreamAsString();

    {
        const juce::ScopedLock lock (mStreamLock);
        mStream = nullptr;
    }

    mLatestVersion = reply;

    if (isUpdateReply (reply))
        mUpdateAvailable = true;
}

} // namespace talven
