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

// Narrows a run of printable ASCII into out and tells whether the whole
// run was that; the loop is plain enough to vectorize.
bool narrow_printable(const wchar_t* text, std::size_t length, char* out)
{
    std::uint32_t outside = 0;
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<std::uint32_t>(text[i]);
        outside |= static_cast<std::uint32_t>(c - 0x20 >= 0x60);
        out[i] = static_cast<char>(c);
    }
    return outside == 0;
}

// A text stream turns "\n" into the platform's line end, so "\r\n" is
// handed to it as "\n" alone.
void write_bytes(text_stream& stream, std::wstring_view text)
{
    char bytes[4096];
    char* const limit = bytes + sizeof bytes - utf8_longest;
    if (text.size() <= sizeof bytes && narrow_printable(text.data(), text.size(), bytes)) {
        put_bytes(stream, bytes, text.size());
        return;
    }
    std::size_t index = 0;
    while (index < text.size()) {
        char* out = bytes;
        while (index < text.size() && out < limit) {
            wchar_t c = text[index];
            if (c == L'\r' && index + 1 < text.size() && text[index + 1] == L'\n') {
                ++index;
            } else if (static_cast<std::uint32_t>(c) < 0x80) {
                *out++ = static_cast<char>(c);
                ++index;
            } else {
                out += utf8_encode_next(text, index, out);
            }
        }
        put_bytes(stream, bytes, static_cast<std::size_t>(out - bytes));
    }
}

}

// Called before anything is written to standard output: a map runs to
// megabytes, and a larger buffer saves most of the system's cost of
// writing it to a file or pipe. The stream keeps the buffer until the
// process ends, so it cannot live on the stack or be freed.
text_stream standard_output()
{
    static char buffer[1 << 16];
    text_stream stream = open_stream(stdout, STD_OUTPUT_HANDLE);
    if (stream.console == nullptr)
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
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
