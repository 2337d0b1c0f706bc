// The program's start on Linux and the GNU C library's texts of its
// errors.

#include "platform.hpp"

#include <signal.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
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

// The C library's text for an errno value; none for a value it does not
// know.
const native_char* error_text(error_code code)
{
    return code <= 0x7FFFFFFF ? strerrordesc_np(static_cast<int>(code)) : nullptr;
}

void release_error_text(const native_char*) {}
