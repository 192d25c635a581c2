/*
 * Walks the bytes of a serialised ValueTree without building it. StreamCheck holds a cursor and
 * the count of bytes remaining. Its tree method reads a type name, a property count, then each
 * property's name and var, then a child count, and recurses into each child. Each read is checked
 * against remaining first, so short input fails instead of reading past the end. Counts are capped
 * by the bytes left divided by the least an entry can take, and nesting is capped by maxTreeDepth.
 * isCompleteValueTreeStream rejects null or empty input and runs one check from depth zero.
 */
namespace talven
{

namespace
{

// Property and child counts of a saved state are tiny; this only guards the recursion.
constexpr int maxTreeDepth = 32;

// Type and marker bytes of the framework's var serialisation.
enum VarMarker : juce::uint8
{
    varInt = 1, varBoolTrue = 2, varBoolFalse = 3, varDouble = 4, varString = 5,
    varInt64 = 6, varArray = 7, varBinary = 8
};

class StreamCheck
{
public:
    StreamCheck (const void* data, size_t numBytes)
        : cursor (static_cast<const juce::uint8*> (data)), remaining (numBytes) {}

    bool tree (int depth)
    {
        bool empty = true;

        // A tree whose type name is empty is rejected, as is one nested deeper than maxTreeDepth.
        if (depth > maxTreeDepth || ! string (empty) || empty)
            return false;

        int numProperties = 0;

        // A property takes at least three bytes: a one-character name, its terminator, a size.
        if (! count (numProperties, 3))
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (! string (empty) || empty || ! var (depth))
                return false;

        int numChildren = 0;

        // A child takes at least four bytes: a one-character type, its terminator, two counts.
        if (! count (numChildren, 4))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

private:
    bool skip (size_t n)
    {
        if (n > remaining)
            return false;

        cursor += n;
        remaining -= n;
        return true;
    }

    bool byte (juce::uint8& out)
    {
        if (remaining == 0)
            return false;

        out = *cursor;
        return skip (1);
    }

    // The low seven bits of the first byte give how many little-endian bytes follow, at most 4,
    // and the top bit gives the sign. Example: 0x02 0x10 0x01 reads 0x0110 = 272, and 0x82 0x10
    // 0x01 reads −272. A size of zero reads 0.
    bool compressedInt (int& out)
    {
        juce::uint8 sizeByte = 0;

        if (! byte (sizeByte))
            return false;

        const auto numBytes = static_cast<size_t> (sizeByte & 0x7f);

        if (numBytes > 4 || numBytes > remaining)
            return false;

        juce::uint32 magnitude = 0;

        for (size_t i = 0; i < numBytes; ++i)
            magnitude |= static_cast<juce::uint32> (cursor[i]) << (8 * i);

        // This cannot fail, since numBytes was checked against remaining above.
        skip (numBytes);

        // Magnitudes above INT_MAX are refused, so both the cast and the negation stay within int.
        if (magnitude > static_cast<juce::uint32> (std::numeric_limits<int>::max()))
            return false;

        out = (sizeByte & 0x80) != 0 ? -static_cast<int> (magnitude) : static_cast<int> (magnitude);
        return true;
    }

    // A non-negative count whose entries each need at least minBytesEach of what remains.
    bool count (int& out, size_t minBytesEach)
    {
        // Example: with 30 bytes left and minBytesEach 3, a count above 10 fails at once, so a
        // damaged count of billions never reaches a loop.
        return compressedInt (out) && out >= 0
            && static_cast<size_t> (out) <= remaining / minBytesEach;
    }

    bool string (bool& isEmpty)
    {
        // The search stops at the last remaining byte, so a string with no terminator before the
        // end fails.
        const auto* end = static_cast<const juce::uint8*> (std::memchr (cursor, 0, remaining));

        if (end == nullptr)
            return false;

        const auto length = static_cast<size_t> (end - cursor);
        const auto* text = reinterpret_cast<const char*> (cursor);

        if (! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (length)))
            return false;

        isEmpty = length == 0;
        // Moves past the text and its terminator.
        return skip (length + 1);
    }

    // A var is a compressed size followed, when that size is non-zero, by a marker byte and a
    // payload. A size of 0 is a void var with no marker. The fixed-width types skip their own
    // width, while strings, binary data and unknown markers skip the declared size less the
    // marker.
    bool var (int depth)
    {
        int numBytes = 0;

        if (! compressedInt (numBytes) || numBytes < 0)
            return false;

        if (numBytes == 0)
            return true;

        juce::uint8 marker = 0;

        if (! byte (marker))
            return false;

        const auto payload = static_cast<size_t> (numBytes - 1);

        switch (marker)
        {
            case varInt:        return skip (4);
            case varInt64:      return skip (8);
            case varBoolTrue:
            case varBoolFalse:  return true;

            case varDouble:
            {
                if (remaining < 8)
                    return false;

                // The eight little-endian bytes are reinterpreted as a double's bits. NaN and
                // infinity are refused before they are skipped.
                const auto bits = juce::ByteOrder::littleEndianInt64 (cursor);
                double value = 0.0;
                std::memcpy (&value, &bits, sizeof (value));
                return std::isfinite (value) && skip (8);
            }

            case varArray:
            {
                int numElements = 0;

                // Arrays share the depth limit with trees. Each element takes at least its size
                // byte, hence the minimum of 1.
                if (depth > maxTreeDepth || ! count (numElements, 1))
                    return false;

                for (int i = 0; i < numElements; ++i)
                    if (! var (depth + 1))
                        return false;

                return true;
            }

            case varString:
            case varBinary:
            default:            return skip (payload);
        }
    }

    const juce::uint8* cursor;
    size_t remaining;
};

} // namespace

// Only the root tree is checked. Bytes left after it are not looked at.
bool isCompleteValueTreeStream (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    return StreamCheck (data, numBytes).tree (0);
}

} // namespace talven
