/*
 * Drives BufferedFileAccess through libsndfile's virtual I/O callbacks with a seeded random mix of
 * writes, reads and seeks, and repeats every step on a byte vector that models the file and its
 * current position. After each step, tell and get_filelen must agree with the model. After a
 * flush, the bytes on disk must equal it.
 */
#include <gtest/gtest.h>

#include "BufferedFileAccess.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

using lumora::render::BufferedFileAccess;

// libsndfile's reads, writes and seeks through the buffer see and leave the same bytes as they
// would on the file itself: small and large, in and out of order, reading back what was written.
TEST (BufferedFileAccess, ActsAsThePlainFileWouldUnderRandomAccess)
{
    juce::TemporaryFile temporary;
    // O_TRUNC starts the file empty, so it agrees with the empty model from the first step.
    const int fd = ::open (temporary.getFile().getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (fd, 0);

    BufferedFileAccess access (fd);
    SF_VIRTUAL_IO* io = BufferedFileAccess::callbacks();
    std::vector<char> model;
    sf_count_t position = 0;
    juce::Random random (7);

    // Mostly what libsndfile moves (a few kilobytes), now and then more than the buffer holds.
    auto anySize = [&] { return random.nextInt (10) == 0 ? 500000 + random.nextInt (2500000) : 1 + random.nextInt (9000); };

    for (int step = 0; step < 600; ++step)
    {
        // Values 0 and 1 both write, so writes come twice as often as reads or seeks and the file
        // keeps growing over the run.
        switch (random.nextInt (4))
        {
            case 0:
            case 1:
            {
                std::vector<char> bytes ((size_t) anySize());

                for (auto& b : bytes)
                    b = (char) random.nextInt (256);

                ASSERT_EQ (io->write (bytes.data(), (sf_count_t) bytes.size(), &access), (sf_count_t) bytes.size());

                // A write reaching past the end grows the model; one that stays inside it only
                // overwrites bytes, as on the file.
                if ((size_t) position + bytes.size() > model.size())
                    model.resize ((size_t) position + bytes.size());

                std::copy (bytes.begin(), bytes.end(), model.begin() + position);
                position += (sf_count_t) bytes.size();
                break;
            }

            case 2:
            {
                std::vector<char> bytes ((size_t) anySize());
                // A read returns only what lies between the position and the end. With 100 bytes
                // left and 9000 asked it returns 100, and at or past the end it returns 0.
                const auto expected = std::clamp<sf_count_t> ((sf_count_t) model.size() - position, 0, (sf_count_t) bytes.size());
                ASSERT_EQ (io->read (bytes.data(), (sf_count_t) bytes.size(), &access), expected) << step;
                ASSERT_TRUE (std::equal (bytes.begin(), bytes.begin() + expected, model.begin() + position)) << step;
                position += expected;
                break;
            }

            default:
            {
                const int whence = random.nextInt (3) == 0 ? SEEK_END : SEEK_SET;
                // SEEK_END is used only with offset 0, and SEEK_SET picks any point from 0 to the
                // length inclusive, so the position never passes the end.
                const sf_count_t target = whence == SEEK_END ? 0 : random.nextInt ((int) model.size() + 1);
                position = whence == SEEK_END ? (sf_count_t) model.size() : target;
                ASSERT_EQ (io->seek (target, whence, &access), position);
                break;
            }
        }

        ASSERT_EQ (io->tell (&access), position);
        ASSERT_EQ (io->get_filelen (&access), (sf_count_t) model.size());
    }

    // The bytes are checked with pread on the same descriptor, so anything the buffer still held
    // must be on the file after this flush.
    ASSERT_TRUE (access.flush());
    std::vector<char> onDisk (model.size());
    EXPECT_EQ (::pread (fd, onDisk.data(), onDisk.size(), 0), (ssize_t) model.size());
    EXPECT_TRUE (onDisk == model);
    ::close (fd);
}
