/*
 * Inspects an Ogg file through a raw descriptor using pread alone, so the caller's file position
 * never moves. oggStreamEndsWhole scans the file's tail backwards for the last page whose CRC
 * checks out and reports that page's end-of-stream flag. oggHeaderFault checks the first page's
 * identification header field by field, with no codec library. vorbisHeadersFault feeds pages
 * through libogg into libvorbis until three header packets have been taken or one fails. The
 * functions share only the page-layout constants and keep no state between calls.
 */
#include "OggEnding.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumora::render
{

namespace
{
    // A page: "OggS", version 0, flags, 64-bit granule, serial, sequence, CRC, segment count,
    // then one lacing byte per segment; its body is the lacing values' sum.
    constexpr size_t pageHeaderSize = 27;
    // A page with the most segments (255), each of the largest lacing value (255): 27 + 255 +
    // 65025 = 65307 bytes.
    constexpr size_t longestPage = pageHeaderSize + 255 + 255 * 255;
    constexpr uint8_t endOfStreamFlag = 0x04;

    // The Ogg CRC: polynomial 0x04c11db7, not reflected, initial value 0, over the page with its
    // CRC field zeroed.
    uint32_t pageChecksum (const uint8_t* page, size_t size)
    {
        uint32_t crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            // Bytes 22 to 25 hold the stored CRC itself; they count as zeros here so the result
            // can be compared with them.
            const uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
            crc ^= (uint32_t) byte << 24;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }

        return crc;
    }

    // True only when the bytes at page form a complete page within available, with the magic,
    // version 0 and a matching CRC; size can be set even when it then returns false.
    bool isWholePage (const uint8_t* page, size_t available, size_t& size)
    {
        if (available < pageHeaderSize || std::memcmp (page, "OggS", 4) != 0 || page[4] != 0)
            return false;

        const size_t segments = page[26];

        // The lacing table must be in reach before its values are summed; for example, two
        // segments of 255 and 10 give 27 + 2 + 265 = 294 bytes.
        if (available < pageHeaderSize + segments)
            return false;

        size = pageHeaderSize + segments;

        for (size_t i = 0; i < segments; ++i)
            size += page[pageHeaderSize + i];

        if (size > available)
            return false;

        // The stored CRC is little-endian.
        const uint32_t stored = (uint32_t) page[22] | (uint32_t) page[23] << 8 | (uint32_t) page[24] << 16 | (uint32_t) page[25] << 24;
        return pageChecksum (page, size) == stored;
    }
}

bool oggStreamEndsWhole (int descriptor)
{
    struct stat status {};

    // A failed fstat or an empty file counts as not ending whole.
    if (::fstat (descriptor, &status) != 0 || status.st_size <= 0)
        return false;

    // The last page starts within the longest page's length of the end.
    const auto fileSize = (size_t) status.st_size;
    // A file shorter than the longest page is read whole.
    const size_t tailSize = std::min (fileSize, longestPage);
    std::vector<uint8_t> tail (tailSize);

    if (::pread (descriptor, tail.data(), tailSize, (off_t) (fileSize - tailSize)) != (ssize_t) tailSize)
        return false;

    // The last whole page, searched for from the end: a page cut short fails its checksum, and
    // bytes after the last page (a tag some taggers append) are passed over.
    for (size_t start = tailSize - std::min (tailSize, pageHeaderSize) + 1; start-- > 0;)
    {
        // The first offset tried is tailSize - 27, the last one with room for a header, and the
        // search runs down to 0; for a 100-byte tail it starts at 73.
        size_t size = 0;

        if (isWholePage (tail.data() + start, tailSize - start, size))
            return (tail[start + 5] & endOfStreamFlag) != 0;
    }

    // No whole page anywhere in the tail: treated as not ending whole.
    return false;
}

const char* oggHeaderFault (int descriptor)
{
    // A header, a full lacing table and 64 body bytes: enough for the fields checked below (Vorbis
    // needs 30 body bytes, Opus 19).
    uint8_t page[pageHeaderSize + 255 + 64] {};
    const auto got = ::pread (descriptor, page, sizeof (page), 0);

    // Too short or not Ogg: no fault is reported here.
    if (got < (ssize_t) pageHeaderSize || std::memcmp (page, "OggS", 4) != 0)
        return nullptr;

    const size_t bodyStart = pageHeaderSize + page[26];
    const uint8_t* body = page + bodyStart;
    // Zero when the read stopped before the body; both branches below then fail their size test
    // and nothing is reported.
    const auto bodySize = (size_t) got > bodyStart ? (size_t) got - bodyStart : 0;

    const auto littleEndian32 = [] (const uint8_t* p) { return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24; };

    if (bodySize >= 30 && std::memcmp (body, "\x01vorbis", 7) == 0)
    {
        // Byte 28 packs both block sizes as powers of two, the small one in the low nibble; 0xB8
        // gives small 8 (256 samples) and large 11 (2048).
        const int smallBlock = body[28] & 0x0f, largeBlock = body[28] >> 4;

        if (littleEndian32 (body + 7) != 0)                                     return "its Vorbis header states an unknown version";
        if (body[11] == 0 || littleEndian32 (body + 12) == 0)                   return "its Vorbis header states no channels or no sample rate";
        if (smallBlock < 6 || largeBlock > 13 || smallBlock > largeBlock)       return "its Vorbis header states impossible block sizes";
        // The lowest bit of byte 29 is the framing bit, which must be set.
        if ((body[29] & 1) == 0)                                                return "its Vorbis header is damaged";
    }
    else if (bodySize >= 19 && std::memcmp (body, "OpusHead", 8) == 0)
    {
        // Only the high nibble of the version byte is checked, so versions 0x01 to 0x0f pass.
        if ((body[8] & 0xf0) != 0)                                              return "its Opus header states an unknown version";
        if (body[9] == 0)                                                       return "its Opus header states no channels";
    }

    return nullptr;
}

const char* vorbisHeadersFault (int descriptor)
{
    // A Vorbis stream's first page holds its identification header alone.
    uint8_t first[pageHeaderSize + 255 + 7] {};

    if (::pread (descriptor, first, sizeof (first), 0) < (ssize_t) (pageHeaderSize + 7) || std::memcmp (first, "OggS", 4) != 0
        || std::memcmp (first + pageHeaderSize + first[26], "\x01vorbis", 7) != 0)
        return nullptr;

    // The setup header holds the codebooks: rarely more than a few hundred kilobytes.
    constexpr off_t longestHeaders = 4 << 20;
    // Reads come in 64 KiB pieces and stop once the offset reaches 4 MiB; a stream whose headers
    // have not all come by then, or by the end of the file, gets the fault below.
    constexpr long readSize = 65536;

    ogg_sync_state sync;
    ogg_stream_state stream;
    vorbis_info info;
    vorbis_comment comment;
    // sync, info and comment are cleared on every path at the end; stream only once a page has
    // started it.
    ogg_sync_init (&sync);
    vorbis_info_init (&info);
    vorbis_comment_init (&comment);

    bool streamStarted = false;
    const char* fault = nullptr;
    int headers = 0;
    off_t offset = 0;

    while (headers < 3 && fault == nullptr)
    {
        ogg_page page;
        const int paged = ogg_sync_pageout (&sync, &page);

        // A negative return means libogg skipped bytes that were not at a page boundary.
        if (paged < 0)
        {
            fault = "its Vorbis headers cannot be read whole";
            break;
        }

        if (paged == 0)
        {
            char* buffer = ogg_sync_buffer (&sync, readSize);
            const auto got = offset < longestHeaders ? ::pread (descriptor, buffer, (size_t) readSize, offset) : 0;

            if (got <= 0)
            {
                fault = "its Vorbis headers cannot be read whole";
                break;
            }

            ogg_sync_wrote (&sync, (long) got);
            offset += got;
            continue;
        }

        if (! streamStarted)
        {
            // The first page seen fixes the serial number; pages of other streams are then
            // skipped.
            ogg_stream_init (&stream, ogg_page_serialno (&page));
            streamStarted = true;
        }

        if (ogg_page_serialno (&page) != stream.serialno)
            continue;   // another stream's page, multiplexed in

        ogg_stream_pagein (&stream, &page);
        ogg_packet packet;
        int out = 0;

        while (headers < 3 && fault == nullptr && (out = ogg_stream_packetout (&stream, &packet)) != 0)
        {
            // A negative packetout means a gap in the page sequence, counted as a failure of the
            // header being read.
            if (out < 0 || vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
                fault = headers == 0 ? "its Vorbis identification header does not read"
                      : headers == 1 ? "its Vorbis comment header does not read"
                                     : "its Vorbis setup header does not read";

            // Every packet taken counts, failed or not, so headers picks the message by position:
            // 0 identification, 1 comment, 2 setup.
            ++headers;
        }
    }

    vorbis_comment_clear (&comment);
    vorbis_info_clear (&info);

    if (streamStarted)
        ogg_stream_clear (&stream);

    ogg_sync_clear (&sync);
    return fault;
}

} // namespace lumora::render
