#include "BufferedFileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::render
{

namespace
{
    constexpr size_t bufferSize = 1 << 20;

    BufferedFileAccess& accessFor (void* user) { return *static_cast<BufferedFileAccess*> (user); }
}

BufferedFileAccess::BufferedFileAccess (int descriptor) : fd (descriptor), buffer (bufferSize) {}

SF_VIRTUAL_IO* BufferedFileAccess::callbacks() noexcept
{
    struct Callbacks
    {
        static sf_count_t length (void* user)                                       { return accessFor (user).fileLength(); }
        static sf_count_t seek (sf_count_t offset, int whence, void* user)         { return accessFor (user).seek (offset, whence); }
        static sf_count_t read (void* destination, sf_count_t count, void* user)   { return accessFor (user).read (destination, count); }
        static sf_count_t write (const void* source, sf_count_t count, void* user) { return accessFor (user).write (source, count); }
        static sf_count_t tell (void* user)                                         { return accessFor (user).position; }
    };

    static SF_VIRTUAL_IO io { Callbacks::length, Callbacks::seek, Callbacks::read, Callbacks::write, Callbacks::tell };
    return &io;
}

sf_count_t BufferedFileAccess::fileLength()
{
    struct stat status {};

    if (::fstat (fd, &status) != 0)
    {
        lastError = errno;
        return -1;
    }

    return std::max<sf_count_t> (status.st_size, gathering ? bufferStart + (sf_count_t) bufferFill : 0);
}

sf_count_t BufferedFileAccess::seek (sf_count_t offset, int whence)
{
    const sf_count_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? fileLength() : 0;

    sf_count_t target = 0;

    // A header's absurd size (an RF64 claiming 2^63 bytes) must not wrap round to a valid place.
    if (base < 0 || __builtin_add_overflow (base, offset, &target) || target < 0)
        return -1;

    position = target;
    return position;
}

sf_count_t BufferedFileAccess::read (void* destination, sf_count_t count)
{
    // Reads see every write made before them.
    if (gathering && ! flush())
        return 0;

    auto* out = static_cast<char*> (destination);
    sf_count_t done = 0;

    while (done < count)
    {
        const sf_count_t offset = position - bufferStart;

        if (offset >= 0 && offset < (sf_count_t) bufferFill)
        {
            const auto n = std::min<sf_count_t> (count - done, (sf_count_t) bufferFill - offset);
            std::memcpy (out + done, buffer.data() + offset, (size_t) n);
            done += n;
            position += n;
            continue;
        }

        size_t got = 0;

        // A large read goes straight where it is wanted.
        if (count - done >= (sf_count_t) buffer.size())
        {
            const bool ok = readAt (out + done, (size_t) (count - done), position, got);
            done += (sf_count_t) got;
            position += (sf_count_t) got;

            if (! ok || got == 0)
                break;

            continue;
        }

        bufferStart = position;
        const bool ok = readAt (buffer.data(), buffer.size(), position, got);
        bufferFill = got;

        if (! ok || got == 0)
            break;
    }

    return done;
}

sf_count_t BufferedFileAccess::write (const void* source, sf_count_t count)
{
    const auto* in = static_cast<const char*> (source);

    // Gathers writes that follow on from each other; anything else first writes out what has
    // gathered (libsndfile goes back to the start only to complete a header).
    const bool followsOn = gathering && position == bufferStart + (sf_count_t) bufferFill
                        && (size_t) count <= buffer.size() - bufferFill;

    if (! followsOn)
    {
        if (gathering && ! flush())
            return 0;

        bufferFill = 0;   // what was read ahead may be about to change

        if ((size_t) count >= buffer.size())
        {
            if (! writeAt (in, (size_t) count, position))
                return 0;

            position += count;
            return count;
        }

        bufferStart = position;
        gathering = true;
    }

    std::memcpy (buffer.data() + bufferFill, in, (size_t) count);
    bufferFill += (size_t) count;
    position += count;
    return count;
}

bool BufferedFileAccess::flush()
{
    if (! gathering)
        return true;

    const bool ok = writeAt (buffer.data(), bufferFill, bufferStart);
    gathering = false;
    bufferFill = 0;
    return ok;
}

bool BufferedFileAccess::readAt (char* destination, size_t count, sf_count_t at, size_t& got)
{
    got = 0;

    while (got < count)
    {
        const ssize_t n = ::pread (fd, destination + got, count - got, (off_t) at + (off_t) got);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            lastError = errno;
            return false;
        }

        if (n == 0)
            break;

        got += (size_t) n;
    }

    return true;
}

bool BufferedFileAccess::writeAt (const char* source, size_t count, sf_count_t at)
{
    for (size_t done = 0; done < count;)
    {
        const ssize_t n = ::pwrite (fd, source + done, count - done, (off_t) at + (off_t) done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            lastError = n < 0 ? errno : ENOSPC;
            return false;
        }

        done += (size_t) n;
    }

    return true;
}

} // namespace lumora::render
