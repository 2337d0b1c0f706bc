// A platform of the tests' own under the unchanged program: the regions,
// bounds and failures come from a script (the file named by
// VASWALK_SCRIPT) and every call that matters is logged (to VASWALK_LOG).
//
// Script lines, numbers in hex:
//   target ID                       the id argument; the tool's own is 1
//   bounds LOWER UPPER
//   region BASE SIZE STATE PROTECT TYPE [NAME]
//   fill BASE                       the region's name fills the buffer, unterminated
//   fail-heap CODE
//   fail-query CODE                 a query outside every region fails so
#include "linux/windows_api.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct scripted_region {
    std::uint64_t base, size;
    DWORD state, protect, type;
    std::wstring name;
    bool fill;
};

struct script {
    std::wstring target;
    std::uint64_t lower = 0x10000, upper = 0x7FFFFFFEFFFF;
    std::vector<scripted_region> regions;
    DWORD heap_failure = 0;
    DWORD query_failure = 87;
};

DWORD last_error = 0;

std::wstring widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

const script& the_script()
{
    static const script loaded = [] {
        script s;
        const char* path = std::getenv("VASWALK_SCRIPT");
        std::ifstream file(path ? path : "");
        for (std::string line; std::getline(file, line);) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "target") {
                words >> word;
                s.target = widen(word);
            } else if (word == "bounds") {
                words >> std::hex >> s.lower >> s.upper;
            } else if (word == "region") {
                scripted_region r = {};
                words >> std::hex >> r.base >> r.size >> r.state >> r.protect >> r.type;
                std::string name;
                std::getline(words >> std::ws, name);
                r.name = widen(name);
                s.regions.push_back(r);
            } else if (word == "fill") {
                std::uint64_t base = 0;
                words >> std::hex >> base;
                for (scripted_region& r : s.regions)
                    r.fill = r.fill || r.base == base;
            } else if (word == "fail-heap") {
                words >> std::hex >> s.heap_failure;
            } else if (word == "fail-query") {
                words >> std::hex >> s.query_failure;
            }
        }
        return s;
    }();
    return loaded;
}

void log(const char* format, unsigned long long value)
{
    const char* path = std::getenv("VASWALK_LOG");
    if (path == nullptr)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, format, value);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

std::wstring command_line;
int heap;
int process;

}

LPWSTR GetCommandLineW()
{
    command_line = L"vaswalk";
    command_line += L'\0';
    command_line += the_script().target;
    return command_line.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR line, int* count)
{
    static LPWSTR vector[3];
    vector[0] = const_cast<LPWSTR>(line);
    vector[1] = const_cast<LPWSTR>(line) + 8;
    *count = the_script().target.empty() ? 1 : 2;
    return vector;
}

DWORD GetCurrentProcessId() { return 1; }

HANDLE OpenProcess(DWORD, BOOL, DWORD id)
{
    log("open %llu", id);
    return &process;
}

void GetSystemInfo(LPSYSTEM_INFO info)
{
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(the_script().lower);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(the_script().upper);
}

BOOL CloseHandle(HANDLE)
{
    log("close%llu", 0);
    return TRUE;
}

HGLOBAL GlobalFree(HGLOBAL) { return nullptr; }
DWORD GetLastError() { return last_error; }

BOOL GetStringTypeW(DWORD, LPCWSTR, int count, LPWORD types)
{
    std::memset(types, 0, sizeof(WORD) * count);
    return TRUE;
}

DWORD FormatMessageW(DWORD, LPCVOID, DWORD code, DWORD, LPWSTR buffer, DWORD, va_list*)
{
    std::wstring text = L"scripted failure " + std::to_wstring(code);
    auto* copy = static_cast<LPWSTR>(std::calloc(text.size() + 1, sizeof(WCHAR)));
    std::wmemcpy(copy, text.c_str(), text.size());
    *reinterpret_cast<LPWSTR*>(buffer) = copy;
    return static_cast<DWORD>(text.size());
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

void ExitProcess(unsigned int code) { _exit(static_cast<int>(code)); }

HANDLE GetProcessHeap() { return &heap; }

LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes)
{
    log("alloc %llu", bytes);
    if (the_script().heap_failure != 0) {
        last_error = the_script().heap_failure;
        return nullptr;
    }
    return (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes) : std::malloc(bytes);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID memory)
{
    log("free%llu", 0);
    std::free(memory);
    return TRUE;
}

SIZE_T VirtualQueryEx(HANDLE, LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length)
{
    auto at = reinterpret_cast<std::uint64_t>(address);
    log("query %llx", at);
    if (length != sizeof(MEMORY_BASIC_INFORMATION))
        return 0;
    for (const scripted_region& r : the_script().regions)
        if (at >= r.base && at - r.base < r.size) {
            std::uint64_t page = at & ~0xFFFull;
            *info = {};
            info->BaseAddress = reinterpret_cast<PVOID>(page);
            info->RegionSize = r.base + r.size - page;
            info->State = r.state;
            info->Protect = r.protect;
            info->Type = r.type;
            return sizeof *info;
        }
    last_error = the_script().query_failure;
    return 0;
}

DWORD GetMappedFileNameW(HANDLE, LPVOID address, LPWSTR buffer, DWORD size)
{
    auto at = reinterpret_cast<std::uint64_t>(address);
    log("name %llx", at);
    for (DWORD i = 0; i < size; ++i)
        if (buffer[i] != 0) {
            log("dirty buffer at %llu", i);
            break;
        }
    for (const scripted_region& r : the_script().regions)
        if (at >= r.base && at - r.base < r.size) {
            if (r.fill) {
                for (DWORD i = 0; i < size; ++i)
                    buffer[i] = static_cast<WCHAR>(L'a' + i % 26);
                return size;
            }
            if (r.name.empty() || r.name.size() >= size)
                return 0;
            std::wmemcpy(buffer, r.name.c_str(), r.name.size() + 1);
            return static_cast<DWORD>(r.name.size());
        }
    return 0;
}

HANDLE GetStdHandle(DWORD) { return nullptr; }
BOOL GetConsoleMode(HANDLE, LPDWORD) { return FALSE; }
BOOL WriteConsoleW(HANDLE, const void*, DWORD, LPDWORD, LPVOID) { return FALSE; }
