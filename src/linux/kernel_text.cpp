/*
 * Parses the kernel's text without allocating memory. A scan's state lives in the caller's struct,
 * so a line or number cut at the end of one piece goes on in the next; end_fields has to follow
 * the last piece to take in an unended line. find_cgroup_paths instead needs the whole text at
 * once and returns views into it, which last only as long as that text. The functions on
 * number_field carry "not found" along beside the value.
 */
#include "kernel_text.hpp"

#include <algorithm>

namespace {

// The characters from..to of the text, which holds them (substr would
// check, and throw).
std::string_view part(std::string_view text, std::size_t from, std::size_t to)
{
    return std::string_view(text.data() + from, to - from);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

void end_line(field_scan& scan)
{
    std::string_view line(scan.head, std::min(scan.length, sizeof scan.head));
    for (std::size_t i = 0; i < scan.count; ++i) {
        std::string_view name = scan.names[i];
        // A field once found is left alone, so a later line with the same name changes nothing.
        if (!scan.fields[i].found && line.starts_with(name))
            scan.fields[i] = leading_number(part(line, name.size(), line.size()));
    }
    scan.length = 0;
}

}

number_field leading_number(std::string_view text)
{
    std::size_t at = text.find_first_not_of(" \t");
    // npos is tested first, as text[npos] would read outside the text.
    if (at == std::string_view::npos || !is_digit(text[at]))
        return {false, 0};
    std::uint64_t value = 0;
    for (; at < text.size() && is_digit(text[at]); ++at)
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    return {true, value};
}

void scan_fields(field_scan& scan, std::string_view piece)
{
    for (char c : piece) {
        if (c == '\n') {
            // Characters past the 64th are dropped, so a name and its number must fit within head.
            end_line(scan);
        } else if (scan.length < sizeof scan.head) {
            scan.head[scan.length++] = c;
        }
    }
}

// An empty line names no field.
void end_fields(field_scan& scan)
{
    end_line(scan);
}

void scan_stat(stat_scan& scan, std::string_view piece)
{
    for (char c : piece) {
        // Each ')' starts the fields afresh: in "1 (a) b) S 7" the b is first taken as the state,
        // then cleared by the second ')', leaving state S and numbers[4] = 7.
        if (c == ')') {
            scan = {};
            scan.last = 2;
            scan.after_name = true;
        } else if (!scan.after_name) {
        } else if (c == ' ' || c == '\n') {
            scan.in_field = false;
        } else {
            if (!scan.in_field) {
                scan.in_field = true;
                scan.in_number = true;
                if (++scan.last == 3)
                    scan.state = c;
            }
            // A number ends at its first character that is no digit.
            scan.in_number = scan.in_number && is_digit(c);
            // A field such as "-1" stays 0, and fields past the 51st are counted but not stored.
            if (scan.in_number && scan.last > 3 && scan.last < static_cast<int>(std::size(scan.numbers)))
                scan.numbers[scan.last] = scan.numbers[scan.last] * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
}

cgroup_paths find_cgroup_paths(std::string_view text)
{
    cgroup_paths paths = {};
    while (!text.empty()) {
        std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = part(text, 0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::size_t first = line.find(':');
        // Only the first two colons divide the line, so a path keeps its own: "4:cpu,memory:/a:b"
        // gives "/a:b".
        std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        std::string_view id = part(line, 0, first);
        std::string_view controllers = part(line, first + 1, second);
        std::string_view path = part(line, second + 1, line.size());
        if (path == "/")
            path = {};
        if (id == "0" && controllers.empty()) {
            paths.has_v2 = true;
            paths.v2 = path;
        }
        // For "cpu,memory" at goes 0, 4, 11 and the loop ends past the size, 10; whole names are
        // compared.
        for (std::size_t at = 0; at <= controllers.size();) {
            std::size_t comma = std::min(controllers.find(',', at), controllers.size());
            if (part(controllers, at, comma) == "memory") {
                paths.has_v1_memory = true;
                paths.v1_memory = path;
            }
            at = comma + 1;
        }
    }
    return paths;
}

number_field cgroup_room(number_field limit, number_field usage, number_field reclaimable)
{
    if (!limit.found || !usage.found)
        return {false, 0};
    // The cap keeps the subtraction from wrapping below zero. Limit 100, usage 70 and reclaimable
    // 30 leave 60; without a reclaimable figure, 30.
    std::uint64_t given_back = reclaimable.found ? std::min(reclaimable.value, usage.value) : 0;
    std::uint64_t used = usage.value - given_back;
    return {true, limit.value > used ? limit.value - used : 0};
}

number_field least_known(number_field one, number_field other)
{
    // Two unknown answers give an unknown one.
    if (!one.found)
        return other;
    if (!other.found)
        return one;
    return {true, std::min(one.value, other.value)};
}

number_field memory_bound(number_field available)
{
    return {available.found, available.value / 2};
}
