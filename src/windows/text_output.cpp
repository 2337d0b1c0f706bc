// The standard streams on Windows: a console gets wide text as it is,
// with no character lost; a file or a pipe gets UTF-8. Every line ends in
// CR LF. Both are held in the stream's block and written a block at a
// time; no write to a console ends inside a surrogate pair or a CR LF.
//
// On a console each character of a name that it must not get raw
// (escaped_characters.hpp), and each surrogate that is no part of a pair,
// is shown as "\u" and the four hexadecimal digits of each of its units
// ("\u001B" for ESC, "\u202E" for the right-to-left override). A
// backslash of the name's own stays as it is.

#include "platform.hpp"

#include "console_text.hpp"
#include "escaped_characters.hpp"
#include "utf8.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// What one write to a console takes on every version: older consoles
// refuse a single write of tens of kilobytes.
constexpr std::size_t console_piece = 4096;

wchar_t* wide_block(text_output& stream)
{
    return reinterpret_cast<wchar_t*>(stream.block);
}

bool is_high_surrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

error_code write_console(HANDLE handle, const wchar_t* text, std::size_t length)
{
    while (length != 0) {
        DWORD written = 0;
        DWORD piece = static_cast<DWORD>(whole_units(text, length, console_piece));
        if (!WriteConsoleW(handle, text, piece, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        text += written;
        length -= written;
    }
    return 0;
}

error_code write_file(HANDLE handle, const char* bytes, std::size_t length)
{
    while (length != 0) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(length), &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        bytes += written;
        length -= written;
    }
    return 0;
}

void write_held(text_output& stream)
{
    if (stream.held != 0 && stream.error == 0)
        stream.error = stream.console ? write_console(stream.handle, wide_block(stream), stream.held)
                                      : write_file(stream.handle, stream.block, stream.held);
    stream.held = 0;
}

// Makes room for that many units of the block; false once a write failed.
bool room_for(text_output& stream, std::size_t units)
{
    if (stream.capacity - stream.held < units)
        write_held(stream);
    return stream.error == 0;
}

// One character of the program's text; a line feed as CR LF.
void put_character(text_output& stream, char c)
{
    if (!room_for(stream, 2))
        return;
    if (stream.console) {
        if (c == '\n')
            wide_block(stream)[stream.held++] = L'\r';
        wide_block(stream)[stream.held++] = static_cast<wchar_t>(c);
    } else {
        if (c == '\n')
            stream.block[stream.held++] = '\r';
        stream.block[stream.held++] = c;
    }
}

// Wide text into a console's block as it is, a block at a time.
void put_wide(text_output& stream, native_text text)
{
    while (!text.empty() && stream.error == 0) {
        std::size_t length = whole_units(text.data(), text.size(), stream.capacity - stream.held);
        if (length == 0) {
            write_held(stream);
            continue;
        }
        std::copy_n(text.data(), length, wide_block(stream) + stream.held);
        stream.held += length;
        text.remove_prefix(length);
    }
}

void put_escaped(text_output& stream, wchar_t c)
{
    constexpr char digits[] = "0123456789ABCDEF";
    const char escape[] = {'\\', 'u', digits[c >> 12 & 0xF], digits[c >> 8 & 0xF], digits[c >> 4 & 0xF], digits[c & 0xF]};
    write_text(stream, {escape, sizeof escape});
}

}

std::size_t whole_units(const wchar_t* text, std::size_t length, std::size_t room)
{
    if (room >= length)
        return length;
    if (room != 0
        && ((is_high_surrogate(text[room - 1]) && is_low_surrogate(text[room]))
            || (text[room - 1] == L'\r' && text[room] == L'\n')))
        return room - 1;
    return room;
}

text_output open_text_output(standard_stream which, char* block, std::size_t size)
{
    HANDLE handle = GetStdHandle(which == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    bool console = handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
    return {handle, console, 0, 0, console ? size / sizeof(wchar_t) : size, block};
}

error_code write_text(text_output& stream, std::string_view text)
{
    // Runs without a line feed are copied whole into a file's block.
    while (!text.empty() && stream.error == 0) {
        std::size_t run = std::min(text.find('\n'), text.size());
        if (run == 0 || stream.console) {
            put_character(stream, text.front());
            text.remove_prefix(1);
            continue;
        }
        run = std::min(run, stream.capacity);
        if (!room_for(stream, run))
            return stream.error;
        std::memcpy(stream.block + stream.held, text.data(), run);
        stream.held += run;
        text.remove_prefix(run);
    }
    return stream.error;
}

error_code write_native(text_output& stream, native_text text)
{
    if (stream.console) {
        put_wide(stream, text);
        return stream.error;
    }
    for (std::size_t index = 0; index < text.size() && room_for(stream, utf8_longest);) {
        if (static_cast<std::uint32_t>(text[index]) < 0x80)
            stream.block[stream.held++] = static_cast<char>(text[index++]);
        else
            stream.held += utf8_encode_next(text, index, stream.block + stream.held);
    }
    return stream.error;
}

// Each character that a console must not get raw is shown as the escape
// of each of its units; so is a surrogate that is no part of a pair,
// which is no character at all.
error_code write_name(text_output& stream, native_text name)
{
    if (!stream.console)
        return write_native(stream, name);
    std::size_t written = 0;
    for (std::size_t at = 0; at < name.size();) {
        std::size_t first = at;
        std::uint32_t c = name[at++];
        bool pair = is_high_surrogate(static_cast<wchar_t>(c)) && at < name.size() && is_low_surrogate(name[at]);
        if (pair)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(name[at++]) - 0xDC00);
        bool lone = !pair && (is_high_surrogate(static_cast<wchar_t>(c)) || is_low_surrogate(static_cast<wchar_t>(c)));
        if (!lone && !escaped_on_a_terminal(c))
            continue;
        put_wide(stream, {name.data() + written, first - written});
        for (std::size_t unit = first; unit < at; ++unit)
            put_escaped(stream, name[unit]);
        written = at;
    }
    put_wide(stream, {name.data() + written, name.size() - written});
    return stream.error;
}

error_code flush_text(text_output& stream)
{
    write_held(stream);
    return stream.error;
}
