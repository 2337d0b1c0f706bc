// One line of a map as the tool prints it, read by its columns: for the
// tests, the fuzz target and the checker of the cross-architecture runs,
// none of which needs more than the C++ library.
#pragma once

#include <cstdint>
#include <string>

struct map_line {
    bool well_formed = false;  // false for a line of any other shape
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    char state = 0;
    char type = 0;
    std::string protection = {};
    std::string count = {};  // the size's count and unit, as written
    std::string name = {};   // empty where the line has none
};

map_line parse_map_line(const std::string& text);
