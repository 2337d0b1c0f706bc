// What the kernel maps of a program before it runs, read from the
// program's file.
#pragma once

#include <cstdint>
#include <string_view>

// The sum of the loadable segments of the file's bytes, each a whole
// number of pages of the size given; 0 where the bytes are no 64-bit ELF
// file.
std::uint64_t image_size(std::string_view file, std::uint64_t page);
