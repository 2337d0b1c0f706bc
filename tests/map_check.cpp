/*
 * Composes the text that maps and reports of the program should have, and checks real maps against
 * the bounds of user space. The expected bounds come from the system or from a table of
 * architectures, not from the program under test. A map is split into lines, walked in order by
 * expect_map_prefix, and the end this returns is compared with the upper bound. Bounds are
 * inclusive at both ends, while a line's end address is exclusive. For known regions, start_layout
 * collects a target's facts, which layout::address then reads as hexadecimal.
 */
#include "map_check.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

std::string hex16(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// Rounds down to whole units and changes to M at 1 MiB: 0x2000 gives "    8K", 1 MiB less a byte "
// 1023K", 1.5 MiB "    1M".
std::string size_column(std::uint64_t size)
{
    // Enough for the largest value: 2^64 - 1 gives 14 digits, the unit and the terminating zero.
    char text[16];
    if (size >= std::uint64_t{1} << 20)
        std::snprintf(text, sizeof text, "%5lluM", static_cast<unsigned long long>(size >> 20));
    else
        std::snprintf(text, sizeof text, "%5lluK", static_cast<unsigned long long>(size >> 10));
    return text;
}

std::string expected_line(std::uint64_t base, std::uint64_t size, const std::string& rest)
{
    return hex16(base) + "-" + hex16(base + size) + " " + rest;
}

// The last line needs its line end too: without one it is reported as a failure and left out, and
// the lines before it are returned. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text, const std::string& line_end)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(line_end, start);
        EXPECT_NE(end, std::string::npos) << "a line without its line end: " << text.substr(start, 200);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(start, end - start);
        // Catches mixed line ends, such as a "\r" left before the "\n" that was searched for.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a stray line end in: " << line;
        lines.push_back(line);
        start = end + line_end.size();
    }
    return lines;
}

// The code, line end and message go into the pattern unescaped, so a caller with literal text
// escapes it first. An empty message leaves out the Message line, and a full match then refuses a
// report that has one.
std::string report_pattern(const std::string& code, const std::string& line_end, const std::string& message)
{
    std::string pattern = "Error " + code + " in vaswalk\\.cpp at line no\\. [0-9]+\\." + line_end;
    return message.empty() ? pattern : pattern + "Message: " + message + line_end;
}

std::string regex_escape(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // In the replacement $& is the matched character, so "a.b" becomes "a\.b".
    return std::regex_replace(text, special, R"(\$&)");
}

void expect_report(const run_result& run, long long code, const std::string& line_end, const std::string& message)
{
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_pattern(std::to_string(code), line_end, regex_escape(message)))))
        << run.err;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& text : lines)
        if (text == line)
            return true;
    return false;
}

long lines_naming(const std::vector<std::string>& lines, const std::string& path)
{
    long named = 0;
    // The whole name must be equal; a longer path that contains this one does not count.
    for (const std::string& text : lines)
        named += parse_map_line(text).name == path;
    return named;
}

long image_lines_naming(const std::vector<std::string>& lines, const std::string& path)
{
    long named = 0;
    for (const std::string& text : lines) {
        map_line line = parse_map_line(text);
        named += line.type == 'I' && line.name == path;
    }
    return named;
}

#ifdef _WIN32

// The maximum address is that of the last usable byte, so it serves as the inclusive upper bound
// unchanged.
space_bounds system_bounds()
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    return {reinterpret_cast<std::uint64_t>(system.lpMinimumApplicationAddress),
            reinterpret_cast<std::uint64_t>(system.lpMaximumApplicationAddress)};
}

#else

// A path that cannot be resolved, such as one that does not exist, comes back as it was given.
std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

namespace {

// A field of /proc/cpuinfo's first processor, "" where it has none.
std::string processor_field(const std::string& name)
{
    std::ifstream file("/proc/cpuinfo");
    // A blank line ends the first processor's entry, and the search with it.
    for (std::string line; std::getline(file, line) && !line.empty();) {
        std::size_t colon = line.find(':');
        // Only blanks may stand between the name and the colon, so a longer field name that begins
        // the same is passed over.
        if (colon == std::string::npos || line.compare(0, name.size(), name) != 0
            || line.find_first_not_of(" \t", name.size()) != colon)
            continue;
        // Skips the colon and the space after it; the minimum keeps substr from throwing when the
        // line ends at the colon.
        return line.substr(std::min(line.size(), colon + 2));
    }
    return "";
}

}

// The end of user space: where the machine's runner says
// (VASWALK_USER_SPACE_END, hexadecimal, as the emulated machines of
// tests/cross have it), else by the architecture and its paging mode, as
// its kernel sets it, not as the tool finds it: x86-64 has 47 bits of
// user space, 56 with five levels of page tables (cpuinfo's la57); arm64
// 48 bits with 4 KiB pages (with 16 KiB, 47 or 52 by whether the
// processor has LPA2, which no file of /proc tells); ppc64 4 PiB with
// 64 KiB pages, 64 TiB with 4 KiB; s390x all but the last page of the
// 64-bit space; mips64 40 bits; riscv64 one bit less than its paging mode
// gives (cpuinfo's mmu: sv39, sv48, sv57); loongarch64 47 bits with
// 16 KiB pages (three levels of tables).
std::uint64_t architecture_end(std::uint64_t page)
{
    if (const char* said = std::getenv("VASWALK_USER_SPACE_END"); said != nullptr && *said != '\0')
        return std::stoull(said, nullptr, 16);
    utsname system = {};
    uname(&system);
    const std::string machine = system.machine;
    if (machine == "x86_64") {
        std::istringstream flags(processor_field("flags"));
        bool five_levels = false;
        for (std::string flag; flags >> flag;)
            five_levels = five_levels || flag == "la57";
        // The top page is left out: with 47 bits and 4 KiB pages the end is 0x7FFFFFFFF000.
        return (five_levels ? 1ull << 56 : 1ull << 47) - page;
    }
    // Here and below, 0 says that the end is not known for this page size.
    if (machine == "aarch64")
        return page == 4096 ? 1ull << 48 : 0;
    if (machine == "ppc64le" || machine == "ppc64")
        return page == 65536 ? 1ull << 52 : 1ull << 46;
    // Unsigned wrap-around gives the start of the last page, 0xFFFFFFFFFFFFF000 with 4 KiB pages.
    if (machine == "s390x")
        return 0 - page;
    if (machine == "mips64")
        return 1ull << 40;
    if (machine == "riscv64") {
        const std::string mode = processor_field("mmu");
        // Any other mode, or a missing field, counts as sv39.
        return mode == "sv57" ? 1ull << 56 : mode == "sv48" ? 1ull << 47 : 1ull << 38;
    }
    if (machine == "loongarch64")
        return page == 16384 ? 1ull << 47 : 0;
    return 0;
}

space_bounds system_bounds()
{
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t lowest = 0;
    std::ifstream("/proc/sys/vm/mmap_min_addr") >> lowest;
    // Rounded up to a page and never below the first: with 4 KiB pages 65536 stays, 5000 becomes
    // 8192, and 0, also the result of an unreadable file, becomes 4096.
    lowest = std::max((lowest + page - 1) / page * page, page);
    const std::uint64_t end = architecture_end(page);
    // The failure does not stop the function: end - 1 then wraps to the highest 64-bit address.
    if (end == 0)
        ADD_FAILURE() << "no end of user space known for this architecture and page size; "
                         "VASWALK_USER_SPACE_END can say where it is";
    return {lowest, end - 1};
}

#endif

// Lines must be in order without overlap, but gaps are allowed. Returns the last line's end, or 0
// for no lines or a malformed one.
std::uint64_t expect_map_prefix(const std::vector<std::string>& lines, std::uint64_t lower, std::uint64_t upper)
{
    std::uint64_t previous_end = 0;
    bool first = true;
    for (const std::string& text : lines) {
        map_line line = parse_map_line(text);
        if (!line.well_formed) {
            ADD_FAILURE() << "malformed: " << text;
            return 0;
        }
        EXPECT_LT(line.start, line.end) << text;
        if (first)
            EXPECT_GE(line.start, lower & ~0xFFFull) << text;
        else
            EXPECT_GE(line.start, previous_end) << text;
        EXPECT_LE(line.start, upper) << text;
        previous_end = line.end;
        first = false;
    }
    return previous_end;
}

void expect_whole_map(const std::vector<std::string>& lines, std::uint64_t lower, std::uint64_t upper)
{
    ASSERT_FALSE(lines.empty());
    std::uint64_t end = expect_map_prefix(lines, lower, upper);
    // 0 here means a malformed line, which has already been reported.
    if (end != 0) {
        EXPECT_EQ(end - 1, upper) << "the map does not end at the end of user space";
    }
}

void expect_whole_map(const std::vector<std::string>& lines)
{
    // Worked out at the first call and kept for the process, so a later change of the environment
    // has no effect.
    static const space_bounds bounds = system_bounds();
    expect_whole_map(lines, bounds.lower, bounds.upper);
}

// A fact the target did not give makes at() throw, which fails the test instead of yielding an
// address of 0.
std::uint64_t layout::address(const std::string& name) const
{
    return std::stoull(facts.at(name), nullptr, 16);
}

layout start_layout(const std::vector<std::string>& arguments)
{
    layout target = {start_program(arguments), {}};
    // Each line before "ready" is a name, a space and a value; an empty line or one beginning with
    // "failed" ends the start with an exception.
    for (std::string text; (text = read_line(target.process)) != "ready";) {
        if (text.empty() || text.rfind("failed", 0) == 0)
            throw std::runtime_error("layout target: " + text);
        std::size_t space = text.find(' ');
        // Cut at the first space only, so a value such as a path keeps its own spaces. A repeated
        // name keeps the last value.
        target.facts[text.substr(0, space)] = text.substr(space + 1);
    }
    return target;
}
