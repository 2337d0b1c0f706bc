#include "task.hpp"

#include "small_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

error_code last_errno()
{
    return static_cast<error_code>(errno);
}

// A file of the task's folder, by its name there, into path.
void task_file(const task_folder& task, const char* name, char (&path)[sizeof(task_folder::path) + 8])
{
    std::snprintf(path, sizeof path, "%s%s", task.path, name);
}

// The maps file at the path, when it shows an address space: the
// descriptor, or -1 where it shows none.
outcome<int> open_shown_maps(int folder, const char* path)
{
    int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {-1, last_errno()};
    if (shows_an_address_space(file))
        return {file, 0};
    close(file);
    return {-1, 0};
}

// The fields of a stat file from the third on: the state (field 3) and
// the numbers (fields 4 to 51), up to the last the text holds.
struct stat_fields {
    char state = '\0';
    std::uint64_t numbers[52] = {};
    int last = 2;
};

error_code read_stat(int folder, const char* path, stat_fields& stat)
{
    char text[2048];
    outcome<std::size_t> read = read_start(folder, path, text, sizeof text);
    if (read.failure != 0)
        return read.failure;
    // The command name in parentheses may hold anything, parentheses too.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr)
        return 0;
    for (++at; stat.last < 51;) {
        while (*at == ' ')
            ++at;
        if (*at == '\0' || *at == '\n')
            return 0;
        if (++stat.last == 3)
            stat.state = *at;
        else
            stat.numbers[stat.last] = std::strtoull(at, nullptr, 10);
        while (*at != ' ' && *at != '\0' && *at != '\n')
            ++at;
    }
    return 0;
}

}

bool gone(error_code code)
{
    return code == ENOENT || code == ESRCH;
}

bool shows_an_address_space(int file)
{
    char first = 0;
    ssize_t got = 0;
    do
        got = pread(file, &first, 1, 0);
    while (got < 0 && errno == EINTR);
    return got > 0;
}

// The state is the third field of the stat, the flags the ninth.
bool process_lives(int process_folder)
{
    constexpr unsigned long exiting = 0x4, kernel_thread = 0x200000;
    stat_fields stat;
    if (read_stat(process_folder, "stat", stat) != 0 || stat.last < 9 || stat.state == 'Z' || stat.state == 'X')
        return false;
    return (stat.numbers[9] & (exiting | kernel_thread)) == 0;
}

outcome<int> open_live_maps(int process_folder, task_folder& task, stall_watch* watch)
{
    outcome<int> own = open_shown_maps(process_folder, "maps");
    note_progress(watch);
    if (own.value >= 0) {
        task.path[0] = '\0';
        return own;
    }
    if (own.failure != 0 && !gone(own.failure))
        return own;

    int tasks = openat(process_folder, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return {-1, gone(last_errno()) ? ESRCH : last_errno()};
    DIR* list = fdopendir(tasks);
    if (list == nullptr) {
        error_code code = last_errno();
        close(tasks);
        return {-1, code};
    }
    outcome<int> found = {-1, ESRCH};
    while (found.value < 0) {
        errno = 0;
        const dirent* entry = readdir(list);
        if (entry == nullptr) {
            if (errno != 0)
                found.failure = last_errno();
            break;
        }
        if (entry->d_name[0] == '.')
            continue;
        task_folder thread = {};
        std::snprintf(thread.path, sizeof thread.path, "task/%s/", entry->d_name);
        char path[sizeof(task_folder::path) + 8];
        task_file(thread, "maps", path);
        outcome<int> opened = open_shown_maps(process_folder, path);
        note_progress(watch);
        if (opened.value >= 0) {
            found = opened;
            task = thread;
        } else if (opened.failure != 0 && !gone(opened.failure)) {
            found.failure = opened.failure;
        }
    }
    closedir(list);
    return found;
}

// From the switch to a new address space until the new program, its
// loader and the start of its stack are in place, the map shows little
// more than a stack, and the task's stat shows the end of its environment
// (field 51) as 0, its code (fields 26 and 27) at 0 too; a user that may
// not see them gets 1 for the code.
outcome<bool> finished_by_exec(int process_folder, const task_folder& task)
{
    char path[sizeof(task_folder::path) + 8];
    task_file(task, "stat", path);
    stat_fields stat;
    if (error_code code = read_stat(process_folder, path, stat); code != 0)
        return {false, code};
    if (stat.last < 51)
        return {true, 0};
    if (stat.numbers[51] != 0)
        return {true, 0};
    if (stat.numbers[26] == 1 && stat.numbers[27] == 1)
        return {false, EACCES};
    return {false, 0};
}

std::uint64_t address_space_size(int process_folder, const task_folder& task)
{
    char path[sizeof(task_folder::path) + 8];
    task_file(task, "status", path);
    char status[2048];
    if (read_start(process_folder, path, status, sizeof status).failure != 0)
        return 0;
    const char* field = std::strstr(status, "\nVmSize:");
    return field != nullptr ? std::strtoull(field + 8, nullptr, 10) * 1024 : 0;
}
