// What a POSIX system gives every process: its start (its signals, and
// the refusal of a privileged copy), the C library's heap, its end; and
// what the program takes as the system's classes of characters and the
// commands that give an id.

#include "platform.hpp"
#include "process_id.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

// A write to a pipe whose reader has gone ends the program quietly, as it
// ends every Unix tool, even where the parent left SIGPIPE ignored or
// blocked. A file that reaches the size limit fails its write with EFBIG,
// which is reported, instead of ending the program unheard.
//
// A copy made setuid or setgid, or given privileges of its own in another
// way (the kernel's secure-execution mode, which the GNU C library's
// getauxval tells), would show any process's map to whoever runs it: it
// refuses to run before it opens anything.
//
// A standard stream that the parent left closed would be the first file
// the program opens, which output meant for the stream would then reach,
// and which the reader would close with its copies of the streams: each
// closed one is held by /dev/null (or the root folder), open for reading
// only, so that a write to it fails with EBADF as it would have.
outcome<argument_vector> start_up(int count, char** values)
{
    if (getuid() != geteuid() || getgid() != getegid() || getauxval(AT_SECURE) != 0)
        return {{nullptr, 0}, EPERM};
    for (int stream = 0; stream < 3; ++stream) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int held = open("/dev/null", O_RDONLY);
        if (held < 0)
            held = open("/", O_RDONLY | O_DIRECTORY);
        if (held < 0)
            return {{nullptr, 0}, static_cast<error_code>(errno)};
    }
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    return {{values, count}, 0};
}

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

// A build with gcov's counts (the coverage preset) has them written here,
// as _exit would lose them; any other build has no such function.
extern "C" void __gcov_dump() __attribute__((weak));

void end_process(int status)
{
    if (__gcov_dump != nullptr)
        __gcov_dump();
    _exit(status);
}
