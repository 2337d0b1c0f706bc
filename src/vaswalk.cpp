// vaswalk: prints the page map of one process, every region of its user
// address space in address order.

#include "vaswalk.hpp"

#include "region_line.hpp"
#include "text_output.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#define WIDE_TEXT(text) L##text
#define WIDE(text) WIDE_TEXT(text)
#define CHECK_SITE WIDE(__FILE__), __LINE__

namespace {

// In characters, whatever the width of one.
constexpr DWORD name_capacity = 1040;

constexpr wchar_t help_text[] =
    L"This program dumps page map for the process.\r\n"
    L"First Column contains address range.\r\n"
    L"Second Column contains State of mapping. (C = Commit, F = Free, R = Reserved)\r\n"
    L"Third Column contains Type of mapping. (I = Image, P = Private, M = Mapped, * = N/A)\r\n"
    L"Fourth Column contains Type of protection (R = Read, W = Write, X = Execute, P = COW, "
    L"G = Guard Page, N = Not Cacheable, - = N/A, * = Unknown\r\n"
    L")Fifth Column (if available) contains full path to the file mapped\r\n"
    L"\r\n"
    L"Note: Process ID can be retrieved from Task Manager (taskmgr.exe)\r\n";

bool is_space(wchar_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0)
        return true;
    if (static_cast<std::uint32_t>(c) <= 0xFF)
        return false;
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE1, &c, 1, &type) && (type & C1_SPACE);
}

int digit_value(wchar_t c)
{
    static const std::uint32_t zeros[] = {
        0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66,
        0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10,
    };
    std::uint32_t code = static_cast<std::uint32_t>(c);
    for (std::uint32_t zero : zeros)
        if (code >= zero && code <= zero + 9)
            return static_cast<int>(code - zero);
    return -1;
}

const wchar_t* bare_file_name(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c != 0; ++c)
        if (*c == L'/' || *c == L'\\')
            name = c + 1;
    return name;
}

void print_usage(const wchar_t* invocation)
{
    text_stream error = standard_error();
    write_text(error, std::wstring(L"\r\n\r\nUsage: ") + invocation + L" [process-id]\r\n");
    write_text(error, help_text);
}

}

// Digits whose value passes 32 bits give 0, an id that no process has,
// rather than wrapping round to the id of some other process.
std::uint32_t parse_process_id(const wchar_t* text)
{
    while (is_space(*text))
        ++text;
    bool negative = *text == L'-';
    if (*text == L'-' || *text == L'+')
        ++text;
    std::uint64_t value = 0;
    for (int digit; (digit = digit_value(*text)) >= 0; ++text) {
        value = value * 10 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    std::uint32_t id = static_cast<std::uint32_t>(value);
    return negative ? 0u - id : id;
}

void fatal_error(DWORD code, const wchar_t* file, int line)
{
    std::fflush(stdout);
    text_stream error = standard_error();
    write_text(error, L"Error " + std::to_wstring(static_cast<std::int32_t>(code)) + L" in "
                   + bare_file_name(file) + L" at line no. " + std::to_wstring(line) + L".\r\n");
    LPWSTR message = nullptr;
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                           | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&message), 0,
                       nullptr)
        != 0) {
        write_text(error, std::wstring(L"Message: ") + message + L"\r\n");
        LocalFree(message);
    }
    std::fflush(stderr);
    ExitProcess(1);
}

void dump_page_map(HANDLE process, LPVOID lower, LPVOID upper)
{
    HANDLE heap = GetProcessHeap();
    auto* name = static_cast<wchar_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, name_capacity * sizeof(wchar_t)));
    if (name == nullptr)
        fatal_error(GetLastError(), CHECK_SITE);

    text_stream output = standard_output();
    MEMORY_BASIC_INFORMATION region = {};
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(lower);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(upper);
    while (address < end) {
        if (VirtualQueryEx(process, reinterpret_cast<LPCVOID>(address), &region, sizeof region) == 0)
            fatal_error(GetLastError(), CHECK_SITE);
        address += region.RegionSize;
        if ((region.Protect & ~static_cast<DWORD>(PAGE_GUARD | PAGE_NOCACHE)) == 0)
            continue;

        write_text(output, region_columns(reinterpret_cast<std::uintptr_t>(region.BaseAddress),
                                          region.RegionSize, region.State, region.Type,
                                          region.Protect));
        DWORD length = GetMappedFileNameW(process, region.BaseAddress, name, name_capacity);
        if (length != 0) {
            // The name is the buffer's text, up to its terminator. One that
            // fills the buffer may come without a terminator; it is cut to
            // end inside the buffer.
            DWORD filled = std::min(length, name_capacity);
            std::size_t shown = std::find(name, name + name_capacity - 1, L'\0') - name;
            write_text(output, name_piece({name, shown}));
            std::fill(name, name + filled, L'\0');
        }
        write_text(output, line_end);
    }

    // A map that could not be written in full is no success.
    flush_text(output);
    if (output.error != 0)
        fatal_error(output.error, CHECK_SITE);

    HeapFree(heap, 0, name);
}

int main()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
        fatal_error(GetLastError(), CHECK_SITE);

    DWORD id = count < 2 ? GetCurrentProcessId() : parse_process_id(arguments[1]);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
    if (process == nullptr)
        fatal_error(GetLastError(), CHECK_SITE);

    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    dump_page_map(process, system.lpMinimumApplicationAddress, system.lpMaximumApplicationAddress);
    CloseHandle(process);

    if (id == GetCurrentProcessId())
        print_usage(arguments[0]);
    GlobalFree(arguments);
    return 0;
}
