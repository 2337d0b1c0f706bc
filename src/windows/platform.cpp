// The platform over the Windows API, from version 5.2 on. Only the calls
// that the program is specified to make live here, with the console's wide
// text output and the writes to the standard handles.

#include "platform.hpp"

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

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

HANDLE handle_of(standard_stream stream)
{
    return GetStdHandle(stream == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}

// The arguments come from the process's own command line, split by the
// platform's rules; what the runtime library made of it is not used.
argument_vector take_arguments(int, char**)
{
    int count = 0;
    LPWSTR* values = CommandLineToArgvW(GetCommandLineW(), &count);
    return {values, values != nullptr ? count : 0};
}

void release_arguments(argument_vector arguments)
{
    GlobalFree(arguments.values);
}

process_id current_process_id()
{
    return GetCurrentProcessId();
}

target* open_target(process_id id)
{
    return static_cast<target*>(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
}

void close_target(target* process)
{
    CloseHandle(process);
}

address_bounds user_address_bounds(target*)
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    return {reinterpret_cast<std::uintptr_t>(system.lpMinimumApplicationAddress),
            reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress)};
}

bool query_region(target* process, std::uint64_t address, region& found)
{
    MEMORY_BASIC_INFORMATION described = {};
    if (VirtualQueryEx(process, reinterpret_cast<LPCVOID>(address), &described, sizeof described) == 0)
        return false;
    found = {reinterpret_cast<std::uintptr_t>(described.BaseAddress), described.RegionSize, described.State,
             described.Type, described.Protect};
    return true;
}

// The length is that of the text up to its terminator: Wine counts the
// terminator in for some names. What was written past it is zero again.
std::size_t mapped_file_name(target* process, std::uint64_t address, wchar_t* buffer, std::size_t capacity)
{
    DWORD length = GetMappedFileNameW(process, reinterpret_cast<LPVOID>(address), buffer, static_cast<DWORD>(capacity));
    std::size_t written = length < capacity ? length : capacity;
    std::size_t text = 0;
    while (text < written && buffer[text] != L'\0')
        ++text;
    for (std::size_t i = text; i < written; ++i)
        buffer[i] = L'\0';
    return text;
}

std::size_t longest_file_name(target*)
{
    return longest_path;
}

// HeapAlloc sets no last error of its own when it fails.
wchar_t* allocate_name_buffer(std::size_t characters)
{
    void* buffer = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, characters * sizeof(wchar_t));
    if (buffer == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<wchar_t*>(buffer);
}

void release_name_buffer(wchar_t* buffer)
{
    HeapFree(GetProcessHeap(), 0, buffer);
}

error_code last_error()
{
    return GetLastError();
}

wchar_t* error_text(error_code code)
{
    LPWSTR text = nullptr;
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr)
        == 0)
        return nullptr;
    return text;
}

void release_error_text(wchar_t* text)
{
    LocalFree(text);
}

bool is_wide_space(wchar_t c)
{
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE1, &c, 1, &type) && (type & C1_SPACE);
}

bool is_console(standard_stream stream)
{
    HANDLE handle = handle_of(stream);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// In pieces the console's buffer takes on every version: older consoles
// refuse a single write of tens of kilobytes.
error_code write_console(standard_stream stream, std::wstring_view text)
{
    constexpr std::size_t piece = 4096;
    HANDLE handle = handle_of(stream);
    while (!text.empty()) {
        DWORD written = 0;
        DWORD length = static_cast<DWORD>(text.size() < piece ? text.size() : piece);
        if (!WriteConsoleW(handle, text.data(), length, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        text.remove_prefix(written);
    }
    return 0;
}

error_code write_bytes(standard_stream stream, std::string_view bytes)
{
    HANDLE handle = handle_of(stream);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}

std::string_view line_end_bytes()
{
    return "\r\n";
}

void end_process(int status)
{
    ExitProcess(static_cast<UINT>(status));
}
