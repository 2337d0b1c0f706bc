// The files of a map, each kept once with its name as the bytes of the
// maps text, however many mappings it has and wherever they stand. Files
// are found again through a table of their hashes, keyed so that no set of
// names can be chosen to collide.
#pragma once

#include "block_array.hpp"
#include "platform.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct mapped_file {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t hash;  // of device, inode and name, under the table's key
    std::size_t name_offset;
    std::size_t name_length;
    bool image;  // some mapping of the file is executable
};

struct file_table {
    block_array<mapped_file> files;
    block_array<char> names;             // the bytes of every file's name, one after another
    block_array<std::uint32_t> by_hash;  // open addressing: a file's index + 1, 0 for none
    std::uint64_t key[2];
};

// The index of the file of that device, inode and name: the last one again
// when it is that, which is how a file's mappings mostly stand in the
// text, else the one found by its hash, else a new one; ENOMEM when memory
// or the budget runs out.
outcome<std::uint32_t> file_index(file_table& table, memory_budget& budget, std::uint64_t device, std::uint64_t inode,
                                  std::string_view name);

// The file's name exactly as the kernel gave it.
std::string_view file_name(const file_table& table, std::uint32_t index);

// Gives back the table's memory and leaves it empty, with its key.
void release_files(file_table& table);
