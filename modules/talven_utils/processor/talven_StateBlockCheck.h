#pragma once

namespace talven
{

/** True when data holds one complete value tree in the framework's stream format, with every
    count consistent with the bytes that follow, names in valid UTF-8, nesting no deeper than a
    saved state ever is, and only finite numbers.

    The framework's reader trusts the counts it finds: a damaged session could make it loop for
    billions of entries or reserve gigabytes. Checking the structure first lets a host hand us any
    bytes at all; trailing bytes after the tree are allowed, as the reader ignores them. */
bool isCompleteValueTreeStream (const void* data, size_t numBytes);

} // namespace talven
