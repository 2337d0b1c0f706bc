#include "text_output.hpp"

#include "utf8.hpp"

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
    char bytes[1024];
    std::size_t used = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] == L'\r' && index + 1 < text.size() && text[index + 1] == L'\n')
            ++index;
        used += utf8_encode_next(text, index, bytes + used);
        if (used > sizeof bytes - utf8_longest) {
            put_bytes(stream, bytes, used);
            used = 0;
        }
    }
    if (used != 0)
        put_bytes(stream, bytes, used);
}

}

text_stream standard_output()
{
    return open_stream(stdout, STD_OUTPUT_HANDLE);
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
