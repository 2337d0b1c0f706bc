// The standard streams on Linux: bytes to a file descriptor, each line
// ended by a line feed. A terminal reads bytes like any file.

#include "platform.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// All of the bytes, or the errno of the write that failed.
error_code write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return static_cast<error_code>(errno);
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

void write_held(text_output& stream)
{
    if (stream.held != 0 && stream.error == 0)
        stream.error = write_all(stream.descriptor, {stream.block, stream.held});
    stream.held = 0;
}

void put(text_output& stream, std::string_view bytes)
{
    while (!bytes.empty() && stream.error == 0) {
        if (stream.held == stream.capacity)
            write_held(stream);
        std::size_t length = std::min(bytes.size(), stream.capacity - stream.held);
        std::memcpy(stream.block + stream.held, bytes.data(), length);
        stream.held += length;
        bytes.remove_prefix(length);
    }
}

}

text_output open_text_output(standard_stream which, char* block, std::size_t size)
{
    return {which == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO, 0, 0, size, block};
}

void write_text(text_output& stream, std::string_view text)
{
    put(stream, text);
}

void write_native(text_output& stream, native_text text)
{
    put(stream, text);
}

void flush_text(text_output& stream)
{
    write_held(stream);
}
