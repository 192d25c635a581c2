#pragma once

#include <string>

struct pw_metadata;

namespace lumora::live
{

/** The graph's default output, as its "default" metadata holds it: what it was before, so that a
    sink made the default while it runs can give it back. The session manager reads the
    configured default ("default.configured.audio.sink") and answers by setting the default in
    use ("default.audio.sink"). Main thread only. */
class DefaultOutput
{
public:
    /** Feed it the metadata's property events (subject, key, value). Those after take() are ours,
        the session manager's answer, or a user picking another default output meanwhile: that
        choice is theirs, and giveBack() leaves it. */
    void observe (unsigned subject, const char* key, const char* value);

    /** The node name of the default output in use before take(), or empty. */
    const std::string& previousName() const noexcept    { return previousDefaultName; }

    void take (pw_metadata& metadata, const std::string& sinkName);
    void giveBack (pw_metadata& metadata);

private:
    bool taken = false, hadConfigured = false, otherChosenSince = false;
    std::string previousConfigured, previousDefaultName, ourName;
};

} // namespace lumora::live
