/*
 * Starts child processes for the tests and gives back their exit codes. run_with_streams sends a
 * child's output to files and waits for it, up to a limit if one is given. start_program leaves
 * the child running behind two pipes: read_byte takes its output, and stop_program ends its input,
 * waits for it and releases the handles. Both start the child through create, which needs
 * inheritable handles. The scratch folder is shared by the whole process, made on the first
 * scratch_path call and removed at exit.
 */
#include "run_program.hpp"

#include "run_program_platform.hpp"
#include "wide_text.hpp"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Quotes an argument so that the platform's split gives it back unchanged.
std::wstring quote(const std::wstring& argument)
{
    // An empty argument needs its quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < argument.size() && argument[i] == L'\\')
            ++i, ++slashes;
        if (i == argument.size()) {
            quoted.append(slashes * 2, L'\\');
            break;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three
        // backslashes and the quote, while a\b stays as it is.
        if (argument[i] == L'"')
            quoted.append(slashes * 2 + 1, L'\\');
        else
            quoted.append(slashes, L'\\');
        quoted += argument[i];
    }
    return quoted + L"\"";
}

std::wstring command_line(const std::vector<std::string>& arguments)
{
    std::wstring line;
    for (const std::string& argument : arguments) {
        if (!line.empty())
            line += L' ';
        line += quote(widen(argument));
    }
    return line;
}

// The word "closed" gives the child no stream at all. Any other path is emptied or created, and
// the caller closes the handle.
HANDLE open_for_child(const std::string& path)
{
    if (path == "closed")
        return nullptr;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    return file;
}

PROCESS_INFORMATION create(const std::vector<std::string>& arguments, HANDLE input, HANDLE output, HANDLE error)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    std::wstring line = command_line(arguments);
    // The first argument is both the program's path and the first word of its command line, so the
    // list must not be empty.
    std::wstring program = widen(arguments[0]);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, hence the modifiable buffer. The handles
    // reach the child only because inheritance is on.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        throw std::runtime_error("cannot start " + arguments[0] + ": error " + std::to_string(GetLastError()));
    CloseHandle(process.hThread);
    return process;
}

// The folder and all it holds.
void remove_tree(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE list = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (list != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(list, &entry));
        // The search handle is closed first, since RemoveDirectoryW needs a folder that is empty
        // and not in use.
        FindClose(list);
    }
    RemoveDirectoryW(folder.c_str());
}

std::wstring scratch_folder;

void remove_scratch_folder()
{
    // As a path of any length: the tests make deep ones.
    remove_tree(L"\\\\?\\" + scratch_folder);
}

// For a process that has ended: both callers wait first, as a running one would report
// STILL_ACTIVE.
DWORD exit_code(HANDLE process)
{
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    return status;
}

}

std::string own_folder()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return narrow(path.substr(0, path.find_last_of(L"\\/")));
}

std::string program_path(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name + ".exe";
}

std::string scratch_path(const std::string& name)
{
    if (scratch_folder.empty()) {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        // Wine gives its processes small ids again and again, and a run
        // that was killed leaves its folder behind: the first free name.
        const std::wstring stem = std::wstring(folder) + L"vaswalk-" + std::to_wstring(GetCurrentProcessId()) + L"-";
        // Only a name already taken leads to the next number; any other error, or a taken name at
        // number 1000, throws.
        for (unsigned attempt = 0;; ++attempt) {
            std::wstring candidate = stem + std::to_wstring(attempt);
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                // Set only once the folder exists, so a failed call leaves it empty and the next
                // call tries again.
                scratch_folder = candidate;
                break;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 1000)
                throw std::runtime_error("cannot make a scratch folder: error " + std::to_string(GetLastError()));
        }
        std::atexit(remove_scratch_folder);
    }
    return narrow(scratch_folder) + "\\" + name;
}

run_result run_with_streams(const std::vector<std::string>& arguments, const std::string& out_path,
                            const std::string& err_path, int limit_seconds)
{
    run_result result = {};
    HANDLE out = open_for_child(out_path);
    HANDLE err = open_for_child(err_path);
    PROCESS_INFORMATION process = create(arguments, nullptr, out, err);
    if (out)
        CloseHandle(out);
    if (err)
        CloseHandle(err);
    // Seconds to milliseconds, 5 giving 5000; zero or less waits without limit.
    DWORD limit = limit_seconds > 0 ? static_cast<DWORD>(limit_seconds) * 1000 : INFINITE;
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 124);
        // TerminateProcess returns before the process is gone, so this wait makes sure that the
        // status read below is final, normally 124.
        WaitForSingleObject(process.hProcess, INFINITE);
        result.timed_out = true;
    }
    result.status = static_cast<int>(exit_code(process.hProcess));
    CloseHandle(process.hProcess);
    return result;
}

running_program start_program(const std::vector<std::string>& arguments)
{
    running_program program = {};
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE child_input = nullptr, child_output = nullptr;
    HANDLE input = nullptr, output = nullptr;
    CreatePipe(&child_input, &input, &inherit, 0);
    CreatePipe(&output, &child_output, &inherit, 0);
    // The child must not inherit this process's ends: holding a write end of its own input, it
    // would never see that input end.
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION process = create(arguments, child_input, child_output, GetStdHandle(STD_ERROR_HANDLE));
    // With the child's ends closed here, read_byte meets the end of the output once no other
    // process holds the write end.
    CloseHandle(child_input);
    CloseHandle(child_output);
    program.id = process.dwProcessId;
    program.process = process.hProcess;
    program.input_handle = input;
    program.output_handle = output;
    return program;
}

// False at the end of the output, when the broken pipe makes ReadFile fail.
bool read_byte(running_program& program, char& c)
{
    DWORD got = 0;
    return ReadFile(program.output_handle, &c, 1, &got, nullptr) && got != 0;
}

// Closing the input is the signal to finish. The wait has no limit, so the child must end by
// itself on that; the program's handles are invalid afterwards.
int stop_program(running_program& program)
{
    CloseHandle(program.input_handle);
    WaitForSingleObject(program.process, INFINITE);
    DWORD status = exit_code(program.process);
    CloseHandle(program.process);
    CloseHandle(program.output_handle);
    return static_cast<int>(status);
}
