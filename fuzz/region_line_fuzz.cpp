// The region line for any field values: the columns keep their fixed
// shape, and read back as the values they were made of.
#include "map_line.hpp"
#include "region_line.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 28)
        return 0;
    region described = {};
    std::memcpy(&described.base, data, 8);
    std::memcpy(&described.size, data + 8, 8);
    std::memcpy(&described.state, data + 16, 4);
    std::memcpy(&described.type, data + 20, 4);
    std::memcpy(&described.protect, data + 24, 4);

    char text[region_columns_longest];
    std::size_t width = format_region_columns(described, text);
    check(width >= region_column::unit + 1 && width <= region_columns_longest);
    map_line line = parse_map_line(std::string(text, width));
    check(line.well_formed && line.name.empty());
    check(line.start == described.base && line.end == described.base + described.size);
    check(line.protection[4] == ((described.protect & 0x100) ? 'G' : '-'));
    check(line.protection[5] == ((described.protect & 0x200) ? 'N' : '-'));
    return 0;
}
