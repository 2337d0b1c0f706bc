#include "text_output.hpp"

#include "utf8.hpp"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

void write_held(text_stream& stream)
{
    if (stream.held == 0)
        return;
    error_code code = write_bytes(stream.which, {stream.buffer, stream.held});
    stream.held = 0;
    if (code != 0)
        stream.error = code;
}

// Narrows a run of printable ASCII into out and tells whether the whole
// run was that; the loop is plain enough to vectorize.
bool narrow_printable(const wchar_t* text, std::size_t length, char* out)
{
    std::uint32_t outside = 0;
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<std::uint32_t>(text[i]);
        outside |= static_cast<std::uint32_t>(c - 0x20 >= 0x5F);
        out[i] = static_cast<char>(c);
    }
    return outside == 0;
}

void encode(text_stream& stream, std::wstring_view text)
{
    const std::string_view line_end = stream.line_end;
    const std::size_t margin = utf8_longest + line_end.size();
    for (std::size_t index = 0; index < text.size() && stream.error == 0;) {
        if (sizeof stream.buffer - stream.held < margin) {
            write_held(stream);
            continue;
        }
        char* out = stream.buffer + stream.held;
        wchar_t c = text[index];
        if (c == L'\r' && index + 1 < text.size() && text[index + 1] == L'\n') {
            ++index;
        } else if (c == L'\n') {
            std::memcpy(out, line_end.data(), line_end.size());
            stream.held += line_end.size();
            ++index;
        } else if (static_cast<std::uint32_t>(c) < 0x80) {
            *out = static_cast<char>(c);
            ++stream.held;
            ++index;
        } else {
            stream.held += utf8_encode_next(text, index, out);
        }
    }
}

}

text_stream open_text_stream(standard_stream which)
{
    return {which, is_console(which), line_end_bytes(), 0, 0, {}};
}

void write_text(text_stream& stream, std::wstring_view text)
{
    if (stream.error != 0)
        return;
    if (stream.console) {
        stream.error = write_console(stream.which, text);
        return;
    }
    // Most of a map is printable ASCII, a line end after it or not.
    std::wstring_view body = text;
    bool ends_line = body.size() >= 2 && body[body.size() - 2] == L'\r' && body.back() == L'\n';
    if (ends_line)
        body.remove_suffix(2);
    std::size_t room = sizeof stream.buffer - stream.held;
    char* out = stream.buffer + stream.held;
    if (body.size() + stream.line_end.size() <= room && narrow_printable(body.data(), body.size(), out)) {
        stream.held += body.size();
        if (ends_line) {
            std::memcpy(out + body.size(), stream.line_end.data(), stream.line_end.size());
            stream.held += stream.line_end.size();
        }
    } else {
        encode(stream, text);
    }
    if (stream.which != standard_stream::output)
        write_held(stream);
}

void write_ascii(text_stream& stream, std::string_view text)
{
    if (stream.error != 0)
        return;
    if (stream.console) {
        wchar_t wide[256];
        while (!text.empty() && stream.error == 0) {
            std::size_t length = std::min(text.size(), std::size(wide));
            std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), wide);
            stream.error = write_console(stream.which, {wide, length});
            text.remove_prefix(length);
        }
        return;
    }
    bool ends_line = text.ends_with("\r\n");
    if (ends_line)
        text.remove_suffix(2);
    while (!text.empty() && stream.error == 0) {
        if (stream.held == sizeof stream.buffer)
            write_held(stream);
        std::size_t length = std::min(text.size(), sizeof stream.buffer - stream.held);
        std::memcpy(stream.buffer + stream.held, text.data(), length);
        stream.held += length;
        text.remove_prefix(length);
    }
    if (ends_line) {
        if (sizeof stream.buffer - stream.held < stream.line_end.size())
            write_held(stream);
        std::memcpy(stream.buffer + stream.held, stream.line_end.data(), stream.line_end.size());
        stream.held += stream.line_end.size();
    }
    if (stream.which != standard_stream::output)
        write_held(stream);
}

void flush_text(text_stream& stream)
{
    if (stream.error == 0)
        write_held(stream);
}
