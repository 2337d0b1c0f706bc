// What the program needs of the system it runs on, in the program's own
// words. Each platform implements all of it in a folder of its own:
// windows/ over the Windows API; posix/ over the C library and file
// descriptors, with linux/ beside it for what is Linux's own (/proc, the
// end of user space). The folder's native.hpp gives the platform's
// characters and the record of a stream, so that text stays in the
// platform's terms from where the system gives it to where it is written.
//
// Every call that can fail gives the code of its failure, the system's
// own (errno on Linux, GetLastError's on Windows), 0 for none: as the
// call's value, or with what the call gives.
#pragma once

#include "native.hpp"
#include "region.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using error_code = std::uint32_t;
using process_id = std::uint32_t;
using native_text = std::basic_string_view<native_char>;

// What a call gives, or, with failure set, the code of its failure.
template <typename T>
struct [[nodiscard]] outcome {
    T value;
    error_code failure;
};

// The platform's start-up, called first with what main was given: the
// program's arguments, element 0 the invocation name. It also readies the
// process as the platform wants it (on POSIX systems its signals, and the
// refusal, EPERM, of a copy that runs with privileges of its own).
struct argument_vector {
    native_char** values;
    int count;
};
outcome<argument_vector> start_up(int count, char** values);
void release_arguments(argument_vector arguments);

// The program's own id, as the system names processes to it: on Linux in
// the pid namespace of the /proc that it reads.
process_id current_process_id();

// How long the tool waits on a target that does not answer: where no call
// that reads the target returns for this long, the run ends.
constexpr int stall_seconds = 10;

// A process opened for query alone. From the open until the walk is done
// with the target, a wait on it of stall_seconds without progress ends
// the run with stall_report, a report that its stream holds unwritten,
// and status 1: no target can hold a run forever.
struct target;
outcome<target*> open_target(process_id id, text_output* stall_report);
// Whether the process opened is the program's own, whatever id named it.
bool target_is_self(const target* process);
void close_target(target* process);

// A region that has a protection, with the name of the file mapped there
// in the platform's characters (empty for none).
struct listed_region {
    region described;
    native_text name;
};

// One walk over the target's user address space, from its lowest address
// to where it ends on the running system, in address order. Each step
// gives the next listed region, which holds until the next step, or
// nullptr once the walk has passed the end; or the code of the query that
// failed. The output is where the walk's lines go: a watch that ends the
// run while the walk waits on the target writes the whole lines that the
// output holds before its report.
struct walk;
outcome<walk*> start_walk(target* process, text_output* output);
outcome<const listed_region*> next_region(walk* state);
void end_walk(walk* state);

// A block of memory of the program's own, aligned for any character.
outcome<char*> take_memory(std::size_t size);
void release_memory(char* block);

// The system's text for a code, or nullptr when it has none.
const native_char* error_text(error_code code);
void release_error_text(const native_char* text);

// Whether a character above U+00FF is white space, as the platform
// classes it.
bool is_wide_space(wchar_t c);

// The notice's last line: where a user of the platform finds an id.
std::string_view process_id_note();

enum class standard_stream { output, error };

// A standard stream over the caller's block. Text of the program's own is
// ASCII, each "\n" the end of a line, which the stream writes as the
// platform ends lines; native text is written as it is. Each write gives
// the code of the stream's first write that failed, 0 while none has;
// after it nothing more is written, so that a reader has an exact prefix
// of the text.
text_output open_text_output(standard_stream which, char* block, std::size_t size);
error_code write_text(text_output& stream, std::string_view text);
error_code write_native(text_output& stream, native_text text);
// A name that the target gave, such as the path of a mapped file: to a
// file or a pipe exactly as native text; on a terminal with each control
// character (C0, DEL, C1) and each character that turns the direction of
// text (U+202A to U+202E, U+2066 to U+2069) shown as an escape of the
// platform's, so that no name can move the cursor, rewrite a line or
// reorder what the user reads.
error_code write_name(text_output& stream, native_text name);
// Writes what the stream still holds.
error_code flush_text(text_output& stream);

[[noreturn]] void end_process(int status);
