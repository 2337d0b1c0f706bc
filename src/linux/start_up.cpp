// The program's start on Linux and the GNU C library's texts of its
// errors.

#include "platform.hpp"

#include <signal.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// A write to a pipe whose reader has gone ends the program quietly, as it
// ends every Unix tool, even where the parent left SIGPIPE ignored or
// blocked. A file that reaches the size limit fails its write with EFBIG,
// which is reported, instead of ending the program unheard.
//
// A copy made setuid or setgid, or given privileges of its own in another
// way (the kernel's secure-execution mode), would show any process's map
// to whoever runs it: it refuses to run before it opens anything.
outcome<argument_vector> take_arguments(int count, char** values)
{
    if (getuid() != geteuid() || getgid() != getegid() || getauxval(AT_SECURE) != 0)
        return {{nullptr, 0}, EPERM};
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    return {{values, count}, 0};
}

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
