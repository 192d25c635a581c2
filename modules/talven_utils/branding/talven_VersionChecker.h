#pragma once

namespace talven
{

/** Asks the maker's web site once per process which release is the latest, on a background
    thread, and keeps the answer for the branding strips to poll.

    The reply must be exactly a version number (digits and full stops, nothing else); any other
    reply, or none, means no update. Any well-formed reply other than the installed version counts
    as an update. The check thread holds mLock for writing for the whole request, so readers that
    must not block use tryEnterRead. */
class VersionChecker
{
public:
    explicit VersionChecker (const juce::URL& endpoint);

    /** Cancels a request still in flight and waits for the check thread, so that unloading the
        plug-in never leaves a thread working on a destroyed object. */
    ~VersionChecker();

    /** Message thread. The first call schedules the check after delayMs; later calls do nothing. */
    void launchCheckVersion (int delayMs);

    /** The version the replies are compared with. */
    static juce::String installedVersion()  { return TALVEN_PRODUCT_VERSION; }

    /** True for a reply that names a release other than the installed one. */
    static bool isUpdateReply (const juce::String& reply);

    juce::ReadWriteLock mLock;
    const juce::URL mUrl;
    juce::String mLatestVersion;
    bool mUpdateAvailable = false;
    bool mLaunched = false;

private:
    class CheckThread;

    void check();
    void cancelRequest();

    std::unique_ptr<CheckThread> mThread;
    juce::CriticalSection mStreamLock;
    juce::WebInputStream* mStream = nullptr;      // the request in flight, for cancelling
    std::shared_ptr<bool> mAlive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (VersionChecker)
};

/** The process's one check of the maker's site, shared through juce::SharedResourcePointer by
    every branding strip and every Talven processor. It lives while any of them does, so its
    thread is cancelled and joined when the last one goes, while the framework still runs, never
    at library unload. */
struct SharedVersionChecker : VersionChecker
{
    SharedVersionChecker();
};

} // namespace talven
