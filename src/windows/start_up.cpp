// The program's start on Windows, from version 5.2 on, in its wide text:
// the command line, the process's id and heap, the system's messages, its
// classes of characters and its end.

#include "platform.hpp"

#include <windows.h>
#include <shellapi.h>

// The arguments come from the process's own command line, split by the
// platform's rules; what the runtime library made of it is not used.
outcome<argument_vector> start_up(int, char**)
{
    int count = 0;
    LPWSTR* values = CommandLineToArgvW(GetCommandLineW(), &count);
    if (values == nullptr)
        return {{nullptr, 0}, GetLastError()};
    return {{values, count}, 0};
}

void release_arguments(argument_vector arguments)
{
    GlobalFree(arguments.values);
}

process_id current_process_id()
{
    return GetCurrentProcessId();
}

outcome<char*> take_memory(std::size_t size)
{
    auto* block = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
    return {block, block != nullptr ? 0 : static_cast<error_code>(ERROR_NOT_ENOUGH_MEMORY)};
}

void release_memory(char* block)
{
    HeapFree(GetProcessHeap(), 0, block);
}

const native_char* error_text(error_code code)
{
    LPWSTR text = nullptr;
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr)
        == 0)
        return nullptr;
    return text;
}

void release_error_text(const native_char* text)
{
    LocalFree(const_cast<native_char*>(text));
}

bool is_wide_space(wchar_t c)
{
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE1, &c, 1, &type) && (type & C1_SPACE);
}

std::string_view process_id_note()
{
    return "Note: Process ID can be retrieved from Task Manager (taskmgr.exe)\n";
}

void end_process(int status)
{
    ExitProcess(static_cast<UINT>(status));
}
