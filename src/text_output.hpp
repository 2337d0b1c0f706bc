// Wide text to the standard streams, with no character lost: a console
// that takes wide text gets it as it is, anything else gets UTF-8 through
// the stream's own buffer. Each "\r\n" of the text goes out as the
// platform's line end.
#pragma once

#include "platform.hpp"

#include <cstdio>
#include <string_view>

struct text_stream {
    std::FILE* file;
    HANDLE console;  // nullptr unless the stream is a console
    DWORD error;     // the code of the first write that failed, else 0
};

text_stream standard_output();
text_stream standard_error();

void write_text(text_stream& stream, std::wstring_view text);

// Hands what the stream still holds to the system.
void flush_text(text_stream& stream);
