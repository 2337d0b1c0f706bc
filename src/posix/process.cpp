// What a POSIX system gives every process: the C library's heap, its end; and what the program takes as the system's there, since the C
// library's classes depend on the locale: Unicode's white space, and the
// commands that give an id.

#include "platform.hpp"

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

// Unicode's White_Space above U+00FF.
bool is_wide_space(wchar_t c)
{
    constexpr std::uint32_t spaces[] = {0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                        0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (std::uint32_t space : spaces)
        if (static_cast<std::uint32_t>(c) == space)
            return true;
    return false;
}

std::string_view process_id_note()
{
    return "Note: Process ID can be retrieved with ps or pgrep (pgrep NAME)\n";
}

void end_process(int status)
{
    _exit(status);
}
