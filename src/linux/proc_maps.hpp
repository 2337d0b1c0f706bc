// The mappings of a Linux process as /proc/PID/maps lists them, and what
// each is as a region of the map: state, type and protection.
#pragma once

#include "block_array.hpp"
#include "file_table.hpp"
#include "platform.hpp"
#include "region.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class mapping_kind : std::uint8_t {
    anonymous,  // no name, [heap], [stack], [anon:NAME]
    file,       // a path, or another name of a mapped file: "socket:[42]"
    vdso,
    pseudo,     // any other name: [vvar], [vsyscall], ...
};

enum mapping_access : std::uint8_t {
    access_read = 1,
    access_write = 2,
    access_execute = 4,
    access_shared = 8,
};

struct mapping {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t file;  // index into the map's file table, for file mappings
    std::uint8_t access;
    mapping_kind kind;
};

// The mappings in address order, the files they map, and the line that
// the last piece of text left unfinished. What the map's arrays take is
// counted against its budget; past its bound, a map is refused as if
// memory had run out.
struct process_maps {
    block_array<mapping> mappings;
    file_table files;
    block_array<char> partial_line;
    memory_budget budget;
};

// Takes the next piece of the maps text; lines may span pieces.
error_code add_maps_text(process_maps& maps, std::string_view text);

// Takes the last line, if it had no line end, and settles which files are
// images. Call once all the text is in. Both give ENOMEM, with the map
// incomplete, when memory or the budget runs out.
error_code finish_maps(process_maps& maps);

// Gives back the map's memory and leaves it empty, with its files' key and
// its budget's bound.
void release_maps(process_maps& maps);

struct region_attributes {
    std::uint32_t state;
    std::uint32_t type;
    std::uint32_t protect;
};

region_attributes attributes_of(const process_maps& maps, const mapping& region);

// The file's path exactly as the kernel gave it; empty for all but files.
std::string_view name_of(const process_maps& maps, const mapping& region);

// A walk over the mappings and the gaps between them, from address on;
// nothing at or past upper + 1, the end of user space, is a region.
struct map_walk {
    std::size_t next;  // the first mapping not yet passed
    std::uint64_t address;
    std::uint64_t upper;
};

// A walk from lower to upper, or from the first mapping where that lies
// below lower: every mapping of the map is in the walk, a map may start at
// 0.
map_walk walk_from(const process_maps& maps, std::uint64_t lower, std::uint64_t upper);

// The next region that has a protection, each gap a free one with no
// access, and the name of the file mapped there; false past the upper
// bound.
bool next_map_region(const process_maps& maps, map_walk& at, region& found, std::string_view& name);
