#include "stall_watch.hpp"

#include <windows.h>

struct stall_watch {
    text_output* report;
    text_output* output;
    int seconds;
    volatile LONG progress;
    volatile LONG waiting;
    // Held by the walk's thread whenever it does not wait on the target:
    // the output is then its own.
    CRITICAL_SECTION writing;
    HANDLE stopped;  // an event, set to end the watch
    HANDLE thread;
};

namespace {

// The watch looks this often, so that a stall ends within a fifth of a
// second of its bound.
constexpr DWORD look_milliseconds = 200;

DWORD WINAPI watch(void* argument)
{
    auto* watch = static_cast<stall_watch*>(argument);
    LONG seen = InterlockedCompareExchange(&watch->progress, 0, 0);
    DWORD still = 0;  // milliseconds waited without progress
    while (WaitForSingleObject(watch->stopped, look_milliseconds) == WAIT_TIMEOUT) {
        LONG progress = InterlockedCompareExchange(&watch->progress, 0, 0);
        bool waiting = InterlockedCompareExchange(&watch->waiting, 0, 0) != 0;
        still = waiting && progress == seen ? still + look_milliseconds : 0;
        seen = progress;
        if (still < static_cast<DWORD>(watch->seconds) * 1000)
            continue;
        // Once the walk has no part in the output, and has still made no
        // progress: its lines are whole, the report on a line of its own.
        EnterCriticalSection(&watch->writing);
        if (InterlockedCompareExchange(&watch->progress, 0, 0) == seen) {
            if (watch->output != nullptr)
                (void)flush_text(*watch->output);
            (void)flush_text(*watch->report);
            end_process(1);
        }
        LeaveCriticalSection(&watch->writing);
        still = 0;
    }
    return 0;
}

}

outcome<stall_watch*> start_stall_watch(text_output* report, int seconds)
{
    auto* watch = static_cast<stall_watch*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(stall_watch)));
    if (watch == nullptr)
        return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
    watch->report = report;
    watch->seconds = seconds;
    InitializeCriticalSection(&watch->writing);
    EnterCriticalSection(&watch->writing);
    watch->stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch->stopped == nullptr) {
        error_code code = GetLastError();
        LeaveCriticalSection(&watch->writing);
        DeleteCriticalSection(&watch->writing);
        HeapFree(GetProcessHeap(), 0, watch);
        return {nullptr, code};
    }
    // A small stack, reserved and committed as it is used.
    watch->thread = CreateThread(nullptr, 64 * 1024, ::watch, watch, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (watch->thread == nullptr) {
        error_code code = GetLastError();
        LeaveCriticalSection(&watch->writing);
        DeleteCriticalSection(&watch->writing);
        CloseHandle(watch->stopped);
        HeapFree(GetProcessHeap(), 0, watch);
        return {nullptr, code};
    }
    return {watch, 0};
}

void watch_output(stall_watch* watch, text_output* output)
{
    watch->output = output;
}

void watch_waits(stall_watch* watch, bool waiting)
{
    if (waiting) {
        InterlockedExchange(&watch->waiting, 1);
        LeaveCriticalSection(&watch->writing);
    } else {
        EnterCriticalSection(&watch->writing);
        InterlockedExchange(&watch->waiting, 0);
    }
}

void note_progress(stall_watch* watch)
{
    InterlockedIncrement(&watch->progress);
}

void stop_stall_watch(stall_watch* watch)
{
    SetEvent(watch->stopped);
    LeaveCriticalSection(&watch->writing);
    WaitForSingleObject(watch->thread, INFINITE);
    DeleteCriticalSection(&watch->writing);
    CloseHandle(watch->thread);
    CloseHandle(watch->stopped);
    HeapFree(GetProcessHeap(), 0, watch);
}
