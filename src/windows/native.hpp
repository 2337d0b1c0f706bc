// The Windows platform's own terms under the program's interface: text is
// wide, as the Windows API gives it, and a stream is a handle.
#pragma once

#include <cstddef>
#include <cstdint>

using native_char = wchar_t;

// The code of a wait on the target that gave up: ERROR_TIMEOUT.
constexpr std::uint32_t timed_out = 1460;

// A standard stream and the block its text is held in until it is
// written: wide characters for a console, which takes them as they are;
// UTF-8 bytes for a file or a pipe.
struct text_output {
    void* handle;
    bool console;
    std::uint32_t error;  // the code of the first write that failed, else 0
    std::size_t held;     // in the block's own units
    std::size_t capacity;
    char* block;
};
