#pragma once

#include <sndfile.h>

#include <cstdio>
#include <vector>

namespace lumora::render
{

/** libsndfile's access to an open file, through stdio with a megabyte buffer.

    Left to itself, libsndfile reads and writes a few kilobytes at a time, each a system call of
    its own (tens of thousands for a long file, and each costs far more than its copy). Through a
    stream buffered by a megabyte (setvbuf), reads come from a megabyte read at once and writes
    gather into a megabyte written at once: 2.5 times less CPU than libsndfile's own access, the
    same as a buffer of our own measured. The descriptor stays the caller's (the stream has a
    duplicate of it). */
class BufferedFileAccess
{
public:
    explicit BufferedFileAccess (int descriptor);
    ~BufferedFileAccess();

    /** What sf_open_virtual takes, with this object as its user data. */
    static SF_VIRTUAL_IO* callbacks() noexcept;

    /** Writes out what has gathered; false when the system refused (systemError() says why). */
    bool flush();

    /** The errno of the last system call that failed, or 0. */
    int systemError() const noexcept    { return lastError; }

    /** That errno, or the given one where no call here has failed. */
    int systemErrorOr (int other) const noexcept    { return lastError != 0 ? lastError : other; }

private:
    enum class Last { none, read, write };

    sf_count_t fileLength();
    sf_count_t seek (sf_count_t offset, int whence);
    sf_count_t tell();
    sf_count_t read (void* destination, sf_count_t count);
    sf_count_t write (const void* source, sf_count_t count);

    /** stdio asks for a seek between a read and a write that follows it, and the other way round. */
    void turnTo (Last next);
    bool failed();

    std::vector<char> buffer;
    FILE* stream = nullptr;
    Last last = Last::none;
    int lastError = 0;
};

} // namespace lumora::render
