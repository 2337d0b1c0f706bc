// The kernel's small text files read a piece at a time, whatever their
// size: the numbered fields of a stat file, and the "Name: value" or
// "name value" lines of status, meminfo and a cgroup's memory.stat. The
// scans take the text in pieces as read() gives it, so that a field is
// found however much comes before it (a status file's Groups line may be
// hundreds of kilobytes). Nothing here calls the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A number of a "name value" line, where the text has one.
struct number_field {
    bool found;
    std::uint64_t value;
};

// The number at the start of the text, after blanks, up to the first
// character that is no digit; not found where there is no digit ("max").
number_field leading_number(std::string_view text);

// Finds the numbers of the lines that start with the names (each with
// its separator: "VmSize:", "active_file "): the first such line's, the
// number after any blanks.
struct field_scan {
    const std::string_view* names;
    number_field* fields;  // one for each name, all not found at first
    std::size_t count;
    char head[64];       // the start of the line being read
    std::size_t length;  // of the line so far, counted up to sizeof head
};

void scan_fields(field_scan& scan, std::string_view piece);

// The last line where the text does not end in a line feed.
void end_fields(field_scan& scan);

// The fields of a stat file from the third on: the state (field 3) and
// the numbers (fields 4 to 51). The command name in parentheses (field 2)
// may hold anything, parentheses too: the fields are those after the last
// ')' of the text.
struct stat_scan {
    char state;
    std::uint64_t numbers[52];
    int last;  // the last field begun, 2 before the state
    bool after_name;  // a ')' has been seen
    bool in_field;
    bool in_number;  // the field's characters so far are digits
};

void scan_stat(stat_scan& scan, std::string_view piece);

// The paths of the program's memory cgroups in /proc/self/cgroup: "0::PATH"
// for cgroup v2, "ID:CONTROLLERS:PATH" with "memory" among the controllers
// for v1. A path of "/" is given as "".
struct cgroup_paths {
    bool has_v2;
    std::string_view v2;
    bool has_v1_memory;
    std::string_view v1_memory;
};

cgroup_paths find_cgroup_paths(std::string_view text);

// What a memory cgroup leaves of its limit: its limit less what it uses
// and could not give back (its use less its file pages on the LRU lists,
// the only memory the kernel reclaims without swap: shared memory and
// tmpfs count as used). Not found where the files do not say.
number_field cgroup_room(number_field limit, number_field usage, number_field reclaimable);

// The least of two answers, either of which may be unknown.
number_field least_known(number_field one, number_field other);

// The bound on the memory the map may take, in bytes: half of what the
// system has for the program, so that the program and its neighbours
// keep the other half; no bound where nothing said how much there is.
number_field memory_bound(number_field available);
