#include "text_output.hpp"

#include "utf8.hpp"

#include <cstdint>

namespace {

text_stream open_stream(std::FILE* file, DWORD standard_handle)
{
    HANDLE handle = GetStdHandle(standard_handle);
    DWORD mode = 0;
    bool console = handle != nullptr && handle != INVALID_HANDLE_VALUE
        && GetConsoleMode(handle, &mode);
    return {file, console ? handle : nullptr, 0};
}

void note_failure(text_stream& stream)
{
    if (stream.error == 0) {
        DWORD code = GetLastError();
        stream.error = code != 0 ? code : ERROR_WRITE_FAULT;
    }
}

void put_bytes(text_stream& stream, const char* bytes, std::size_t length)
{
    if (std::fwrite(bytes, 1, length, stream.file) != length)
        note_failure(stream);
}

// A text stream turns "\n" into the platform's line end, so "\r\n" is
// handed to it as "\n" alone.
void write_bytes(text_stream& stream, std::wstring_view text)
{
    char bytes[4096];
    char* const limit = bytes + sizeof bytes - utf8_longest;
    const wchar_t* const start = text.data();
    const wchar_t* const end = start + text.size();
    const wchar_t* next = start;
    while (next < end) {
        char* out = bytes;
        while (next < end && out < limit) {
            auto c = static_cast<std::uint32_t>(*next);
            if (c < 0x80 && c != L'\r') {
                *out++ = static_cast<char>(c);
                ++next;
            } else if (c == L'\r' && next + 1 < end && next[1] == L'\n') {
                ++next;
            } else {
                std::size_t index = static_cast<std::size_t>(next - start);
                out += utf8_encode_next(text, index, out);
                next = start + index;
            }
        }
        put_bytes(stream, bytes, static_cast<std::size_t>(out - bytes));
    }
}

}

// Called before anything is written to standard output: a map runs to
// megabytes, and a larger buffer saves most of the system's cost of
// writing it to a file or pipe.
text_stream standard_output()
{
    text_stream stream = open_stream(stdout, STD_OUTPUT_HANDLE);
    if (stream.console == nullptr)
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    return stream;
}

text_stream standard_error()
{
    return open_stream(stderr, STD_ERROR_HANDLE);
}

void write_text(text_stream& stream, std::wstring_view text)
{
    if (stream.console == nullptr) {
        write_bytes(stream, text);
        return;
    }
    DWORD written = 0;
    if (!WriteConsoleW(stream.console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        note_failure(stream);
}

void flush_text(text_stream& stream)
{
    if (stream.console == nullptr && std::fflush(stream.file) != 0)
        note_failure(stream);
}
