/*
 * Reads a printed map line back into its fields, using the column positions of region_line.hpp
 * that the formatter's tests use as well. The fixed columns are checked first, then the protection
 * letters, then the count, whose width may vary, and last the optional name. well_formed is set
 * only after all of these pass, so on an early return the other fields may be partly filled and
 * must not be used.
 */
#include "map_line.hpp"

#include "region_line.hpp"

#include <cstring>

namespace {

// Takes upper-case digits only, as the map prints them. The caller makes sure that address_digits
// characters follow at.
bool read_hex(const std::string& text, std::size_t at, std::uint64_t& value)
{
    value = 0;
    for (std::size_t i = at; i < at + address_digits; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9')
            value = value << 4 | static_cast<std::uint64_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value << 4 | static_cast<std::uint64_t>(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

bool one_of(char c, const char* letters)
{
    // strchr also finds the terminating zero of letters, so a zero byte in the text has to be
    // ruled out first.
    return c != '\0' && std::strchr(letters, c) != nullptr;
}

bool spaces_at(const std::string& text, std::size_t at, std::size_t count)
{
    return text.compare(at, count, std::string(count, ' ')) == 0;
}

}

// The count is right-aligned in five places or more, then its unit; a
// longer count moves the name along.
map_line parse_map_line(const std::string& text)
{
    map_line line = {};
    // The length test comes first because the fixed indexes after it rely on it.
    if (text.size() < region_column::unit + 1 || text[region_column::end - 1] != '-'
        || !spaces_at(text, region_column::state - 1, 1) || !spaces_at(text, region_column::type - 2, 2)
        || !spaces_at(text, region_column::protection - 2, 2)
        || !spaces_at(text, region_column::count - 2, 2) || !read_hex(text, region_column::start, line.start)
        || !read_hex(text, region_column::end, line.end) || !one_of(text[region_column::state], "CRF*")
        || !one_of(text[region_column::type], "PMI*"))
        return line;
    line.state = text[region_column::state];
    line.type = text[region_column::type];
    line.protection = text.substr(region_column::protection, protection_places);
    const std::string& p = line.protection;
    // Unknown access is four stars together, never mixed with letters; the last two places are
    // still read.
    bool unknown = p.compare(0, 4, "****") == 0;
    if (!(unknown || (one_of(p[0], "-R") && one_of(p[1], "-W") && one_of(p[2], "-X") && one_of(p[3], "-P")))
        || !one_of(p[4], "-G") || !one_of(p[5], "-N"))
        return line;
    std::size_t at = region_column::count;
    // Stops at the place before the unit, which must therefore hold a digit.
    while (at < region_column::unit - 1 && text[at] == ' ')
        ++at;
    std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    // The digits must reach the unit column or pass it: "    4K" ends right there, "16777215T"
    // three places later.
    if (at == digits || at < region_column::unit || at == text.size() || !one_of(text[at], "BKMGT"))
        return line;
    line.count = text.substr(digits, at + 1 - digits);
    ++at;
    if (at < text.size()) {
        // A separator with no name after it is malformed, not an empty name.
        if (text.compare(at, name_separator.size(), name_separator) != 0 || at + name_separator.size() == text.size())
            return line;
        line.name = text.substr(at + name_separator.size());
    }
    line.well_formed = true;
    return line;
}
