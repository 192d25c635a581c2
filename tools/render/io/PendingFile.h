#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace lumora::render
{

/** A file that appears at its target only once it is complete and on disk.

    It is written as an unnamed file in the target's folder (Linux O_TMPFILE), which the system
    removes by itself however the process ends, even by SIGKILL or a power cut; commit() syncs it
    and links it in under the target's name. Only where the file system refuses unnamed files is a
    hidden named one used instead, removed again when this object goes. */
class PendingFile
{
public:
    /** nullptr and the system's reason when the folder cannot take a new file. */
    static std::unique_ptr<PendingFile> create (const juce::File& target, juce::String& error);
    ~PendingFile();

    /** The descriptor to write through (read and write). */
    int descriptor() const noexcept     { return fd; }

    /** Starts writing what has been written so far to the disk, and waits for what the previous
        call started (the file's data, not yet its metadata): the disk works while the next part is
        made, no more than one part is ever waiting for it, and the sync in commit() finds little
        left to do. */
    void writeBack() noexcept;

    /** Syncs the file and gives it the target's name, replacing a file already there only when
        replace is true; false and the system's reason otherwise. */
    bool commit (bool replace, juce::String& error);

    /** True when the file got a hidden name of its own (the file system refuses unnamed files). */
    bool isNamed() const noexcept       { return temporaryName.isNotEmpty(); }

private:
    PendingFile (const juce::File& t, int descriptor, juce::String name) : target (t), fd (descriptor), temporaryName (std::move (name)) {}

    const juce::File target;
    int fd;
    juce::String temporaryName;   // empty for an unnamed file
    bool committed = false;
    off_t writeBackStarted = 0;   // bytes from the start whose writing writeBack() has started
};

} // namespace lumora::render
