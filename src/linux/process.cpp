// What is Linux's own of the program's process: its id as /proc names it,
// and the GNU C library's texts of its errors.

#include "platform.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// The id that /proc gives the program: its link /proc/self names it, in
// the pid namespace that /proc was mounted in, which may not be the
// namespace getpid() answers in (a /proc of the parent's, seen from a new
// pid namespace). getpid() only where /proc says nothing.
process_id current_process_id()
{
    char link[24];
    ssize_t length = readlink("/proc/self", link, sizeof link - 1);
    if (length > 0) {
        link[length] = '\0';
        char* end = nullptr;
        unsigned long id = std::strtoul(link, &end, 10);
        if (*end == '\0' && id != 0 && id <= 0x7FFFFFFF)
            return static_cast<process_id>(id);
    }
    return static_cast<process_id>(getpid());
}

// The C library's text for an errno value; none for a value it does not
// know.
const native_char* error_text(error_code code)
{
    return code <= 0x7FFFFFFF ? strerrordesc_np(static_cast<int>(code)) : nullptr;
}

void release_error_text(const native_char*) {}
