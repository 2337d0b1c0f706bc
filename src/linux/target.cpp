// The target and its walk over Linux's /proc: a target holds the
// process's /proc folder, its maps file and the bounds of user space, all
// taken when it is opened. A walk reads the map whole at its first step,
// then gives the mappings and the gaps between them in address order, each
// name as the bytes of the maps text.
//
// Nothing here throws: memory comes from the C library, whose failure is
// an error code like any other, and each call's code is taken where the
// call is made.

#include "platform.hpp"

#include "available_memory.hpp"
#include "map_reading.hpp"
#include "proc_maps.hpp"
#include "small_file.hpp"
#include "stall_watch.hpp"
#include "user_space.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

// The lowest address of user space that the map starts at, and its last.
struct address_bounds {
    std::uint64_t lower;
    std::uint64_t upper;
};

struct target {
    bool self;  // the program's own process
    int folder;
    int maps_file;
    // The status of the task whose maps file is open, relative to the
    // folder: the process's own, or that of a thread that lives on.
    char task_stat[300];
    address_bounds bounds;
    // Watches the waits on the process until its map has been read.
    stall_watch* watch;
};

struct walk {
    target* process;
    bool loaded;
    map_walk at;
    process_maps maps;
    listed_region current;
    // The maps text as it is read.
    char block[1 << 18];
};

namespace {

// How often the map is read again when the process starts another program
// while it is read, or changes on every reading of it (map_reading.hpp
// takes the sixteenth of those).
constexpr int most_readings = 16;

// How often the tool waits for a program that exec is still loading, the
// wait doubling from a millisecond: some eight seconds in all. Exec ends
// the old address space before it loads the new program, which for a
// process of 60,000 regions took some 50 ms here, and many times that
// on a slower machine or a larger process.
constexpr int most_waits = 13;

error_code last_errno()
{
    return static_cast<error_code>(errno);
}

// Where a file could not be opened because the process or thread has gone.
bool gone(error_code code)
{
    return code == ENOENT || code == ESRCH;
}

// From the lowest address a process may map, vm.mmap_min_addr, at least a
// page, to the last address of user space.
outcome<address_bounds> read_bounds()
{
    char text[32];
    outcome<std::size_t> read = read_start(AT_FDCWD, "/proc/sys/vm/mmap_min_addr", text, sizeof text);
    if (read.failure != 0)
        return {{}, read.failure};
    long size = sysconf(_SC_PAGESIZE);
    std::uint64_t page = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    outcome<std::uint64_t> end = find_user_space_end(page);
    if (end.failure != 0)
        return {{}, end.failure};
    std::uint64_t lowest = std::strtoull(text, nullptr, 10);
    lowest = (lowest + page - 1) / page * page;
    return {{std::max(lowest, page), end.value - 1}, 0};
}

// Only a process's own id names it: a thread's id has a /proc folder too,
// but the thread group it belongs to is another's. ESRCH when it names
// none.
error_code names_a_process(int folder, process_id id)
{
    constexpr std::string_view field = "\nTgid:";
    char status[512];
    outcome<std::size_t> read = read_start(folder, "status", status, sizeof status);
    if (read.failure != 0)
        return read.failure == ENOENT ? ESRCH : read.failure;
    const char* at = std::strstr(status, field.data());
    if (at == nullptr || std::strtoul(at + field.size(), nullptr, 10) != id)
        return ESRCH;
    return 0;
}

// Whether the open maps file still shows an address space: read from its
// start, it gives nothing once the one it was opened on has gone.
bool shows_an_address_space(int file)
{
    char first = 0;
    ssize_t got = 0;
    do
        got = pread(file, &first, 1, 0);
    while (got < 0 && errno == EINTR);
    return got > 0;
}

// The maps file of a task in the folder, by its path there, when it shows
// an address space: the descriptor, or -1 where it shows none.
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

// The maps file of the process's address space as it is now: its own, or,
// once its main thread has ended, that of a thread that lives on; the
// status of that task into task_stat. ESRCH when it has none; the code of
// an open that failed for another cause (no access, no descriptor left, no
// memory).
outcome<int> open_live_maps(int folder, char (&task_stat)[300], stall_watch* watch)
{
    outcome<int> own = open_shown_maps(folder, "maps");
    note_progress(watch);
    if (own.value >= 0) {
        std::strcpy(task_stat, "stat");
        return own;
    }
    if (own.failure != 0 && !gone(own.failure))
        return own;

    int tasks = openat(folder, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        char path[300];
        std::snprintf(path, sizeof path, "%s/maps", entry->d_name);
        outcome<int> task = open_shown_maps(tasks, path);
        note_progress(watch);
        if (task.value >= 0) {
            found = task;
            std::snprintf(task_stat, sizeof task_stat, "task/%s/stat", entry->d_name);
        } else if (task.failure != 0 && !gone(task.failure)) {
            found.failure = task.failure;
        }
    }
    closedir(list);
    return found;
}

// Whether the task's address space is one that exec has finished: from
// the switch to a new address space until the new program, its loader and
// the start of its stack are in place, the map shows little more than a
// stack, and the task's stat shows the end of its environment (field 51)
// as 0, its code (fields 26 and 27) at 0 too. true when it is finished or
// the kernel does not say, false while exec builds it (or the task has no
// address space); EACCES where the stat hides those fields from this user.
outcome<bool> finished_by_exec(int folder, const char* task_stat)
{
    char text[2048];
    outcome<std::size_t> read = read_start(folder, task_stat, text, sizeof text);
    if (read.failure != 0)
        return {false, read.failure};
    // The command name in parentheses may hold anything, parentheses too.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr)
        return {true, 0};
    std::uint64_t fields[52] = {};
    int field = 2;
    for (++at; field < 51;) {
        while (*at == ' ')
            ++at;
        if (*at == '\0' || *at == '\n')
            return {true, 0};
        fields[++field] = std::strtoull(at, nullptr, 10);
        while (*at != ' ' && *at != '\0' && *at != '\n')
            ++at;
    }
    if (fields[51] != 0)
        return {true, 0};
    if (fields[26] == 1 && fields[27] == 1)
        return {false, EACCES};
    return {false, 0};
}

// However long the names a target gives, the map takes at most half the
// memory the system has for the tool, and is refused past it. The system
// is asked once the map has taken more than an ordinary map does.
void bound_memory(process_maps& maps)
{
    constexpr std::size_t ordinary = 16 << 20;
    if (maps.budget.bound != 0 || maps.budget.taken <= ordinary)
        return;
    std::uint64_t available = available_memory();
    maps.budget.bound = available == 0 ? SIZE_MAX : static_cast<std::size_t>(std::min<std::uint64_t>(available / 2, SIZE_MAX));
}

// The maps text, read whole from the file's start, parsed as it comes.
error_code read_map(int file, walk& state)
{
    release_maps(state.maps);
    for (;;) {
        outcome<std::size_t> got = read_some(file, state.block, sizeof state.block);
        if (got.failure != 0)
            return got.failure;
        note_progress(state.process->watch);
        if (got.value == 0)
            break;
        bound_memory(state.maps);
        if (error_code code = add_maps_text(state.maps, std::string_view(state.block, got.value)); code != 0) {
            release_maps(state.maps);
            return code;
        }
    }
    if (error_code code = finish_maps(state.maps); code != 0) {
        release_maps(state.maps);
        return code;
    }
    return 0;
}

// The target's maps file opened again on the address space it has now.
error_code reopen_live_maps(target& process)
{
    close(process.maps_file);
    outcome<int> opened = open_live_maps(process.folder, process.task_stat, process.watch);
    process.maps_file = opened.value;
    return opened.failure;
}

// The size of the address space of the task whose maps file is open, in
// bytes, as its status gives it (VmSize); 0 where it does not say.
std::uint64_t address_space_size(const target& process)
{
    char path[sizeof process.task_stat + 2];
    std::snprintf(path, sizeof path, "%sus", process.task_stat);
    char status[2048];
    if (read_start(process.folder, path, status, sizeof status).failure != 0)
        return 0;
    const char* field = std::strstr(status, "\nVmSize:");
    return field != nullptr ? std::strtoull(field + 8, nullptr, 10) * 1024 : 0;
}

// The bytes the map's mappings span in user space, upper its last
// address: the kernel's own page above it ([vsyscall]) is no part of the
// process's address space.
std::uint64_t mapped_size(const process_maps& maps, std::uint64_t upper)
{
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < maps.mappings.size; ++i)
        if (maps.mappings.items[i].end - 1 <= upper)
            size += maps.mappings.items[i].end - maps.mappings.items[i].start;
    return size;
}

// The map, read whole. The kernel ends the text early, and gives no error,
// when the address space goes away under the read (the process ends, or
// starts another program), so a read counts only when the file still
// shows the address space after it, and only when exec had finished that
// address space before it. The kernel makes the text a piece at a time,
// and the process runs between the pieces: a read counts only when its
// mappings add up to the size of the address space, the same before and
// after it (map_reading.hpp). When the file no longer shows it, the
// process's address space as it is now is read; while exec is still
// building that one, the tool waits for it. Both are bounded.
error_code load_map(walk& state)
{
    target& process = *state.process;
    int readings = 0;
    int waits = 0;
    reading_history judged = {};
    for (;;) {
        outcome<bool> finished = finished_by_exec(process.folder, process.task_stat);
        note_progress(process.watch);
        if (finished.failure != 0 && !gone(finished.failure))
            return finished.failure;
        if (finished.failure == 0 && !finished.value) {
            // What exec builds shows in a maps file opened now. The open
            // one may hold an address space that this task has left, as
            // a main thread's does once it has ended and a thread lives
            // on: then the task that has it now is the one to wait for.
            char waited_for[sizeof process.task_stat];
            std::strcpy(waited_for, process.task_stat);
            if (error_code code = reopen_live_maps(process); code != 0)
                return code;
            if (std::strcmp(waited_for, process.task_stat) != 0) {
                if (++readings == most_readings)
                    return EAGAIN;
                continue;
            }
            if (waits == most_waits)
                return EAGAIN;
            timespec wait = exec_wait(waits++);
            while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            }
            note_progress(process.watch);
            continue;
        }
        if (finished.failure == 0 && finished.value) {
            std::uint64_t before = address_space_size(process);
            if (error_code code = read_map(process.maps_file, state); code != 0)
                return code;
            bool shown = shows_an_address_space(process.maps_file);
            std::uint64_t after = address_space_size(process);
            note_progress(process.watch);
            if (state.maps.mappings.size != 0 && shown
                && judge_reading({before, after, mapped_size(state.maps, state.at.upper)}, judged)
                    == reading_verdict::take)
                return 0;
        }
        if (++readings == most_readings)
            return EAGAIN;
        if (error_code code = reopen_live_maps(process); code != 0)
            return code;
    }
}

// A key for the hash of the files' names that the target cannot know:
// the kernel's random bytes, or where it gives none, what differs from
// run to run.
void take_hash_key(std::uint64_t (&key)[2])
{
    if (getrandom(key, sizeof key, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof key))
        return;
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    key[0] = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(&now);
    key[1] = static_cast<std::uint64_t>(now.tv_sec) ^ static_cast<std::uint64_t>(getpid()) << 32;
}

// A mapping that reaches past the end of user space, other than the
// kernel's own above it ([vsyscall]), says that the end is wrong.
bool within_user_space(const process_maps& maps, std::uint64_t upper)
{
    for (std::size_t i = maps.mappings.size; i-- > 0;) {
        const mapping& entry = maps.mappings.items[i];
        if (entry.end - 1 <= upper)
            return true;
        if (entry.kind != mapping_kind::pseudo || entry.start <= upper)
            return false;
    }
    return true;
}

// The process's folder and its map into the target, each open noted as
// progress: 0, or the code of the open that failed.
error_code open_folder_and_map(target& process, process_id id)
{
    char path[32];
    std::snprintf(path, sizeof path, process.self ? "/proc/self" : "/proc/%u", id);
    process.folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (process.folder < 0)
        return errno == ENOENT ? ESRCH : last_errno();
    note_progress(process.watch);
    if (error_code code = process.self ? 0 : names_a_process(process.folder, id); code != 0)
        return code;
    note_progress(process.watch);
    // Opening the map is where the kernel checks that it may be read.
    process.maps_file = openat(process.folder, "maps", O_RDONLY | O_CLOEXEC);
    if (process.maps_file < 0)
        return errno == ENOENT ? ESRCH : last_errno();
    note_progress(process.watch);
    return 0;
}

}

// The program's own process is /proc/self, and its id the one /proc
// gives it, which is right in whatever pid namespace /proc was mounted;
// any other id is looked up there. The watch starts before the first file
// of the process is opened: its open may wait on an exec.
outcome<target*> open_target(process_id id, text_output* stall_report)
{
    if (id == 0 || id > 0x7FFFFFFF)
        return {nullptr, ESRCH};
    outcome<address_bounds> bounds = read_bounds();
    if (bounds.failure != 0)
        return {nullptr, bounds.failure};
    auto* process = static_cast<target*>(std::malloc(sizeof(target)));
    if (process == nullptr)
        return {nullptr, ENOMEM};
    outcome<stall_watch*> watch = start_stall_watch(stall_report, stall_seconds);
    if (watch.failure != 0) {
        std::free(process);
        return {nullptr, watch.failure};
    }
    *process = {id == current_process_id(), -1, -1, "stat", bounds.value, watch.value};
    if (error_code code = open_folder_and_map(*process, id); code != 0) {
        close_target(process);
        return {nullptr, code};
    }
    return {process, 0};
}

bool target_is_self(const target* process)
{
    return process->self;
}

// The watch ends with the target, where the walk has not ended it.
void close_target(target* process)
{
    if (process->watch != nullptr)
        stop_stall_watch(process->watch);
    if (process->maps_file >= 0)
        close(process->maps_file);
    if (process->folder >= 0)
        close(process->folder);
    std::free(process);
}

outcome<walk*> start_walk(target* process)
{
    auto* state = static_cast<walk*>(std::malloc(sizeof(walk)));
    if (state == nullptr)
        return {nullptr, ENOMEM};
    state->process = process;
    state->loaded = false;
    state->at = {0, process->bounds.lower, process->bounds.upper};
    state->maps = {};
    state->current = {};
    take_hash_key(state->maps.files.key);
    return {state, 0};
}

// The map starts at the lowest address a process may map, or lower where
// the process has a mapping below it (mapped while the bound was lower,
// or by a process allowed to), and ends where user space ends.
outcome<const listed_region*> next_region(walk* state)
{
    if (!state->loaded) {
        if (error_code code = load_map(*state); code != 0)
            return {nullptr, code};
        // The map is read: what is left is the program's own work, and
        // the output, whose reader may take its time.
        stop_stall_watch(state->process->watch);
        state->process->watch = nullptr;
        if (!within_user_space(state->maps, state->at.upper))
            return {nullptr, EFAULT};
        state->at = walk_from(state->maps, state->at.address, state->at.upper);
        state->loaded = true;
    }
    listed_region& current = state->current;
    if (!next_map_region(state->maps, state->at, current.described, current.name))
        return {nullptr, 0};
    return {&current, 0};
}

void end_walk(walk* state)
{
    release_maps(state->maps);
    std::free(state);
}
