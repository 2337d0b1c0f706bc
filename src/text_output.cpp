/*
 * Sends wide or ASCII text to a standard stream, either straight to a console or through the
 * stream's buffer as UTF-8. A caller opens a stream, writes to it and flushes it last, since bytes
 * for standard output otherwise stay in the buffer. The error kept in the stream makes later write
 * calls return at once.
 */
#include "text_output.hpp"

#include "utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

void write_held(text_stream& stream)
{
    if (stream.held == 0)
        return;
    error_code code = write_bytes(stream.which, {stream.buffer, stream.held});
    // The buffer is emptied even when the write failed, so those bytes are not tried again.
    stream.held = 0;
    if (code != 0)
        stream.error = code;
}

std::size_t room(const text_stream& stream)
{
    return sizeof stream.buffer - stream.held;
}

void put_line_end(text_stream& stream)
{
    if (room(stream) < stream.line_end.size())
        write_held(stream);
    std::memcpy(stream.buffer + stream.held, stream.line_end.data(), stream.line_end.size());
    stream.held += stream.line_end.size();
}

// Standard error is written piece by piece; standard output when its
// buffer fills.
void end_piece(text_stream& stream)
{
    if (stream.which != standard_stream::output)
        write_held(stream);
}

// Takes "\r\n" off the end of the text, and tells whether it was there.
template <typename Text>
bool take_line_end(Text& text)
{
    bool ends_line = text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
    if (ends_line)
        text.remove_suffix(2);
    return ends_line;
}

// Narrows a run of printable ASCII into out and tells whether the whole
// run was that; the loop is plain enough to vectorize.
bool narrow_printable(const wchar_t* text, std::size_t length, char* out)
{
    std::uint32_t outside = 0;
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<std::uint32_t>(text[i]);
        // The subtraction is unsigned, so one comparison covers both ends: "\n" wraps to
        // 0xFFFFFFEA and 0x7F gives 0x5F, both outside, while "~" gives 0x5E and passes.
        outside |= static_cast<std::uint32_t>(c - 0x20 >= 0x5F);
        out[i] = static_cast<char>(c);
    }
    return outside == 0;
}

// Any text, a character at a time.
void encode(text_stream& stream, std::wstring_view text)
{
    for (std::size_t index = 0; index < text.size() && stream.error == 0;) {
        // Room for the longest character and a line end is made before anything is stored, so no
        // branch below needs its own check. The same character is then taken up again, unless the
        // write failed.
        if (room(stream) < utf8_longest + stream.line_end.size()) {
            write_held(stream);
            continue;
        }
        wchar_t c = text[index];
        // The "\r" of a pair is dropped here and the "\n" writes the line end on the next pass; a
        // lone "\r" goes out as it is.
        if (c == L'\r' && index + 1 < text.size() && text[index + 1] == L'\n') {
            ++index;
        } else if (c == L'\n') {
            put_line_end(stream);
            ++index;
        } else if (static_cast<std::uint32_t>(c) < 0x80) {
            stream.buffer[stream.held++] = static_cast<char>(c);
            ++index;
        } else {
            // Moves index by two for a surrogate pair where wchar_t has 16 bits.
            stream.held += utf8_encode_next(text, index, stream.buffer + stream.held);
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
    bool ends_line = take_line_end(body);
    // Counting the line end too means put_line_end has no need to write the buffer out first. If
    // narrowing fails, held has not moved, so encode overwrites the bytes already stored, starting
    // from the whole text with its "\r\n".
    if (body.size() + stream.line_end.size() <= room(stream)
        && narrow_printable(body.data(), body.size(), stream.buffer + stream.held)) {
        stream.held += body.size();
        if (ends_line)
            put_line_end(stream);
    } else {
        encode(stream, text);
    }
    end_piece(stream);
}

void write_ascii(text_stream& stream, std::string_view text)
{
    if (stream.error != 0)
        return;
    if (stream.console) {
        // The console takes wide text, so the bytes are widened in pieces: 600 characters go as
        // 256, 256 and 88.
        wchar_t wide[256];
        while (!text.empty() && stream.error == 0) {
            std::size_t length = std::min(text.size(), std::size(wide));
            std::copy_n(text.begin(), length, wide);
            stream.error = write_console(stream.which, {wide, length});
            text.remove_prefix(length);
        }
        return;
    }
    bool ends_line = take_line_end(text);
    while (!text.empty() && stream.error == 0) {
        // Emptying a full buffer first keeps length at one or more, so text longer than the buffer
        // still moves forward.
        if (room(stream) == 0)
            write_held(stream);
        std::size_t length = std::min(text.size(), room(stream));
        std::memcpy(stream.buffer + stream.held, text.data(), length);
        stream.held += length;
        text.remove_prefix(length);
    }
    if (ends_line && stream.error == 0)
        put_line_end(stream);
    end_piece(stream);
}

void flush_text(text_stream& stream)
{
    if (stream.error == 0)
        write_held(stream);
}
