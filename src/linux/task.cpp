#include "task.hpp"

#include "small_file.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

// A number of a status file, by the file's path in the process's folder.
outcome<number_field> status_number(int process_folder, const char* path, std::string_view name)
{
    number_field field = {false, 0};
    field_scan scan = {&name, &field, 1, {}, 0};
    error_code code = scan_file(process_folder, path, scan);
    return {field, code};
}

}

bool proc_is_mounted()
{
    struct statfs system = {};
    return statfs("/proc", &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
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
    stat_scan stat = {};
    if (scan_file(process_folder, "stat", stat) != 0 || stat.last < 9 || stat.state == 'Z' || stat.state == 'X')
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
    stat_scan stat = {};
    if (error_code code = scan_file(process_folder, path, stat); code != 0)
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
    outcome<number_field> kib = status_number(process_folder, path, "VmSize:");
    return kib.failure == 0 && kib.value.found ? kib.value.value * 1024 : 0;
}

// Only a process's own id names it: a thread's id has a /proc folder too,
// but the thread group it belongs to is another's.
error_code check_thread_group(int process_folder, process_id id)
{
    outcome<number_field> group = status_number(process_folder, "status", "Tgid:");
    if (group.failure != 0)
        return gone(group.failure) ? ESRCH : group.failure;
    return group.value.found && group.value.value == id ? 0 : ESRCH;
}
