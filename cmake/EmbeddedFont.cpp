// The typeface the module draws with, from the binary data the build embeds (juce_add_binary_data).
#include <LumoraFonts.h>

namespace talven
{
    extern const unsigned char* const temp_DejaVuSans;
    extern const int temp_DejaVuSansSize;

    const unsigned char* const temp_DejaVuSans = reinterpret_cast<const unsigned char*> (LumoraFonts::DejaVuSans_ttf);
    const int temp_DejaVuSansSize = LumoraFonts::DejaVuSans_ttfSize;
}
