// The terms of a POSIX system under the program's interface: text is
// bytes, exactly as the kernel and the C library give them, and a stream
// is a file descriptor.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

using native_char = char;

// The code of a wait on the target that gave up, which is not the same
// number on every architecture (110, 145 on MIPS).
constexpr std::uint32_t timed_out = ETIMEDOUT;

// A standard stream and the block its bytes are held in until they are
// written.
struct text_output {
    int descriptor;
    std::uint32_t error;  // the errno of the first write that failed, else 0
    std::size_t held;
    std::size_t capacity;
    char* block;
    bool terminal;  // names are shown with their control bytes escaped
};
