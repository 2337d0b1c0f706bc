// What the end-to-end tests of both builds check in a page map.
#pragma once

#include "map_line.hpp"
#include "run_program.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

std::string hex16(std::uint64_t value);

// The size column of a region of whole pages of at most a megabyte (up to
// 64 KiB pages): the count in five places, then its unit.
std::string size_column(std::uint64_t size);

// The line of a region as the map should show it: the address range, then
// the columns given, which follow the one space after it.
std::string expected_line(std::uint64_t base, std::uint64_t size, const std::string& rest);

// The lines of the text, each of which must end with line_end.
std::vector<std::string> lines_of(const std::string& text, const std::string& line_end);

// The error report as a pattern: its first line with the code, then the
// message line when the message (a pattern too) is not empty.
std::string report_pattern(const std::string& code, const std::string& line_end, const std::string& message);

std::string regex_escape(const std::string& text);

// The run failed with the report of the code and exactly that message.
void expect_report(const run_result& run, long long code, const std::string& line_end, const std::string& message);

bool has_line(const std::vector<std::string>& lines, const std::string& line);

// How many lines of the map name the file, and how many show it as an
// image.
long lines_naming(const std::vector<std::string>& lines, const std::string& path);
long image_lines_naming(const std::vector<std::string>& lines, const std::string& path);

#ifndef _WIN32
// The path with its links resolved, as a map names a file.
std::string real_path(const std::string& path);
#endif

// The lowest address of user space that a map starts at and its last
// address, as the system the test runs on has them: on Windows as
// GetSystemInfo gives them; on Linux vm.mmap_min_addr, at least a page,
// and the end by the architecture (architecture_end).
struct space_bounds {
    std::uint64_t lower;
    std::uint64_t upper;
};

space_bounds system_bounds();

#ifndef _WIN32
// The first address past user space by the processor's architecture and
// its paging mode, for a page size; 0 for an architecture not known.
std::uint64_t architecture_end(std::uint64_t page);
#endif

// Every line well formed, in strictly ascending order without overlap, the
// first at or above lower and none starting past upper: what a map that
// ended early has written. Gives the end of the last line, 0 for none or
// after a malformed one.
std::uint64_t expect_map_prefix(const std::vector<std::string>& lines, std::uint64_t lower, std::uint64_t upper);

// The same, and the last line ending at upper.
void expect_whole_map(const std::vector<std::string>& lines, std::uint64_t lower, std::uint64_t upper);

// A whole map within the bounds of the system the test runs on.
void expect_whole_map(const std::vector<std::string>& lines);

// A target of the tests' own, started and run until it says "ready"; each
// line before it is a name and a value.
struct layout {
    running_program process;
    std::map<std::string, std::string> facts;
    std::uint64_t address(const std::string& name) const;
};

layout start_layout(const std::vector<std::string>& arguments);
