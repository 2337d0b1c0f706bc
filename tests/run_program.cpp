#include "run_program.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include "wide_text.hpp"

#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

#ifndef _WIN32

// The child gets its three standard streams and no other descriptor of
// the test's (or of whatever ran the test), so that a limit on its
// descriptors counts from three.
pid_t spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t& actions)
{
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int wait_for(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#else

// Quotes an argument so that the platform's split gives it back unchanged.
std::wstring quote(const std::wstring& argument)
{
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
    std::wstring program = widen(arguments[0]);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        throw std::runtime_error("cannot start " + arguments[0] + ": error " + std::to_string(GetLastError()));
    CloseHandle(process.hThread);
    return process;
}

#endif

}

namespace {

#ifdef _WIN32

std::string own_folder()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return narrow(path.substr(0, path.find_last_of(L"\\/")));
}

const char separator = '\\';
const char* const program_suffix = ".exe";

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
        FindClose(list);
    }
    RemoveDirectoryW(folder.c_str());
}

std::wstring scratch_folder;

#else

std::string own_folder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        throw std::runtime_error("cannot find the test's own program");
    std::string own(path, static_cast<std::size_t>(length));
    return own.substr(0, own.rfind('/'));
}

const char separator = '/';
const char* const program_suffix = "";

// What the folder holds, however deep: a folder at a time, so that no
// path grows past PATH_MAX.
void remove_contents(int folder)
{
    DIR* list = fdopendir(folder);
    if (list == nullptr) {
        close(folder);
        return;
    }
    while (const dirent* entry = readdir(list)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (unlinkat(dirfd(list), name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        int inner = openat(dirfd(list), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0)
            remove_contents(inner);
        unlinkat(dirfd(list), name.c_str(), AT_REMOVEDIR);
    }
    closedir(list);
}

std::string scratch_folder;

#endif

void remove_scratch_folder()
{
#ifdef _WIN32
    // As a path of any length: the tests make deep ones.
    remove_tree(L"\\\\?\\" + scratch_folder);
#else
    int folder = open(scratch_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
        remove_contents(folder);
    rmdir(scratch_folder.c_str());
#endif
}

}

std::string tool_program()
{
    if (const char* named = std::getenv("VASWALK_PROGRAM"); named != nullptr && *named != '\0')
        return named;
    std::string tests = own_folder();
    return tests.substr(0, tests.find_last_of("\\/")) + separator + "vaswalk" + program_suffix;
}

std::string test_program(const std::string& name)
{
    return own_folder() + separator + name + program_suffix;
}

std::string source_file(const std::string& path)
{
    const char* folder = std::getenv("VASWALK_SOURCE_DIR");
    return folder != nullptr && *folder != '\0' ? std::string(folder) + "/" + path : std::string();
}

std::string scratch_path(const std::string& name)
{
#ifdef _WIN32
    if (scratch_folder.empty()) {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        // Wine gives its processes small ids again and again, and a run
        // that was killed leaves its folder behind: the first free name.
        const std::wstring stem = std::wstring(folder) + L"vaswalk-" + std::to_wstring(GetCurrentProcessId()) + L"-";
        for (unsigned attempt = 0;; ++attempt) {
            std::wstring candidate = stem + std::to_wstring(attempt);
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                scratch_folder = candidate;
                break;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 1000)
                throw std::runtime_error("cannot make a scratch folder: error " + std::to_string(GetLastError()));
        }
        std::atexit(remove_scratch_folder);
    }
    return narrow(scratch_folder) + "\\" + name;
#else
    if (scratch_folder.empty()) {
        const char* temporary = std::getenv("TMPDIR");
        std::string folder = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp")
            + "/vaswalk-test-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder under " + folder);
        scratch_folder = folder;
        std::atexit(remove_scratch_folder);
    }
    return scratch_folder + "/" + name;
#endif
}

run_result run_program(const std::vector<std::string>& arguments, const run_options& options)
{
    static int runs = 0;
    ++runs;
    std::string out_path = options.out_path.empty() ? scratch_path("out" + std::to_string(runs)) : options.out_path;
    std::string err_path = options.err_path.empty() ? scratch_path("err" + std::to_string(runs)) : options.err_path;
    run_result result = {};
#ifdef _WIN32
    HANDLE out = open_for_child(out_path);
    HANDLE err = open_for_child(err_path);
    PROCESS_INFORMATION process = create(arguments, nullptr, out, err);
    if (out)
        CloseHandle(out);
    if (err)
        CloseHandle(err);
    DWORD limit = options.limit_seconds > 0 ? static_cast<DWORD>(options.limit_seconds) * 1000 : INFINITE;
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 124);
        WaitForSingleObject(process.hProcess, INFINITE);
        result.timed_out = true;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    result.status = static_cast<int>(status);
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_path == "closed")
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err_path == "closed")
        posix_spawn_file_actions_addclose(&actions, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    result.status = wait_for(spawn(arguments, actions));
#endif
    if (options.out_path.empty())
        result.out = read_file(out_path);
    if (options.err_path.empty())
        result.err = read_file(err_path);
    return result;
}

running_program start_program(const std::vector<std::string>& arguments)
{
    running_program program = {};
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE child_input = nullptr, child_output = nullptr;
    HANDLE input = nullptr, output = nullptr;
    CreatePipe(&child_input, &input, &inherit, 0);
    CreatePipe(&output, &child_output, &inherit, 0);
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION process = create(arguments, child_input, child_output, GetStdHandle(STD_ERROR_HANDLE));
    CloseHandle(child_input);
    CloseHandle(child_output);
    program.id = process.dwProcessId;
    program.process = process.hProcess;
    program.input_handle = input;
    program.output_handle = output;
#else
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    pid_t child = spawn(arguments, actions);
    close(input[0]);
    close(output[1]);
    program.id = child;
    program.input = input[1];
    program.output = output[0];
#endif
    return program;
}

std::string read_line(running_program& program)
{
    std::string line;
    char c = 0;
    for (;;) {
#ifdef _WIN32
        DWORD got = 0;
        if (!ReadFile(program.output_handle, &c, 1, &got, nullptr) || got == 0)
            break;
#else
        if (read(program.output, &c, 1) != 1)
            break;
#endif
        if (c == '\n')
            break;
        if (c != '\r')
            line += c;
    }
    return line;
}

int stop_program(running_program& program)
{
#ifdef _WIN32
    CloseHandle(program.input_handle);
    WaitForSingleObject(program.process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(program.process, &status);
    CloseHandle(program.process);
    CloseHandle(program.output_handle);
    return static_cast<int>(status);
#else
    close(program.input);
    int status = 0;
    waitpid(static_cast<pid_t>(program.id), &status, 0);
    close(program.output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

#ifndef _WIN32

background_program start_in_background(const std::vector<std::string>& arguments, int output)
{
    static int runs = 0;
    ++runs;
    background_program program = {0, scratch_path("bg-out" + std::to_string(runs)),
                                  scratch_path("bg-err" + std::to_string(runs))};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, program.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, program.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    program.id = spawn(arguments, actions);
    return program;
}

run_result finish_in_background(const background_program& program)
{
    run_result result = {};
    result.status = wait_for(static_cast<pid_t>(program.id));
    result.out = read_file(program.out_path);
    result.err = read_file(program.err_path);
    return result;
}

// The terminal's side is read until the program and all it started have
// closed theirs, when the read fails with EIO.
run_result run_on_terminal(const std::vector<std::string>& arguments)
{
    int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
        throw std::runtime_error("cannot make a terminal");
    std::string err_path = scratch_path("terminal-err" + std::to_string(terminal));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, ptsname(terminal), O_WRONLY | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = spawn(arguments, actions);
    run_result result = {};
    char piece[4096];
    for (;;) {
        ssize_t got = read(terminal, piece, sizeof piece);
        if (got > 0)
            result.out.append(piece, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(terminal);
    result.status = wait_for(child);
    result.err = read_file(err_path);
    return result;
}

#endif
