#pragma once

namespace lumora::render
{

/** Whether an Ogg file (Vorbis, Opus) ends as its encoder finished it: its last whole page is
    flagged as the end of its stream. An Ogg stream carries no length up front, so this is the
    only sign that a file was not cut off: libsndfile reads a copy cut between two pages as a
    shorter, complete file, and one cut inside a page as a stream of unknown length. Reads the
    file's last pages through the descriptor (left open, its position unchanged). */
bool oggStreamEndsWhole (int descriptor);

} // namespace lumora::render
