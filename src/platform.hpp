// What the program needs of the system it runs on, in the program's own
// words. Each platform implements all of it in a folder of its own:
// windows/ over the Windows API, linux/ over /proc and the C library.
#pragma once

#include "region.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using error_code = std::uint32_t;
using process_id = std::uint32_t;

// The platform's start-up, called first with what main was given: the
// program's arguments as wide strings, element 0 the invocation name. The
// values are nullptr, with the last error set, when they cannot be had.
struct argument_vector {
    wchar_t** values;
    int count;
};
argument_vector take_arguments(int count, char** values);
void release_arguments(argument_vector arguments);

process_id current_process_id();

// A process opened for query alone.
struct target;
target* open_target(process_id id);  // nullptr on failure, with the last error set
void close_target(target* process);

// The lowest and highest address of user space on the running system,
// where the target is opened.
struct address_bounds {
    std::uint64_t lower;
    std::uint64_t upper;
};
address_bounds user_address_bounds(target* process);

// The region that holds the address, from the start of its page on; false
// on failure, with the last error set.
bool query_region(target* process, std::uint64_t address, region& found);

// Writes the path of the file mapped at the address into the buffer, of
// capacity characters, and returns the number of characters written; 0
// when there is none. A path that does not fit fills the buffer.
std::size_t mapped_file_name(target* process, std::uint64_t address, wchar_t* buffer, std::size_t capacity);

// The longest path mapped_file_name can give for the target, in
// characters.
std::size_t longest_file_name(target* process);

// A zero-filled buffer of that many characters, or nullptr with the last
// error set.
wchar_t* allocate_name_buffer(std::size_t characters);
void release_name_buffer(wchar_t* buffer);

error_code last_error();

// The system's text for a code, or nullptr when it has none.
wchar_t* error_text(error_code code);
void release_error_text(wchar_t* text);

// Whether a character above U+00FF is white space, as the platform
// classes it.
bool is_wide_space(wchar_t c);

enum class standard_stream { output, error };

// A console that takes wide text as it is; there is none on Linux, where a
// terminal reads bytes like any file.
bool is_console(standard_stream stream);
// Writes all of the text, or fails with the code of the write that did; 0
// on success.
error_code write_console(standard_stream stream, std::wstring_view text);

// Writes all of the bytes, or fails with the code of the write that did;
// 0 on success.
error_code write_bytes(standard_stream stream, std::string_view bytes);

// The bytes that end a line on the platform.
std::string_view line_end_bytes();

[[noreturn]] void end_process(int status);
