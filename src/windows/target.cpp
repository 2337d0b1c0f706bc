// The target and its walk over the Windows API, from version 5.2 on: a
// process opened for query alone, walked with VirtualQueryEx from the
// lowest application address to the highest, the name of each image and
// view from NtQueryVirtualMemory, whole. The program's values of states,
// types and protections are Windows' own.

#include "platform.hpp"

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
// none past 259 characters); and the Windows code of its status.
extern "C" {
__declspec(dllimport) LONG NTAPI NtQueryVirtualMemory(HANDLE process, LPCVOID address, int information, PVOID buffer,
                                                      SIZE_T size, SIZE_T* returned);
__declspec(dllimport) ULONG NTAPI RtlNtStatusToDosError(LONG status);
}

namespace {

constexpr int MemoryMappedFilenameInformation = 2;

// The answers of an address that has no file: a view of memory that the
// paging file backs; and an address where no view is at all, which a
// region that was a view gives once it has gone.
constexpr LONG STATUS_FILE_INVALID = static_cast<LONG>(0xC0000098);
constexpr LONG STATUS_INVALID_ADDRESS = static_cast<LONG>(0xC0000141);

// The longest path the system gives, in characters: what a counted
// string of 16-bit units holds.
constexpr std::size_t longest_path = 32767;

// How often a region is asked for again when it changed between its
// query and the query of its name, before the walk gives up.
constexpr int most_queries = 16;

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

bool same_region(const MEMORY_BASIC_INFORMATION& a, const MEMORY_BASIC_INFORMATION& b)
{
    return a.BaseAddress == b.BaseAddress && a.AllocationBase == b.AllocationBase
        && a.AllocationProtect == b.AllocationProtect && a.RegionSize == b.RegionSize && a.State == b.State
        && a.Protect == b.Protect && a.Type == b.Type;
}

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

// The name of the file mapped at the region, into name (empty where the
// region has none), and whether the region was still a view when asked:
// 0, or the code of the failed query. The name ends at its count, or at a
// terminator inside it.
error_code query_name(walk& state, const MEMORY_BASIC_INFORMATION& described, native_text& name, bool& gone)
{
    name = {};
    gone = false;
    SIZE_T returned = 0;
    LONG status = NtQueryVirtualMemory(state.process->process, described.BaseAddress,
                                       MemoryMappedFilenameInformation, state.name.bytes, sizeof state.name.bytes,
                                       &returned);
    note_progress(state.process->watch);
    gone = status == STATUS_INVALID_ADDRESS;
    if (status == STATUS_FILE_INVALID || gone)
        return 0;
    if (status < 0)
        return RtlNtStatusToDosError(status);
    const counted_text& text = state.name.text;
    std::size_t length = 0;
    while (length < text.length / sizeof(wchar_t) && text.units[length] != L'\0')
        ++length;
    name = {text.units, length};
    return 0;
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
outcome<walk*> start_walk(target* process)
{
    auto* state = static_cast<walk*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(walk)));
    // HeapAlloc sets no last error of its own when it fails.
    if (state == nullptr)
        return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    state->process = process;
    state->address = reinterpret_cast<std::uintptr_t>(system.lpMinimumApplicationAddress);
    state->upper = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    return {state, 0};
}

namespace {

// One query per region, the region that holds the upper bound included.
// An image or a view has its name asked for, and the region is asked for
// again after it: where it changed in between, or was no view when its
// name was asked for, the name may be another moment's, and the region is
// read anew. A free or private region has no file, and no name.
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
            bool gone = false;
            if (error_code code = query_name(*state, described, name, gone); code != 0)
                return {nullptr, code};
            MEMORY_BASIC_INFORMATION again = {};
            if (error_code code = query_region(*state, again); code != 0)
                return {nullptr, code};
            if (!gone && same_region(described, again))
                break;
            if (queries == most_queries)
                return {nullptr, ERROR_RETRY};
            described = again;
            name = {};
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

