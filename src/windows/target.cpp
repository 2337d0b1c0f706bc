// The target and its walk over the Windows API, from version 5.2 on: a
// process opened for query alone, walked with VirtualQueryEx from the
// lowest application address to the highest, the name of each image and
// view from NtQueryVirtualMemory, whole. The program's values of states,
// types and protections are Windows' own.

#include "platform.hpp"

#include "name_query.hpp"
#include "stall_watch.hpp"

#include <windows.h>

static_assert(memory::state_commit == MEM_COMMIT && memory::state_reserve == MEM_RESERVE
              && memory::state_free == MEM_FREE);
static_assert(memory::type_private == MEM_PRIVATE && memory::type_mapped == MEM_MAPPED
              && memory::type_image == MEM_IMAGE);
static_assert(memory::page_noaccess == PAGE_NOACCESS && memory::page_readonly == PAGE_READONLY
              && memory::page_readwrite == PAGE_READWRITE && memory::page_writecopy == PAGE_WRITECOPY
              && memory::page_execute == PAGE_EXECUTE && memory::page_execute_read == PAGE_EXECUTE_READ
              && memory::page_execute_readwrite == PAGE_EXECUTE_READWRITE
              && memory::page_execute_writecopy == PAGE_EXECUTE_WRITECOPY && memory::page_guard == PAGE_GUARD
              && memory::page_nocache == PAGE_NOCACHE && memory::page_writecombine == PAGE_WRITECOMBINE);

// What ntdll gives on every version from 5.2 on: the name of the file
// mapped at an address of another process, with no more access than
// query, and whole where GetMappedFileNameW cuts names short (Wine's gives
// none past 259 characters).
extern "C" {
__declspec(dllimport) LONG NTAPI NtQueryVirtualMemory(HANDLE process, LPCVOID address, int information, PVOID buffer,
                                                      SIZE_T size, SIZE_T* returned);
}

namespace {

constexpr int MemoryMappedFilenameInformation = 2;

// The longest path the system gives, in characters: what a counted
// string of 16-bit units holds.
constexpr std::size_t longest_path = 32767;

struct counted_text {
    USHORT length;  // in bytes
    USHORT capacity;
    wchar_t* units;
};

}

struct target {
    HANDLE process;
    stall_watch* watch;
};

struct walk {
    target* process;
    std::uint64_t address;  // the running sum of the region sizes from the lower bound
    std::uint64_t upper;
    listed_region current;
    // The name as NtQueryVirtualMemory gives it: a counted string, its
    // text after it.
    union {
        counted_text text;
        unsigned char bytes[sizeof(counted_text) + (longest_path + 1) * sizeof(wchar_t)];
    } name;
};

namespace {

// The region at the address into described: 0, or the code of the failed
// query.
error_code query_region(const walk& state, MEMORY_BASIC_INFORMATION& described)
{
    described = {};
    BOOL answered = VirtualQueryEx(state.process->process, reinterpret_cast<LPCVOID>(state.address), &described,
                                   sizeof described) != 0;
    error_code code = answered ? 0 : GetLastError();
    note_progress(state.process->watch);
    return code;
}

// The status of the query of the name of the file mapped at the region,
// the name in the walk's buffer.
LONG query_name(walk& state, const MEMORY_BASIC_INFORMATION& described)
{
    SIZE_T returned = 0;
    LONG status = NtQueryVirtualMemory(state.process->process, described.BaseAddress,
                                       MemoryMappedFilenameInformation, state.name.bytes, sizeof state.name.bytes,
                                       &returned);
    note_progress(state.process->watch);
    return status;
}

}

outcome<target*> open_target(process_id id, text_output* stall_report)
{
    auto* opened = static_cast<target*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(target)));
    if (opened == nullptr)
        return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
    opened->process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
    if (opened->process == nullptr) {
        error_code code = GetLastError();
        HeapFree(GetProcessHeap(), 0, opened);
        return {nullptr, code};
    }
    outcome<stall_watch*> watch = start_stall_watch(stall_report, stall_seconds);
    if (watch.failure != 0) {
        CloseHandle(opened->process);
        HeapFree(GetProcessHeap(), 0, opened);
        return {nullptr, watch.failure};
    }
    opened->watch = watch.value;
    return {opened, 0};
}

// The process that the handle opened, which is not always the one whose
// id was given: Windows ignores the two low bits of an id.
bool target_is_self(const target* process)
{
    return GetProcessId(process->process) == GetCurrentProcessId();
}

void close_target(target* process)
{
    stop_stall_watch(process->watch);
    CloseHandle(process->process);
    HeapFree(GetProcessHeap(), 0, process);
}

// The walk's state lives in one zero-filled block of the process's heap,
// the name buffer in it, which holds any name the system gives. It walks
// from the lowest application address of the running system to the
// highest.
outcome<walk*> start_walk(target* process, text_output* output)
{
    auto* state = static_cast<walk*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(walk)));
    // HeapAlloc sets no last error of its own when it fails.
    if (state == nullptr)
        return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    state->process = process;
    watch_output(process->watch, output);
    state->address = reinterpret_cast<std::uintptr_t>(system.lpMinimumApplicationAddress);
    state->upper = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    return {state, 0};
}

namespace {

// One query per region, the region that holds the upper bound included.
// An image or a view has its name asked for, and the region is asked for
// again after it: where its view changed in between, the name may be
// another view's, and the region is read anew (decide_name). The line is
// the first query's region, a state the process was in. A free or
// private region has no file, and no name.
outcome<const listed_region*> find_next_region(walk* state)
{
    while (state->address < state->upper) {
        MEMORY_BASIC_INFORMATION described = {};
        if (error_code code = query_region(*state, described); code != 0)
            return {nullptr, code};
        native_text name = {};
        for (int queries = 1; described.Type == MEM_IMAGE || described.Type == MEM_MAPPED; ++queries) {
            if (!memory::has_protection(described.Protect))
                break;
            LONG status = query_name(*state, described);
            MEMORY_BASIC_INFORMATION again = {};
            if (error_code code = query_region(*state, again); code != 0)
                return {nullptr, code};
            name_decision decision = decide_name(described, status, again, queries);
            if (decision.verdict == name_verdict::with_name)
                name = counted_name(state->name.text.units, state->name.text.length);
            if (decision.verdict == name_verdict::with_name || decision.verdict == name_verdict::without_name)
                break;
            if (decision.verdict == name_verdict::give_up || decision.verdict == name_verdict::failed)
                return {nullptr, decision.code};
            described = again;
        }
        state->address += described.RegionSize;
        if (!memory::has_protection(described.Protect))
            continue;
        state->current = {{reinterpret_cast<std::uintptr_t>(described.BaseAddress), described.RegionSize,
                           described.State, described.Type, described.Protect},
                          name};
        return {&state->current, 0};
    }
    return {nullptr, 0};
}

}

// The watch counts the time of the queries, not that of the lines'
// writes between them.
outcome<const listed_region*> next_region(walk* state)
{
    watch_waits(state->process->watch, true);
    outcome<const listed_region*> next = find_next_region(state);
    watch_waits(state->process->watch, false);
    return next;
}

void end_walk(walk* state)
{
    HeapFree(GetProcessHeap(), 0, state);
}

