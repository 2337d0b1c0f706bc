// Reading the kernel's files: their bytes as they come, and the start of
// a small one whole.
#pragma once

#include "platform.hpp"

#include <cstddef>

// Some bytes of the file, 0 at its end.
outcome<std::size_t> read_some(int file, char* into, std::size_t size);

// The start of a small file of the kernel's, by a path relative to folder
// (or AT_FDCWD), terminated: as much as the buffer holds.
outcome<std::size_t> read_start(int folder, const char* path, char* buffer, std::size_t size);
