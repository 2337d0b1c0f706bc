// What the walk makes of the name query of an image or a view: the
// decision, from what the system answered, as pure functions of the
// answers, so that each can be tried on answers Wine never gives.
#pragma once

#include "platform.hpp"

#include <windows.h>

// The answers of an address that has no file: a view of memory that the
// paging file backs; and an address where no view is, which a region that
// was a view gives once it has gone, and which Wine gives for every view
// of a file on a removable medium, whose file its server does not keep.
constexpr LONG STATUS_FILE_INVALID = static_cast<LONG>(0xC0000098);
constexpr LONG STATUS_INVALID_ADDRESS = static_cast<LONG>(0xC0000141);

// How often a region is asked for again when its view changed between
// its query and the query of its name, before the walk gives up.
constexpr int most_queries = 16;

enum class name_verdict {
    with_name,     // the line is the first query's region, with the name
    without_name,  // the line is the first query's region, with no name
    ask_again,     // the view changed: the region and its name are asked for anew
    give_up,       // the view changed on every query: the walk ends, ERROR_RETRY
    failed,        // the name query failed: the walk ends with its code
};

struct name_decision {
    name_verdict verdict;
    error_code code;  // the walk's end, for give_up and failed
};

// The name depends on the view, which the region's base, its allocation's
// base and protection and its type tell: a living process may commit more of a view, or
// change its protections, between the two queries, which changes the
// region but not its file. Where the view is the same, the name query's
// status says whether the region has a file: a name; none, for a view the
// paging file backs; none either for "no view there" given on every query
// of a view that stayed (a view without a name is still a region), which
// once may only mean that the view went and came back in between; or a
// failure (access, memory). queries counts the queries of the region so
// far.
name_decision decide_name(const MEMORY_BASIC_INFORMATION& before, LONG status, const MEMORY_BASIC_INFORMATION& after,
                          int queries);

// The name of a counted string of so many bytes: up to its count, or to a
// terminator inside it (Wine counts the terminator in some).
native_text counted_name(const wchar_t* units, std::size_t bytes);
