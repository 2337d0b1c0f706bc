#include "stall_watch.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

struct stall_watch {
    text_output* report;
    int seconds;
    std::atomic<unsigned long> progress;
    pthread_mutex_t lock;
    pthread_cond_t stopped_signal;
    bool stopped;  // under lock
    pthread_t thread;
    void* stack;
    std::size_t stack_size;
};

namespace {

// The watch looks this often, so that a stall ends within a fifth of a
// second of its bound.
constexpr long look_milliseconds = 200;

timespec after(const timespec& from, long milliseconds)
{
    timespec at = from;
    at.tv_nsec += milliseconds % 1000 * 1000000L;
    at.tv_sec += milliseconds / 1000 + at.tv_nsec / 1000000000L;
    at.tv_nsec %= 1000000000L;
    return at;
}

void* watch(void* argument)
{
    auto* watch = static_cast<stall_watch*>(argument);
    unsigned long seen = watch->progress.load();
    long still = 0;  // milliseconds without progress
    pthread_mutex_lock(&watch->lock);
    while (!watch->stopped) {
        timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec next = after(now, look_milliseconds);
        while (!watch->stopped && pthread_cond_timedwait(&watch->stopped_signal, &watch->lock, &next) == 0) {
        }
        if (watch->stopped)
            break;
        unsigned long progress = watch->progress.load();
        still = progress == seen ? still + look_milliseconds : 0;
        seen = progress;
        if (still >= watch->seconds * 1000L) {
            flush_text(*watch->report);
            end_process(1);
        }
    }
    pthread_mutex_unlock(&watch->lock);
    return nullptr;
}

}

outcome<stall_watch*> start_stall_watch(text_output* report, int seconds)
{
    auto* watch = static_cast<stall_watch*>(std::malloc(sizeof(stall_watch)));
    if (watch == nullptr)
        return {nullptr, ENOMEM};
    watch->report = report;
    watch->seconds = seconds;
    watch->progress = 0;
    watch->stopped = false;
    // A small stack of the watch's own: where the address space is short
    // its mmap says so (ENOMEM), which the C library's own would give as
    // EAGAIN.
    long page = sysconf(_SC_PAGESIZE);
    watch->stack_size = std::max<std::size_t>(PTHREAD_STACK_MIN, 64 * 1024);
    if (page > 0)
        watch->stack_size = (watch->stack_size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page)
            * static_cast<std::size_t>(page);
    watch->stack = mmap(nullptr, watch->stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (watch->stack == MAP_FAILED) {
        error_code code = static_cast<error_code>(errno);
        std::free(watch);
        return {nullptr, code};
    }
    pthread_condattr_t monotonic;
    pthread_condattr_init(&monotonic);
    pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    pthread_cond_init(&watch->stopped_signal, &monotonic);
    pthread_condattr_destroy(&monotonic);
    pthread_mutex_init(&watch->lock, nullptr);
    pthread_attr_t own_stack;
    int code = pthread_attr_init(&own_stack);
    if (code == 0) {
        code = pthread_attr_setstack(&own_stack, watch->stack, watch->stack_size);
        if (code == 0)
            code = pthread_create(&watch->thread, &own_stack, ::watch, watch);
        pthread_attr_destroy(&own_stack);
    }
    if (code != 0) {
        pthread_cond_destroy(&watch->stopped_signal);
        pthread_mutex_destroy(&watch->lock);
        munmap(watch->stack, watch->stack_size);
        std::free(watch);
        return {nullptr, static_cast<error_code>(code)};
    }
    return {watch, 0};
}

void note_progress(stall_watch* watch)
{
    if (watch != nullptr)
        watch->progress.fetch_add(1, std::memory_order_relaxed);
}

void stop_stall_watch(stall_watch* watch)
{
    pthread_mutex_lock(&watch->lock);
    watch->stopped = true;
    pthread_cond_signal(&watch->stopped_signal);
    pthread_mutex_unlock(&watch->lock);
    pthread_join(watch->thread, nullptr);
    pthread_cond_destroy(&watch->stopped_signal);
    pthread_mutex_destroy(&watch->lock);
    munmap(watch->stack, watch->stack_size);
    std::free(watch);
}
