// What a POSIX system gives every process: the C library's heap, its end; and what the program takes as the system's there, since the C
// library's classes depend on the locale: Unicode's white space, and the
// commands that give an id.

#include "platform.hpp"
#include "process_id.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

void release_arguments(argument_vector) {}

outcome<char*> take_memory(std::size_t size)
{
    auto* block = static_cast<char*>(std::malloc(size));
    return {block, block != nullptr ? 0 : static_cast<error_code>(ENOMEM)};
}

void release_memory(char* block)
{
    std::free(block);
}

// The C library's classes depend on the locale: Unicode's are the ones
// taken.
bool is_wide_space(wchar_t c)
{
    return is_unicode_wide_space(c);
}

std::string_view process_id_note()
{
    return "Note: Process ID can be retrieved with ps or pgrep (pgrep NAME)\n";
}

void end_process(int status)
{
    _exit(status);
}
