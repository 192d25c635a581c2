#include "PendingFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::render
{

namespace
{
    juce::String systemReason (int error)   { return std::strerror (error); }

    // The mode a newly created file gets: 0666 less the process's umask, as open (2) gives it.
    mode_t newFileMode()
    {
        const mode_t mask = ::umask (0);
        ::umask (mask);
        return 0666 & ~mask;
    }
}

std::unique_ptr<PendingFile> PendingFile::create (const juce::File& target, juce::String& error)
{
    const auto folder = target.getParentDirectory().getFullPathName();
    const int fd = ::open (folder.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);

    if (fd >= 0)
    {
        ::fchmod (fd, newFileMode());
        return std::unique_ptr<PendingFile> (new PendingFile (target, fd, {}));
    }

    // Some file systems (network and FUSE ones among them) have no unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    {
        error = "cannot write " + target.getFullPathName() + ": " + systemReason (errno);
        return {};
    }

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = target.getSiblingFile ("." + target.getFileName() + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".part")
                                .getFullPathName();
        const int named = ::open (name.toRawUTF8(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);

        if (named >= 0)
            return std::unique_ptr<PendingFile> (new PendingFile (target, named, name));

        if (errno != EEXIST)
        {
            error = "cannot write " + target.getFullPathName() + ": " + systemReason (errno);
            return {};
        }
    }

    error = "cannot write " + target.getFullPathName() + ": no free temporary name";
    return {};
}

PendingFile::~PendingFile()
{
    ::close (fd);

    if (isNamed() && ! committed)
        ::unlink (temporaryName.toRawUTF8());
}

void PendingFile::writeBack() noexcept
{
    const off_t end = ::lseek (fd, 0, SEEK_END);

    if (writeBackStarted > 0)
        ::sync_file_range (fd, 0, writeBackStarted, SYNC_FILE_RANGE_WAIT_BEFORE);

    if (end > writeBackStarted)
        ::sync_file_range (fd, writeBackStarted, end - writeBackStarted, SYNC_FILE_RANGE_WRITE);

    writeBackStarted = std::max (writeBackStarted, end);
}

bool PendingFile::commit (bool replace, juce::String& error)
{
    const auto path = target.getFullPathName();

    if (::fsync (fd) != 0)
    {
        error = "cannot write " + path + ": " + systemReason (errno);
        return false;
    }

    if (isNamed())
    {
        // A named file replaces the target in one step, or is linked in beside nothing.
        const bool placed = replace ? ::rename (temporaryName.toRawUTF8(), path.toRawUTF8()) == 0
                                    : ::link (temporaryName.toRawUTF8(), path.toRawUTF8()) == 0;

        if (! placed)
        {
            error = "cannot write " + path + ": " + systemReason (errno);
            return false;
        }

        if (! replace)
            ::unlink (temporaryName.toRawUTF8());
    }
    else
    {
        // Linking an unnamed file needs a name in /proc (AT_EMPTY_PATH needs a privilege). An
        // existing target is removed first: linkat never replaces, and a second name for the
        // finished file would be a file left behind if the process died between two steps.
        const auto self = "/proc/self/fd/" + juce::String (fd);

        if (replace && ::unlink (path.toRawUTF8()) != 0 && errno != ENOENT)
        {
            error = "cannot replace " + path + ": " + systemReason (errno);
            return false;
        }

        if (::linkat (AT_FDCWD, self.toRawUTF8(), AT_FDCWD, path.toRawUTF8(), AT_SYMLINK_FOLLOW) != 0)
        {
            error = "cannot write " + path + ": " + systemReason (errno);
            return false;
        }
    }

    // The new name itself reaches the disk with the folder.
    if (const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }

    committed = true;
    return true;
}

} // namespace lumora::render
