#pragma once

#include <sndfile.h>

#include <vector>

namespace lumora::render
{

/** libsndfile's access to an open file, through a large buffer of our own.

    Left to itself, libsndfile reads and writes a few kilobytes at a time, each a system call of
    its own (tens of thousands for a long file, and each costs far more than its copy). Here reads
    are served from a megabyte read at once, and writes gather into a megabyte written at once.
    The descriptor stays the caller's. */
class BufferedFileAccess
{
public:
    explicit BufferedFileAccess (int descriptor);

    /** What sf_open_virtual takes, with this object as its user data. */
    static SF_VIRTUAL_IO* callbacks() noexcept;

    /** Writes out what has gathered; false when the system refused (systemError() says why). */
    bool flush();

    /** The errno of the last system call that failed, or 0. */
    int systemError() const noexcept    { return lastError; }

    /** That errno, or the given one where no call here has failed. */
    int systemErrorOr (int other) const noexcept    { return lastError != 0 ? lastError : other; }

private:
    sf_count_t fileLength();
    sf_count_t seek (sf_count_t offset, int whence);
    sf_count_t read (void* destination, sf_count_t count);
    sf_count_t write (const void* source, sf_count_t count);

    bool readAt (char* destination, size_t count, sf_count_t at, size_t& got);
    bool writeAt (const char* source, size_t count, sf_count_t at);

    const int fd;
    std::vector<char> buffer;
    sf_count_t position = 0;      // where libsndfile reads or writes next
    sf_count_t bufferStart = 0;   // the file offset of buffer[0]
    size_t bufferFill = 0;        // bytes of the buffer that hold the file's (or are to)
    bool gathering = false;       // the buffer holds writes not yet made
    int lastError = 0;
};

} // namespace lumora::render
