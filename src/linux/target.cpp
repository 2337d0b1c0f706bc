// The target and its walk over Linux's /proc: a target holds the
// process's /proc folder and its maps file, taken when it is opened. A
// walk finds the bounds of user space and reads the map whole when it
// starts, then gives the mappings and the gaps between them in address
// order, each name as the bytes of the maps text.
//
// Nothing here throws: memory comes from the C library, whose failure is
// an error code like any other, and each call's code is taken where the
// call is made.

#include "platform.hpp"

#include "available_memory.hpp"
#include "descriptor.hpp"
#include "map_reading.hpp"
#include "proc_maps.hpp"
#include "small_file.hpp"
#include "stall_watch.hpp"
#include "task.hpp"
#include "user_space.hpp"

#include <fcntl.h>
#include <sys/mman.h>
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
    process_id id;
    bool self;  // the program's own process
    int folder;
    // Of the reader, which reads the process's files (stall_watch.hpp):
    // its maps file while it is open, and the watch on its waits.
    int maps_file;
    task_folder task;  // whose maps file is open
    stall_watch* watch;
    text_output* stall_report;
};

struct walk {
    map_walk at;
    process_maps maps;
    reader handed_by;  // the reader that read the map, whose end is waited for at the walk's
    bool memory_asked;  // whether the system has been asked for its memory
    listed_region current;
    // The maps text as it is read.
    char block[1 << 18];
};

namespace {

error_code last_errno()
{
    return static_cast<error_code>(errno);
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

// However long the names a target gives, the map takes at most half the
// memory the system has for the tool, and is refused past it. The system
// is asked once the map has taken more than an ordinary map does.
void bound_memory(walk& state)
{
    constexpr std::size_t ordinary = 16 << 20;
    if (state.memory_asked || state.maps.budget.taken <= ordinary)
        return;
    state.memory_asked = true;
    number_field bound = memory_bound(available_memory());
    if (bound.found)
        state.maps.budget.bound = static_cast<std::size_t>(std::min<std::uint64_t>(bound.value, SIZE_MAX));
}

// The maps text, read whole from the file's start, parsed as it comes.
error_code read_map(target& process, walk& state)
{
    release_maps(state.maps);
    for (;;) {
        outcome<std::size_t> got = read_some(process.maps_file, state.block, sizeof state.block);
        if (got.failure != 0)
            return got.failure;
        note_progress(process.watch);
        if (got.value == 0)
            break;
        bound_memory(state);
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
// Between two programs of a process that starts one after another, each
// maps file may be opened on an address space that exec has just left,
// and none shows one for a moment: while the process lives, no file is
// open (-1) and it is looked for again.
error_code reopen_live_maps(target& process)
{
    if (process.maps_file >= 0)
        close(process.maps_file);
    outcome<int> opened = open_live_maps(process.folder, process.task, process.watch);
    process.maps_file = opened.value;
    if (opened.failure == ESRCH && process_lives(process.folder))
        return 0;
    return opened.failure;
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

// A look at the process: where exec has finished its address space, the
// map read whole and judged (map_reading.hpp). The kernel ends the text
// early, and gives no error, when the address space goes away under the
// read (the process ends, or starts another program), so a reading
// counts only when the file still shows the address space after it.
// Where exec still builds one, the maps file opened again on it, as what
// exec builds shows in a maps file opened now: the open one may hold an
// address space that this task has left, as a main thread's does once it
// has ended and a thread lives on.
outcome<map_look> look_at(target& process, walk& state, std::uint64_t upper, reading_history& history)
{
    if (process.maps_file < 0)
        return {{exec_state::gone, false, reading_verdict::cut}, 0};
    outcome<bool> finished = finished_by_exec(process.folder, process.task);
    note_progress(process.watch);
    if (finished.failure != 0)
        return {{exec_state::gone, false, reading_verdict::cut}, gone(finished.failure) ? 0 : finished.failure};
    if (!finished.value) {
        task_folder waited_for = process.task;
        if (error_code code = reopen_live_maps(process); code != 0)
            return {{}, code};
        bool moved = std::strcmp(waited_for.path, process.task.path) != 0;
        return {{exec_state::building, moved, reading_verdict::cut}, 0};
    }
    std::uint64_t before = address_space_size(process.folder, process.task);
    if (error_code code = read_map(process, state); code != 0)
        return {{}, code};
    bool shown = shows_an_address_space(process.maps_file);
    std::uint64_t after = address_space_size(process.folder, process.task);
    note_progress(process.watch);
    reading_verdict verdict = reading_verdict::cut;
    if (state.maps.mappings.size != 0 && shown)
        verdict = judge_reading({before, after, mapped_size(state.maps, upper)}, history);
    return {{exec_state::finished, false, verdict}, 0};
}

// The map, read whole from an address space that exec has finished, and
// looked at again until a reading is taken, or the bounds on readings and
// waits are reached (EAGAIN).
error_code load_map(target& process, walk& state, std::uint64_t upper)
{
    reading_history history = {};
    for (;;) {
        outcome<map_look> look = look_at(process, state, upper, history);
        if (look.failure != 0)
            return look.failure;
        switch (next_map_step(look.value, history)) {
        case map_step::take:
            return 0;
        case map_step::give_up:
            return EAGAIN;
        case map_step::wait: {
            timespec wait = exec_wait(history.waits - 1);
            while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            }
            note_progress(process.watch);
            break;
        }
        case map_step::reopen:
            if (error_code code = reopen_live_maps(process); code != 0)
                return code;
            break;
        case map_step::look_again:
            break;
        }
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

// The process's map opened, then the bounds of user space and the map
// read whole, then the walk's start. The map starts at the lowest address
// a process may map, or lower where the process has a mapping below it
// (mapped while the bound was lower, or by a process allowed to), and
// ends where user space ends.
error_code load_walk(target& process, walk& state)
{
    if (error_code code = process.self ? 0 : check_thread_group(process.folder, process.id); code != 0)
        return code;
    note_progress(process.watch);
    // Opening the map is where the kernel checks that it may be read.
    process.maps_file = openat(process.folder, "maps", O_RDONLY | O_CLOEXEC);
    if (process.maps_file < 0)
        return errno == ENOENT ? ESRCH : last_errno();
    note_progress(process.watch);
    outcome<address_bounds> bounds = read_bounds();
    if (bounds.failure != 0)
        return bounds.failure;
    if (error_code code = load_map(process, state, bounds.value.upper); code != 0)
        return code;
    if (!within_user_space(state.maps, bounds.value.upper))
        return EFAULT;
    state.at = walk_from(state.maps, bounds.value.lower, bounds.value.upper);
    return 0;
}

// What the reader hands the tool: the code the reading gave and, where
// it is 0, the walk's start and the three arrays that the walk reads, each
// its size and then its items.
struct handed_walk {
    error_code code;
    map_walk at;
    std::size_t mappings;
    std::size_t files;
    std::size_t names;
};

// ECHILD where the reader ended before it had handed everything.
error_code read_all(int file, void* bytes, std::size_t size)
{
    for (char* at = static_cast<char*>(bytes); size != 0;) {
        outcome<std::size_t> got = read_some(file, at, size);
        if (got.failure != 0)
            return got.failure;
        if (got.value == 0)
            return ECHILD;
        at += got.value;
        size -= got.value;
    }
    return 0;
}

// The bytes written a mebibyte at a time, each piece's whole pages given
// back to the system once written: the reader's copy of a map leaves as
// the tool's comes, so that the two together take little more than one.
error_code write_and_release(int file, const void* bytes, std::size_t size)
{
    constexpr std::size_t piece = 1 << 20;
    long page_size = sysconf(_SC_PAGESIZE);
    std::uintptr_t page = page_size > 0 ? static_cast<std::uintptr_t>(page_size) : 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes);
    for (std::size_t written = 0; written < size;) {
        std::size_t length = std::min(piece, size - written);
        if (error_code code = write_all(file, std::string_view(static_cast<const char*>(bytes) + written, length)); code != 0)
            return code;
        written += length;
        std::uintptr_t first = (start + page - 1) / page * page, end = (start + written) / page * page;
        if (end > first)
            (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
    return 0;
}

void hand_walk(int file, error_code code, const walk& state)
{
    const process_maps& maps = state.maps;
    // Written whole, padding and all: no byte of it left unset.
    handed_walk handed;
    std::memset(&handed, 0, sizeof handed);
    handed.code = code;
    if (code == 0) {
        handed.at = state.at;
        handed.mappings = maps.mappings.size;
        handed.files = maps.files.files.size;
        handed.names = maps.files.names.size;
    }
    if (write_all(file, std::string_view(reinterpret_cast<const char*>(&handed), sizeof handed)) != 0 || code != 0)
        return;
    if (write_and_release(file, maps.mappings.items, maps.mappings.size * sizeof(mapping)) == 0
        && write_and_release(file, maps.files.files.items, maps.files.files.size * sizeof(mapped_file)) == 0)
        (void)write_and_release(file, maps.files.names.items, maps.files.names.size);
}

template <typename T>
error_code take_array(int file, memory_budget& budget, block_array<T>& array, std::size_t size)
{
    if (error_code code = make_room(budget, array, size); code != 0)
        return code;
    array.size = size;
    return read_all(file, array.items, size * sizeof(T));
}

error_code take_walk(int file, walk& state)
{
    handed_walk handed = {};
    if (error_code code = read_all(file, &handed, sizeof handed); code != 0)
        return code;
    if (handed.code != 0)
        return handed.code;
    process_maps& maps = state.maps;
    memory_budget unbounded = {};
    if (error_code code = take_array(file, unbounded, maps.mappings, handed.mappings); code != 0)
        return code;
    if (error_code code = take_array(file, unbounded, maps.files.files, handed.files); code != 0)
        return code;
    if (error_code code = take_array(file, unbounded, maps.files.names, handed.names); code != 0)
        return code;
    state.at = handed.at;
    return 0;
}

// The process's map read by the reader, whose every file of the process
// may wait on it, and closed before the reader ends; the tool takes what
// the reader read. Once the map is read, what is left is the program's
// own work and the output, whose reader may take its time, unwatched.
error_code read_watched(target& process, walk& state)
{
    outcome<reader> side = start_reader(process.stall_report, stall_seconds);
    if (side.failure != 0)
        return side.failure;
    if (side.value.side == reader_side::tool) {
        state.handed_by = side.value;
        error_code code = take_walk(side.value.file, state);
        if (code != 0) {
            wait_for_reader(state.handed_by);
            state.handed_by.side = reader_side::none;
        }
        return code;
    }
    process.watch = side.value.watch;
    error_code code = load_walk(process, state);
    if (process.maps_file >= 0)
        close(process.maps_file);
    process.maps_file = -1;
    process.watch = nullptr;
    if (side.value.side == reader_side::reader) {
        hand_walk(side.value.file, code, state);
        // The reader's copies, given back before it ends.
        end_walk(&state);
        close_target(&process);
        end_reader(side.value);
    }
    return code;
}

}

// The program's own process is /proc/self, and its id the one /proc
// gives it, which is right in whatever pid namespace /proc was mounted;
// any other id is looked up there. Its folder is opened here, which waits
// on nothing of the process's; its files are read by the walk's reader.
outcome<target*> open_target(process_id id, text_output* stall_report)
{
    if (id == 0 || id > 0x7FFFFFFF)
        return {nullptr, ESRCH};
    auto* process = static_cast<target*>(std::malloc(sizeof(target)));
    if (process == nullptr)
        return {nullptr, ENOMEM};
    *process = {id, id == current_process_id(), -1, -1, {}, nullptr, stall_report};
    char path[32];
    std::snprintf(path, sizeof path, process->self ? "/proc/self" : "/proc/%u", id);
    process->folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (process->folder < 0) {
        error_code code = last_errno();
        std::free(process);
        return {nullptr, code == ENOENT && proc_is_mounted() ? ESRCH : code};
    }
    return {process, 0};
}

bool target_is_self(const target* process)
{
    return process->self;
}

void close_target(target* process)
{
    close(process->folder);
    std::free(process);
}

// On Linux the map is read whole before its first line is written, and
// nothing waits on the target while the output is written.
outcome<walk*> start_walk(target* process, text_output*)
{
    auto* state = static_cast<walk*>(std::malloc(sizeof(walk)));
    if (state == nullptr)
        return {nullptr, ENOMEM};
    state->maps = {};
    state->handed_by = {reader_side::none, nullptr, -1, -1};
    state->memory_asked = false;
    state->current = {};
    take_hash_key(state->maps.files.key);
    if (error_code code = read_watched(*process, *state); code != 0) {
        end_walk(state);
        return {nullptr, code};
    }
    return {state, 0};
}

outcome<const listed_region*> next_region(walk* state)
{
    listed_region& current = state->current;
    if (!next_map_region(state->maps, state->at, current.described, current.name))
        return {nullptr, 0};
    return {&current, 0};
}

// The reader gives back its memory while the map is written; its end is
// waited for here.
void end_walk(walk* state)
{
    if (state->handed_by.side == reader_side::tool)
        wait_for_reader(state->handed_by);
    release_maps(state->maps);
    std::free(state);
}
