// A process with a known layout for the end-to-end tests: it lays out its
// regions, says where they are, and waits until its input closes.
#include "wide_text.hpp"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

// Builds a set of memory regions whose protections, sizes and file name are known, prints a key
// and a value for each fact, then "ready", and stays alive so that another process can map it. Any
// step that fails prints a "failed" line with the system's error and ends the process with status
// 2, so "ready" means that the whole layout stands.
void fail(const char* what)
{
    std::printf("failed %s %lu\n", what, GetLastError());
    std::fflush(stdout);
    ExitProcess(2);
}

}

int main()
{
    const SIZE_T page = 0x1000;
    auto* reservation = static_cast<char*>(VirtualAlloc(nullptr, 16 * page, MEM_RESERVE, PAGE_NOACCESS));
    if (reservation == nullptr)
        fail("reserve");
    // The two equal neighbours, pages 5 and 6, form one region of 0x2000 bytes.
    const DWORD protections[] = {PAGE_READWRITE, PAGE_NOACCESS, PAGE_READONLY, PAGE_EXECUTE,
                                 PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_READWRITE,
                                 PAGE_READWRITE};
    for (int i = 0; i < 8; ++i)
        if (VirtualAlloc(reservation + i * page, page, MEM_COMMIT, protections[i]) == nullptr)
            fail("commit");
    DWORD old = 0;
    // Nothing may touch this page afterwards, as the first access would clear the guard.
    if (!VirtualProtect(reservation, page, PAGE_READWRITE | PAGE_GUARD, &old))
        fail("guard");

    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"vaswalk \x0416\x6F22-" + std::to_wstring(GetCurrentProcessId())
        + L"-\x00FC.bin";
    // The handle stays open on purpose: closing it would mark the file for deletion while the
    // views are in use.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("file");
    // This size extends the empty file to 0x10000 bytes, so both views are 64K.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 16 * page, nullptr);
    if (mapping == nullptr)
        fail("mapping");
    void* copy = MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, 0);
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (copy == nullptr || view == nullptr)
        fail("view");

    wchar_t name[2048] = {};
    DWORD length = GetMappedFileNameW(GetCurrentProcess(), view, name, 2048);
    std::printf("id %lu\n", GetCurrentProcessId());
    std::printf("reservation %llX\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(reservation)));
    std::printf("copy %llX\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(copy)));
    std::printf("view %llX\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(view)));
    std::printf("name %s\n", narrow(std::wstring(name, length)).c_str());
    std::printf("ready\n");
    // Output to a pipe is buffered, so without this the facts could stay here while the process
    // waits.
    std::fflush(stdout);

    char c;
    DWORD got = 0;
    // A failed read and a read of no bytes both count as the end.
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got != 0) {
    }
    return 0;
}
