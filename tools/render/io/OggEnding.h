#pragma once

namespace lumora::render
{

/** Whether an Ogg file (Vorbis, Opus) ends as its encoder finished it: its last whole page is
    flagged as the end of its stream. An Ogg stream carries no length up front, so this is the
    only sign that a file was not cut off: libsndfile reads a copy cut between two pages as a
    shorter, complete file, and one cut inside a page as a stream of unknown length. Reads the
    file's last pages through the descriptor (left open, its position unchanged). */
bool oggStreamEndsWhole (int descriptor);

/** What is wrong with the identification header that opens an Ogg Vorbis or Opus stream, as the
    decoders read it (Vorbis: version 0, channels, a rate, its two block sizes and framing bit;
    Opus: major version 0, channels); empty when nothing is, or when the file holds neither.
    libvorbis leaks what it allocated when it refuses such a header: one refused here never
    reaches it. Reads the first page through the descriptor, its position unchanged. */
const char* oggHeaderFault (int descriptor);

/** What libvorbis finds wrong with an Ogg Vorbis file's three header packets (identification,
    comments, setup), read here with a vorbis_info of our own that is cleared again; empty when it
    finds nothing, or when the file is no Vorbis stream or ends before its headers do. libsndfile
    opens a Vorbis file through the same calls but leaks that vorbis_info when one of them fails:
    a file refused here never reaches it. Reads through the descriptor, its position unchanged. */
const char* vorbisHeadersFault (int descriptor);

} // namespace lumora::render
