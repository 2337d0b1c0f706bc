/*
 * Reads files through one retrying read call: into a caller's buffer, into a growing heap block,
 * or piece by piece through a stack buffer into a scan. Each way opens its own descriptor, closes
 * it on success and failure alike, and loops because one read may give less than was asked. The
 * feed and end overloads let one template drive both kinds of scan.
 */
#include "small_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

outcome<std::size_t> read_some(int file, char* into, std::size_t size)
{
    for (;;) {
        ssize_t got = read(file, into, size);
        if (got >= 0)
            return {static_cast<std::size_t>(got), 0};
        // A signal that arrives before any byte is read is no failure; the read is made again.
        if (errno != EINTR)
            return {0, static_cast<error_code>(errno)};
    }
}

outcome<std::size_t> read_start(int folder, const char* path, char* buffer, std::size_t size)
{
    int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {0, static_cast<error_code>(errno)};
    // The value 1 only lets the loop begin.
    outcome<std::size_t> got = {1, 0};
    std::size_t filled = 0;
    while (filled + 1 < size && got.failure == 0 && got.value > 0) {
        got = read_some(file, buffer + filled, size - 1 - filled);
        filled += got.value;
    }
    close(file);
    // Needs size to be at least 1: of 32 bytes, at most 31 are read into. After a failed read, the
    // bytes before it are still terminated.
    buffer[filled] = '\0';
    return {filled, got.failure};
}

outcome<whole_text> read_whole(int folder, const char* path)
{
    constexpr std::size_t most = 1 << 20;
    int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {{}, static_cast<error_code>(errno)};
    whole_text whole = {nullptr, 0};
    std::size_t capacity = 0;
    error_code failure = 0;
    for (;;) {
        if (whole.size + 1 >= capacity) {
            // Capacity doubles from 4096 to 1048576, then gains one last byte for the terminator,
            // so 1048575 bytes pass and 1048576 give E2BIG.
            if (capacity == most + 1) {
                failure = E2BIG;
                break;
            }
            capacity = capacity == 0 ? 4096 : std::min(capacity * 2, most + 1);
            auto* larger = static_cast<char*>(std::realloc(whole.text, capacity));
            // The old block survives a failed realloc and is freed below.
            if (larger == nullptr) {
                failure = ENOMEM;
                break;
            }
            whole.text = larger;
        }
        outcome<std::size_t> got = read_some(file, whole.text + whole.size, capacity - 1 - whole.size);
        if (got.failure != 0 || got.value == 0) {
            failure = got.failure;
            break;
        }
        whole.size += got.value;
    }
    close(file);
    if (failure != 0) {
        std::free(whole.text);
        return {{}, failure};
    }
    whole.text[whole.size] = '\0';
    return {whole, 0};
}

namespace {

void feed(field_scan& scan, std::string_view piece)
{
    scan_fields(scan, piece);
}

void feed(stat_scan& scan, std::string_view piece)
{
    scan_stat(scan, piece);
}

void end(field_scan& scan)
{
    end_fields(scan);
}

void end(stat_scan&)
{
}

template <typename Scan>
error_code scan_pieces(int folder, const char* path, Scan& scan)
{
    int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return static_cast<error_code>(errno);
    char piece[4096];
    for (;;) {
        outcome<std::size_t> got = read_some(file, piece, sizeof piece);
        if (got.failure != 0) {
            close(file);
            return got.failure;
        }
        if (got.value == 0)
            break;
        feed(scan, std::string_view(piece, got.value));
    }
    close(file);
    // Reached only at the file's end; after a failed read the scan keeps what it was fed, unended.
    end(scan);
    return 0;
}

}

error_code scan_file(int folder, const char* path, field_scan& scan)
{
    return scan_pieces(folder, path, scan);
}

error_code scan_file(int folder, const char* path, stat_scan& scan)
{
    return scan_pieces(folder, path, scan);
}
