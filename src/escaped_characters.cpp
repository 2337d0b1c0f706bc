#include "escaped_characters.hpp"

#include <algorithm>
#include <iterator>

namespace {

struct code_point_range {
    std::uint32_t first;
    std::uint32_t last;
};

// Every code point of the categories Cc, Cf, Zl and Zp in Unicode 17.0's
// UnicodeData.txt, in ascending order. tests/check_escaped_characters.py
// holds the table against the Unicode data of the Python it runs on.
constexpr code_point_range escaped[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C},
    {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

}

bool escaped_on_a_terminal(std::uint32_t code_point)
{
    // The first range whose last code point is not below this one.
    const code_point_range* range = std::lower_bound(
        std::begin(escaped), std::end(escaped), code_point,
        [](const code_point_range& r, std::uint32_t c) { return r.last < c; });
    return range != std::end(escaped) && range->first <= code_point;
}
