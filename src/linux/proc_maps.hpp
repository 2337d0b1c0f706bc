// The mappings of a Linux process as /proc/PID/maps lists them, and what
// each is as a region of the map: state, type and protection.
#pragma once

#include "region.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    std::uint32_t file;  // index into the files of the map, for file mappings
    std::uint8_t access;
    mapping_kind kind;
};

struct mapped_file {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint32_t name_offset;
    std::uint32_t name_length;
    bool image;  // some mapping of the file is executable
};

struct process_maps {
    std::vector<mapping> mappings;
    std::vector<mapped_file> files;
    std::string names;  // the bytes of every file's path, one after another
    std::size_t longest_name = 0;  // in bytes
    std::string partial_line;
};

// Takes the next piece of the maps text; lines may span pieces.
void add_maps_text(process_maps& maps, std::string_view text);

// Takes the last line, if it had no line end, and settles which files are
// images. Call once all the text is in.
void finish_maps(process_maps& maps);

process_maps parse_maps(std::string_view text);

struct region_attributes {
    std::uint32_t state;
    std::uint32_t type;
    std::uint32_t protect;
};

region_attributes attributes_of(const process_maps& maps, const mapping& region);

// The file's path exactly as the kernel gave it; empty for all but files.
std::string_view name_of(const process_maps& maps, const mapping& region);

// The first mapping that ends above address, or nullptr. The search starts
// at hint, where the last one ended, so a walk in address order costs
// nothing per region.
const mapping* mapping_after(const process_maps& maps, std::uint64_t address, std::size_t& hint);
