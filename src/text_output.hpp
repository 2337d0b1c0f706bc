// Wide text to the standard streams, with no character lost: a console
// that takes wide text gets it as it is, anything else gets UTF-8. Each
// "\r\n" of the text, and each lone "\n", goes out as the platform's line
// end. Standard output is held in a buffer of its own and written in large
// blocks; standard error is written piece by piece.
//
// After the first write that fails, a stream writes nothing more: what
// the reader has is then an exact prefix of what was written to it.
#pragma once

#include "platform.hpp"

#include <cstddef>
#include <string_view>

struct text_stream {
    standard_stream which;
    bool console;
    std::string_view line_end;  // the platform's
    error_code error;  // the code of the first write that failed, else 0
    std::size_t held;  // bytes of the buffer not yet written
    char buffer[1 << 16];
};

text_stream open_text_stream(standard_stream which);

void write_text(text_stream& stream, std::wstring_view text);

// The same for text of printable ASCII, "\r\n" at its end or not, given
// as bytes.
void write_ascii(text_stream& stream, std::string_view text);

// Writes what the stream still holds.
void flush_text(text_stream& stream);
