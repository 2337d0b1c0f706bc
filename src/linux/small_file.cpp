/*
 * Reads from descriptors, retrying reads that a signal interrupts and returning errno codes beside
 * the byte count.
 */
#include "small_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

outcome<std::size_t> read_some(int file, char* into, std::size_t size)
{
    for (;;) {
        ssize_t got = read(file, into, size);
        if (got >= 0)
            return {static_cast<std::size_t>(got), 0};
        if (errno != EINTR)
            return {0, static_cast<error_code>(errno)};
    }
}

outcome<std::size_t> read_start(int folder, const char* path, char* buffer, std::size_t size)
{
    int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {0, static_cast<error_code>(errno)};
    // The 1 is no byte count; it only lets the loop start.
    outcome<std::size_t> got = {1, 0};
    std::size_t filled = 0;
    // One byte stays free for the terminator: a size of 32 reads at most 31. size must be at least
    // 1.
    while (filled + 1 < size && got.failure == 0 && got.value > 0) {
        got = read_some(file, buffer + filled, size - 1 - filled);
        filled += got.value;
    }
    close(file);
    buffer[filled] = '\0';
    return {filled, got.failure};
}
