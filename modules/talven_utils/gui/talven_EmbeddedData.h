#pragma once

namespace talven
{

/** DejaVu Sans (TrueType), the default sans-serif face of every text the editor draws. Compiled
    in at build time from the system's font file (juce_add_binary_data; cmake/EmbeddedFont.cpp). */
extern const unsigned char* const temp_DejaVuSans;
extern const int temp_DejaVuSansSize;

/** SVG path data of the power symbol: an open circle with a stroke through its gap. */
inline constexpr const char* temp_onOffPath =
    "m28 .65c2.3.98 4.4 2.4 6.1 4.1 3.5 3.5 5.7 8.3 5.7 14 0 11-8.6 19-19 19-11-.0028-19-8.6-19-19 "
    "0-5.3 2.2-10 5.7-14 1.7-1.7 3.8-3.2 6.1-4.1m7.5 18-.0025-9.5v-9";

/** SVG path data of Talven's mark, drawn stroked: a bowed crossbar over a stem that swells like
    a sound wave. Reads at about 20 × 25 pixels. */
inline constexpr const char* temp_TalvenLogoPath =
    "M2 7C7 3.5 17 3.5 22 7"
    "M12 5C12 9 9.5 11 9.5 14S12 17 12 19.5 14.5 22 14.5 24.5 12 27 12 29";

} // namespace talven
