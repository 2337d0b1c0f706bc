// What the program needs of the system it runs on, in the program's own
// words. Each platform implements all of it in a folder of its own:
// windows/ over the Windows API, linux/ over /proc and the C library. The
// folder's native.hpp gives the platform's characters and the record of a
// stream, so that text stays in the platform's terms from where the
// system gives it to where it is written.
#pragma once

#include "native.hpp"
#include "region.hpp"

#include <cstdint>
#include <string_view>

using error_code = std::uint32_t;
using process_id = std::uint32_t;
using native_text = std::basic_string_view<native_char>;

// The platform's start-up, called first with what main was given: the
// program's arguments, element 0 the invocation name. The values are
// nullptr, with the last error set, when they cannot be had.
struct argument_vector {
    native_char** values;
    int count;
};
argument_vector take_arguments(int count, char** values);
void release_arguments(argument_vector arguments);

process_id current_process_id();

// A process opened for query alone.
struct target;
target* open_target(process_id id);  // nullptr on failure, with the last error set
void close_target(target* process);

// The lowest and the highest address of user space on the running
// system, as the target was opened.
struct address_bounds {
    std::uint64_t lower;
    std::uint64_t upper;
};
address_bounds user_address_bounds(target* process);

// A region that has a protection, with the name of the file mapped there
// in the platform's characters (empty for none), which hold until the
// next step of the walk.
struct listed_region {
    region described;
    native_text name;
};

// One walk over the target's address space within the bounds, in address
// order, and the stream that its map is written to. start_walk gives
// nullptr, with the last error set, when there is no memory for its
// buffers.
struct walk;
walk* start_walk(target* process, address_bounds bounds);
text_output& walk_output(walk* state);
// The next listed region: true with it in found; false once the walk has
// passed the upper bound, with failure 0, or when a query failed, with
// its code in failure.
bool next_region(walk* state, listed_region& found, error_code& failure);
void end_walk(walk* state);

error_code last_error();

// The system's text for a code, or nullptr when it has none.
const native_char* error_text(error_code code);
void release_error_text(const native_char* text);

// Whether a character above U+00FF is white space, as the platform
// classes it.
bool is_wide_space(wchar_t c);

// The notice's last line: where a user of the platform finds an id.
std::string_view process_id_note();

enum class standard_stream { output, error };

// A standard stream over the caller's block, which is aligned for wide
// characters. Text of the program's own is ASCII, each "\n" the end of a
// line, which the stream writes as the platform ends lines; native text
// is written as it is. After the first write that fails nothing more is
// written, so that a reader has an exact prefix of the text.
text_output open_text_output(standard_stream which, char* block, std::size_t size);
void write_text(text_output& stream, std::string_view text);
void write_native(text_output& stream, native_text text);
// A name that the target gave, such as the path of a mapped file: to a
// file or a pipe exactly as native text; on a terminal with each control
// character (C0, DEL, C1) and each character that turns the direction of
// text (U+202A to U+202E, U+2066 to U+2069) shown as an escape of the
// platform's, so that no name can move the cursor, rewrite a line or
// reorder what the user reads.
void write_name(text_output& stream, native_text name);
// Writes what the stream still holds.
void flush_text(text_output& stream);

[[noreturn]] void end_process(int status);
