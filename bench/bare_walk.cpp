// The platform's own cost of a page map: the same queries that vaswalk
// makes, one per region and one name query per listed region, with
// nothing formatted and nothing written.
#include "region.hpp"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>

int main(int count, char** arguments)
{
    // Without an id it only starts and ends: Wine's start-up of a program.
    if (count < 2)
        return 0;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(std::atol(arguments[1])));
    if (process == nullptr)
        return 1;
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    static wchar_t name[1040];
    MEMORY_BASIC_INFORMATION region = {};
    unsigned long long listed = 0;
    auto address = reinterpret_cast<UINT_PTR>(system.lpMinimumApplicationAddress);
    auto upper = reinterpret_cast<UINT_PTR>(system.lpMaximumApplicationAddress);
    while (address < upper) {
        if (VirtualQueryEx(process, reinterpret_cast<LPCVOID>(address), &region, sizeof region) == 0)
            return 1;
        address += region.RegionSize;
        if (!memory::has_protection(region.Protect))
            continue;
        GetMappedFileNameW(process, region.BaseAddress, name, 1040);
        ++listed;
    }
    CloseHandle(process);
    return listed == 0;
}
