#include "stall_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

struct stall_watch {
    std::atomic<unsigned long> progress;
};

namespace {

// The tool looks this often, so that a stall ends within a fifth of a
// second of its bound.
constexpr int look_milliseconds = 200;

// Until the reader writes or ends: once no progress has been seen for
// seconds, the report and the end of the tool.
void watch_reader(const stall_watch& watch, int file, text_output& report, int seconds)
{
    unsigned long seen = watch.progress.load();
    long still = 0;  // milliseconds without progress
    for (;;) {
        pollfd ready = {file, POLLIN, 0};
        if (poll(&ready, 1, look_milliseconds) > 0)
            return;
        unsigned long progress = watch.progress.load();
        still = progress == seen ? still + look_milliseconds : 0;
        seen = progress;
        if (still >= seconds * 1000L) {
            (void)flush_text(report);
            end_process(1);
        }
    }
}

}

outcome<reader> start_reader(text_output* report, int seconds)
{
    long size = sysconf(_SC_PAGESIZE);
    std::size_t page = size > 0 ? static_cast<std::size_t>(size) : 4096;
    void* shared = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return {{}, static_cast<error_code>(errno)};
    auto* watch = new (shared) stall_watch{{0}};
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error_code code = static_cast<error_code>(errno);
        munmap(shared, page);
        return {{}, code};
    }
    // A pipe that holds much of a map at a time, where the system lets it
    // grow: fewer turns between the reader that writes and the tool.
    (void)fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    pid_t id = fork();
    if (id < 0) {
        error_code code = static_cast<error_code>(errno);
        close(ends[0]);
        close(ends[1]);
        munmap(shared, page);
        if (code == EAGAIN)
            return {{reader_side::none, nullptr, -1, -1}, 0};
        return {{}, code};
    }
    if (id == 0) {
        for (int stream = 0; stream < 3; ++stream)
            close(stream);
        close(ends[0]);
        return {{reader_side::reader, watch, ends[1], 0}, 0};
    }
    close(ends[1]);
    watch_reader(*watch, ends[0], *report, seconds);
    munmap(shared, page);
    return {{reader_side::tool, nullptr, ends[0], id}, 0};
}

void end_reader(const reader&)
{
    end_process(0);
}

void wait_for_reader(const reader& side)
{
    close(side.file);
    int status = 0;
    while (waitpid(side.id, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
}

void note_progress(stall_watch* watch)
{
    if (watch != nullptr)
        watch->progress.fetch_add(1, std::memory_order_relaxed);
}
