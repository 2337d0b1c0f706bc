// The target and its walk over the Windows API, from version 5.2 on: a
// process opened for query alone, walked with VirtualQueryEx from the
// lowest application address to the highest, each listed region's name
// from GetMappedFileNameW. The program's values of states, types and
// protections are Windows' own.

#include "platform.hpp"

#include <windows.h>
#include <psapi.h>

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

namespace {

// The longest path the system gives, in characters: what a counted
// string of 16-bit units holds.
constexpr std::size_t longest_path = 32767;

}

struct walk {
    HANDLE process;
    std::uint64_t address;  // the running sum of the region sizes from the lower bound
    std::uint64_t upper;
    listed_region current;
    wchar_t name[longest_path + 1];
};

outcome<target*> open_target(process_id id)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
    if (process == nullptr)
        return {nullptr, GetLastError()};
    return {static_cast<target*>(process), 0};
}

void close_target(target* process)
{
    CloseHandle(process);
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

// One query per region, the region that holds the upper bound included;
// one name query per listed region. The name ends at its terminator: Wine
// counts the terminator in for some names.
outcome<const listed_region*> next_region(walk* state)
{
    while (state->address < state->upper) {
        MEMORY_BASIC_INFORMATION described = {};
        if (VirtualQueryEx(state->process, reinterpret_cast<LPCVOID>(state->address), &described, sizeof described)
            == 0)
            return {nullptr, GetLastError()};
        state->address += described.RegionSize;
        if (!memory::has_protection(described.Protect))
            continue;
        DWORD length = GetMappedFileNameW(state->process, described.BaseAddress, state->name,
                                          static_cast<DWORD>(longest_path + 1));
        std::size_t text = 0;
        while (text < length && text <= longest_path && state->name[text] != L'\0')
            ++text;
        state->current = {{reinterpret_cast<std::uintptr_t>(described.BaseAddress), described.RegionSize,
                           described.State, described.Type, described.Protect},
                          {state->name, text}};
        return {&state->current, 0};
    }
    return {nullptr, 0};
}

void end_walk(walk* state)
{
    HeapFree(GetProcessHeap(), 0, state);
}

