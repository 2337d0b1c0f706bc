// Reading the kernel's files: their bytes as they come, the start of a
// small one, one read whole, and the fields of one scanned a piece at a
// time (kernel_text.hpp).
#pragma once

#include "kernel_text.hpp"
#include "platform.hpp"

#include <cstddef>

// Some bytes of the file, 0 at its end.
outcome<std::size_t> read_some(int file, char* into, std::size_t size);

// The start of a small file of the kernel's, by a path relative to folder
// (or AT_FDCWD), terminated: as much as the buffer holds.
outcome<std::size_t> read_start(int folder, const char* path, char* buffer, std::size_t size);

// A file of the kernel's whole, however long, short of a mebibyte, in memory
// from malloc that the caller frees, terminated; E2BIG from a mebibyte on.
struct whole_text {
    char* text;
    std::size_t size;
};
outcome<whole_text> read_whole(int folder, const char* path);

// The file's text, by a path relative to folder (or AT_FDCWD), through
// the scan, a piece at a time.
error_code scan_file(int folder, const char* path, field_scan& scan);
error_code scan_file(int folder, const char* path, stat_scan& scan);
