/*
 * Adapts a caller's open descriptor to libsndfile's virtual I/O. The constructor wraps a duplicate
 * of the descriptor in a stdio stream with a one-megabyte buffer, and the static callback table
 * sends each libsndfile call to the object passed as user data. turnTo adds the seek stdio needs
 * when reading and writing alternate, and seek clears that tracking. A failed call keeps its errno
 * in lastError and clears the stream's error flag, so later calls can still work.
 */
#include "BufferedFileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::render
{

namespace
{
    constexpr size_t bufferSize = 1 << 20;

    BufferedFileAccess& accessFor (void* user) { return *static_cast<BufferedFileAccess*> (user); }

    const char* streamModeFor (int descriptor)
    {
        const int mode = ::fcntl (descriptor, F_GETFL) & O_ACCMODE;
        // O_RDWR ends up as "r+", which allows both reading and writing.
        return mode == O_RDONLY ? "r" : mode == O_WRONLY ? "w" : "r+";   // fdopen never truncates
    }
}

BufferedFileAccess::BufferedFileAccess (int descriptor) : buffer (bufferSize)
{
    // The stream owns the duplicate, so fclose in the destructor leaves the caller's descriptor
    // open.
    const int own = ::dup (descriptor);
    stream = own >= 0 ? ::fdopen (own, streamModeFor (descriptor)) : nullptr;

    if (stream == nullptr)
    {
        // The stream stays null after this, so every later callback returns 0 or -1.
        lastError = errno;

        if (own >= 0)
            ::close (own);

        return;
    }

    // setvbuf has to come before any I/O on the stream.
    std::setvbuf (stream, buffer.data(), _IOFBF, buffer.size());
}

BufferedFileAccess::~BufferedFileAccess()
{
    if (stream != nullptr)
        std::fclose (stream);
}

SF_VIRTUAL_IO* BufferedFileAccess::callbacks() noexcept
{
    struct Callbacks
    {
        static sf_count_t length (void* user)                                       { return accessFor (user).fileLength(); }
        static sf_count_t seek (sf_count_t offset, int whence, void* user)         { return accessFor (user).seek (offset, whence); }
        static sf_count_t read (void* destination, sf_count_t count, void* user)   { return accessFor (user).read (destination, count); }
        static sf_count_t write (const void* source, sf_count_t count, void* user) { return accessFor (user).write (source, count); }
        static sf_count_t tell (void* user)                                         { return accessFor (user).tell(); }
    };

    // One table serves every instance; which object to use comes from the user data pointer.
    static SF_VIRTUAL_IO io { Callbacks::length, Callbacks::seek, Callbacks::read, Callbacks::write, Callbacks::tell };
    return &io;
}

bool BufferedFileAccess::failed()
{
    // Callers set errno to 0 first, so a 0 here means stdio failed without setting errno, and EIO
    // is recorded instead.
    lastError = errno != 0 ? errno : EIO;
    // Clears the sticky error flag. Returning false lets flush end with `|| failed()`.
    std::clearerr (stream);
    return false;
}

void BufferedFileAccess::turnTo (Last next)
{
    // A switch is checked only after a read or write. seek sets last to none, because its fseeko
    // already counts as the required seek.
    if (last != Last::none && last != next)
        if (::fseeko (stream, 0, SEEK_CUR) != 0)
            failed();

    last = next;
}

sf_count_t BufferedFileAccess::fileLength()
{
    struct stat status {};

    // What has gathered counts: it is written out first.
    if (stream == nullptr || ! flush())
        return -1;

    if (::fstat (::fileno (stream), &status) != 0)
    {
        failed();
        return -1;
    }

    return status.st_size;
}

sf_count_t BufferedFileAccess::tell()
{
    return stream != nullptr ? ::ftello (stream) : -1;
}

sf_count_t BufferedFileAccess::seek (sf_count_t offset, int whence)
{
    // For SEEK_END, fileLength flushes first, so a write that is still buffered counts towards the
    // end.
    const sf_count_t base = whence == SEEK_CUR ? tell() : whence == SEEK_END ? fileLength() : 0;
    sf_count_t target = 0;

    // A header's absurd size (an RF64 claiming 2^63 bytes) must not wrap round to a valid place.
    if (stream == nullptr || base < 0 || __builtin_add_overflow (base, offset, &target) || target < 0)
        return -1;

    if (::fseeko (stream, (off_t) target, SEEK_SET) != 0)
    {
        failed();
        return -1;
    }

    last = Last::none;
    return target;
}

sf_count_t BufferedFileAccess::read (void* destination, sf_count_t count)
{
    if (stream == nullptr)
        return 0;

    turnTo (Last::read);
    errno = 0;
    const size_t got = std::fread (destination, 1, (size_t) count, stream);

    // A short read without ferror means the end of the file, which is not recorded as a failure.
    if (got < (size_t) count && std::ferror (stream))
        failed();

    return (sf_count_t) got;
}

sf_count_t BufferedFileAccess::write (const void* source, sf_count_t count)
{
    if (stream == nullptr)
        return 0;

    turnTo (Last::write);
    errno = 0;
    const size_t written = std::fwrite (source, 1, (size_t) count, stream);

    if (written < (size_t) count)
        failed();

    return (sf_count_t) written;
}

bool BufferedFileAccess::flush()
{
    if (stream == nullptr)
        return false;

    errno = 0;
    // Returns true on success. Otherwise failed() records why and returns false.
    return std::fflush (stream) == 0 || failed();
}

} // namespace lumora::render
