// The region line for any field values: the columns keep their fixed
// shape.
#include "region_line.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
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
    std::string_view line(text, format_region_columns(described, text));
    check(line.size() >= 54 && line.size() <= region_columns_longest);
    for (int i = 0; i < 16; ++i)
        check(is_hex(line[i]) && is_hex(line[17 + i]));
    check(line[16] == '-' && line[33] == ' ' && line.substr(35, 2) == "  " && line.substr(38, 2) == "  ");
    check(std::string_view("CRF*").find(line[34]) != std::string_view::npos);
    check(std::string_view("PMI*").find(line[37]) != std::string_view::npos);
    std::string_view code = line.substr(40, 6);
    check(code[4] == ((described.protect & 0x100) ? 'G' : '-') && code[5] == ((described.protect & 0x200) ? 'N' : '-'));
    check(line.substr(46, 2) == "  ");
    check(std::string_view("BKMGT").find(line.back()) != std::string_view::npos);
    std::string_view count = line.substr(48, line.size() - 49);
    std::size_t digits = count.find_first_not_of(' ');
    check(digits != std::string_view::npos && count.find_first_not_of("0123456789", digits) == std::string_view::npos);
    return 0;
}
