// The standard streams on a POSIX system: bytes to a file descriptor,
// each line ended by a line feed. A terminal reads bytes like any file,
// but acts on some: there each character of a name that it must not get
// raw (escaped_characters.hpp) is shown as the kernel shows a line feed
// in a maps name, a backslash and the three octal digits of each of its
// bytes ("\033" for ESC, "\342\200\256" for U+202E). A backslash of the
// name's own stays as it is.

#include "platform.hpp"

#include "descriptor.hpp"

#include "escaped_characters.hpp"
#include "utf8.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

namespace {

// All of the bytes, or the errno of the write that failed.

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

// A character as the decoder gives it, a byte that is no part of one as
// U+DC80 to U+DCFF: one of those a terminal must not get raw, or a byte
// of C1's range on its own, which a terminal may take as C1 too.
bool is_escaped(std::uint32_t c)
{
    return (c >= 0xDC80 && c <= 0xDC9F) || escaped_on_a_terminal(c);
}

void put_escaped(text_output& stream, std::string_view bytes)
{
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        const char escape[4] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + (byte >> 3 & 7)),
                                static_cast<char>('0' + (byte & 7))};
        put(stream, {escape, sizeof escape});
    }
}

}

text_output open_text_output(standard_stream which, char* block, std::size_t size)
{
    int descriptor = which == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
    return {descriptor, 0, 0, size, block, isatty(descriptor) == 1};
}

error_code write_text(text_output& stream, std::string_view text)
{
    put(stream, text);
    return stream.error;
}

error_code write_native(text_output& stream, native_text text)
{
    put(stream, text);
    return stream.error;
}

error_code write_name(text_output& stream, native_text name)
{
    if (!stream.terminal) {
        put(stream, name);
        return stream.error;
    }
    std::size_t written = 0;
    for (std::size_t at = 0; at < name.size();) {
        std::size_t first = at;
        if (!is_escaped(static_cast<std::uint32_t>(utf8_decode_next(name, at))))
            continue;
        put(stream, {name.data() + written, first - written});
        put_escaped(stream, {name.data() + first, at - first});
        written = at;
    }
    put(stream, {name.data() + written, name.size() - written});
    return stream.error;
}

error_code flush_text(text_output& stream)
{
    write_held(stream);
    return stream.error;
}
