// Checks a map the tool printed on the machine it runs on, and prints one
// line: PASS or FAIL, and why.
//
//   guest_check target MAPS MAP END NEAR_END
//     MAP is the tool's map of a process, MAPS that process's
//     /proc/PID/maps text. Line by line, the map has each mapping with an
//     access (one without is no region) with its exact range, its
//     protection's R, W and X and its file's path, each gap between them
//     as a free line, nothing else, and ends exactly at END, the end of
//     user space; the page at NEAR_END is one of the mappings.
//   guest_check self MAP END PATH
//     MAP is the tool's map of itself: well formed, in address order, the
//     tool's own file PATH in it, ending exactly at END.
//
// The map starts at vm.mmap_min_addr, at least a page. Addresses are read
// and compared as 64-bit integers, on any processor.
#include "map_line.hpp"

#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct maps_entry {
    std::uint64_t start;
    std::uint64_t end;
    std::string permissions;
    std::string name;
};

[[noreturn]] void fail(const std::string& why)
{
    std::printf("FAIL %s\n", why.c_str());
    std::exit(1);
}

std::string hex(std::uint64_t value)
{
    char text[19];
    std::snprintf(text, sizeof text, "0x%" PRIX64, value);
    return text;
}

bool read_hex(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 16);
    return true;
}

std::uint64_t hex_argument(const char* text)
{
    std::string digits = text;
    if (digits.rfind("0x", 0) == 0)
        digits = digits.substr(2);
    std::uint64_t value = 0;
    if (!read_hex(digits, value))
        fail(std::string("not a hex address: ") + text);
    return value;
}

std::vector<std::string> lines_of(const char* path)
{
    std::ifstream file(path);
    if (!file)
        fail(std::string("cannot read ") + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

map_line parse_line(const std::string& text)
{
    map_line line = parse_map_line(text);
    if (!line.well_formed)
        fail("malformed line: " + text);
    return line;
}

std::vector<map_line> read_map(const char* path, std::uint64_t lower, std::uint64_t end)
{
    std::vector<map_line> lines;
    for (const std::string& text : lines_of(path)) {
        map_line line = parse_line(text);
        if (line.start >= line.end)
            fail("a line that does not ascend: " + text);
        if (lines.empty() ? line.start < lower : line.start < lines.back().end)
            fail("a line that overlaps or starts below " + hex(lower) + ": " + text);
        lines.push_back(line);
    }
    if (lines.empty())
        fail(std::string("an empty map in ") + path);
    if (lines.back().end != end)
        fail("the map ends at " + hex(lines.back().end) + ", not at " + hex(end));
    return lines;
}

// "start-end perms offset device inode   name"
std::vector<maps_entry> read_maps(const char* path)
{
    std::vector<maps_entry> entries;
    for (const std::string& text : lines_of(path)) {
        std::istringstream fields(text);
        std::string range, permissions, offset, device, inode;
        fields >> range >> permissions >> offset >> device >> inode;
        std::size_t dash = range.find('-');
        maps_entry entry = {};
        if (dash == std::string::npos || permissions.size() != 4 || !read_hex(range.substr(0, dash), entry.start)
            || !read_hex(range.substr(dash + 1), entry.end))
            fail("malformed maps line: " + text);
        entry.permissions = permissions;
        // The name is the rest after the five fields and the spaces that
        // pad it.
        std::size_t at = 0;
        for (int field = 0; field < 5 && at != std::string::npos; ++field)
            at = text.find_first_not_of(' ', text.find(' ', at));
        entry.name = at == std::string::npos ? "" : text.substr(at);
        entries.push_back(entry);
    }
    return entries;
}

std::uint64_t lowest_address()
{
    std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t lowest = 0;
    std::ifstream file("/proc/sys/vm/mmap_min_addr");
    if (!(file >> lowest))
        fail("cannot read vm.mmap_min_addr");
    lowest = (lowest + page - 1) / page * page;
    return lowest < page ? page : lowest;
}

std::string describe(const map_line& line)
{
    return hex(line.start) + "-" + hex(line.end) + " " + line.state + " " + line.protection + " " + line.name;
}

// The lines the map should have, in order: a free one for each gap, and
// one for each mapping with an access below the end.
std::vector<map_line> expected_lines(const std::vector<maps_entry>& entries, std::uint64_t lower, std::uint64_t end)
{
    std::vector<map_line> lines;
    std::uint64_t covered = lower;
    for (const maps_entry& entry : entries) {
        if (entry.start >= end)
            break;
        if (entry.start > covered)
            lines.push_back({.start = covered, .end = entry.start, .state = 'F', .protection = "---"});
        covered = entry.end;
        const std::string& p = entry.permissions;
        if (p[0] != 'r' && p[1] != 'w' && p[2] != 'x')
            continue;
        std::string protection = std::string(p[0] == 'r' || p[1] == 'w' ? "R" : "-") + (p[1] == 'w' ? "W" : "-")
            + (p[2] == 'x' ? "X" : "-");
        bool file = !entry.name.empty() && entry.name[0] != '[';
        lines.push_back({.start = entry.start, .end = entry.end, .state = 'C', .protection = protection,
                         .name = file ? entry.name : ""});
    }
    if (covered < end)
        lines.push_back({.start = covered, .end = end, .state = 'F', .protection = "---"});
    return lines;
}

int check_target(char** arguments)
{
    std::uint64_t lower = lowest_address();
    std::uint64_t end = hex_argument(arguments[4]);
    std::uint64_t near_end = hex_argument(arguments[5]);
    std::vector<maps_entry> entries = read_maps(arguments[2]);
    std::vector<map_line> map = read_map(arguments[3], lower, end);
    std::vector<map_line> expected = expected_lines(entries, lower, end);
    for (std::size_t i = 0; i < expected.size() || i < map.size(); ++i) {
        if (i == map.size())
            fail("line " + std::to_string(i + 1) + " is missing: " + describe(expected[i]));
        if (i == expected.size())
            fail("line " + std::to_string(i + 1) + " is not in the maps text: " + describe(map[i]));
        const map_line& want = expected[i];
        const map_line& got = map[i];
        if (got.start != want.start || got.end != want.end || got.state != want.state
            || got.protection.compare(0, 3, want.protection) != 0 || got.name != want.name)
            fail("line " + std::to_string(i + 1) + " is " + describe(got) + ", not " + describe(want));
    }
    bool near_end_found = false;
    for (const map_line& line : map)
        near_end_found = near_end_found || (line.start == near_end && line.state == 'C');
    if (!near_end_found)
        fail("no line for the page at " + hex(near_end));
    std::printf("PASS %zu lines, ends at %s\n", map.size(), hex(end).c_str());
    return 0;
}

int check_self(char** arguments)
{
    std::uint64_t end = hex_argument(arguments[3]);
    std::vector<map_line> map = read_map(arguments[2], lowest_address(), end);
    bool own_file = false;
    for (const map_line& line : map)
        own_file = own_file || line.name == arguments[4];
    if (!own_file)
        fail(std::string("the tool's own file ") + arguments[4] + " is not in its map");
    std::printf("PASS %zu lines, ends at %s\n", map.size(), hex(end).c_str());
    return 0;
}

}

int main(int count, char** arguments)
{
    if (count == 6 && std::strcmp(arguments[1], "target") == 0)
        return check_target(arguments);
    if (count == 5 && std::strcmp(arguments[1], "self") == 0)
        return check_self(arguments);
    fail("usage: guest_check target MAPS MAP END NEAR_END | guest_check self MAP END PATH");
}
