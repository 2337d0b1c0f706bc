// The platform over Linux: /proc, file descriptors, errno and the C
// library, with text as bytes. Only the files of this folder know that the
// platform is Linux, and nothing here is in Windows' terms.
//
// A target holds the process's /proc folder, its maps file and the bounds
// of user space, all taken when it is opened. A walk reads the map whole
// at its first step, then gives the mappings and the gaps between them in
// address order, each name as the bytes of the maps text.
//
// Nothing here throws: memory comes from the C library, whose failure is
// an error code like any other.

#include "platform.hpp"

#include "proc_maps.hpp"
#include "user_space.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

struct target {
    int folder;
    int maps_file;
    // The status of the task whose maps file is open, relative to the
    // folder: the process's own, or that of a thread that lives on.
    char task_stat[300];
    address_bounds bounds;
};

struct walk {
    target* process;
    bool loaded;
    map_walk at;
    process_maps maps;
    text_output output;
    // The maps text as it is read, then the map as it is written.
    char block[1 << 18];
};

namespace {

// How often the map is read again when the process starts another program
// while it is read.
constexpr int most_readings = 16;

// How often the tool waits for a program that exec is still loading, the
// wait doubling from a millisecond: a second in all.
constexpr int most_waits = 10;

ssize_t read_some(int file, char* into, std::size_t size)
{
    ssize_t got = 0;
    do
        got = read(file, into, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// The start of a small file of the kernel's, by a path relative to folder
// (or AT_FDCWD), terminated: as much as the buffer holds. -1, with errno
// set, when it cannot be read.
ssize_t read_start(int folder, const char* path, char* buffer, std::size_t size)
{
    int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    std::size_t filled = 0;
    ssize_t got = 1;
    while (filled + 1 < size && got > 0) {
        got = read_some(file, buffer + filled, size - 1 - filled);
        filled += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    int code = errno;
    close(file);
    buffer[filled] = '\0';
    errno = code;
    return got < 0 ? -1 : static_cast<ssize_t>(filled);
}

// The page size; 0, which the search for the end of user space refuses,
// where the system gives none.
std::uint64_t page_size()
{
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// The end of user space as the running kernel has it; 0, with errno set,
// when it could not be found or the kernel's answers disagree.
std::uint64_t user_space_end(std::uint64_t page)
{
    std::uint64_t end = 0;
    int code = find_user_space_end(page, end);
    errno = code;
    return code == 0 ? end : 0;
}

// From the lowest address a process may map, vm.mmap_min_addr, at least a
// page, to the last address of user space. false, with errno set, when
// either cannot be had.
bool read_bounds(address_bounds& bounds)
{
    char text[32];
    if (read_start(AT_FDCWD, "/proc/sys/vm/mmap_min_addr", text, sizeof text) < 0)
        return false;
    std::uint64_t page = page_size();
    std::uint64_t end = user_space_end(page);
    if (end == 0)
        return false;
    std::uint64_t lowest = std::strtoull(text, nullptr, 10);
    lowest = (lowest + page - 1) / page * page;
    bounds = {std::max(lowest, page), end - 1};
    return true;
}

// Only a process's own id names it: a thread's id has a /proc folder too,
// but the thread group it belongs to is another's. false, with errno set,
// when it names none or its status cannot be read.
bool names_a_process(int folder, process_id id)
{
    constexpr std::string_view field = "\nTgid:";
    char status[512];
    if (read_start(folder, "status", status, sizeof status) < 0) {
        if (errno == ENOENT)
            errno = ESRCH;
        return false;
    }
    const char* at = std::strstr(status, field.data());
    if (at == nullptr || std::strtoul(at + field.size(), nullptr, 10) != id) {
        errno = ESRCH;
        return false;
    }
    return true;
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

// Where a file could not be opened because the process or thread has gone.
bool gone(int code)
{
    return code == ENOENT || code == ESRCH;
}

// The maps file of the process's address space as it is now: its own, or,
// once its main thread has ended, that of a thread that lives on; the
// status of that task into task_stat. -1, with ESRCH, when it has none;
// with the code of an open that failed for another cause (no access, no
// descriptor left, no memory).
int open_live_maps(int folder, char (&task_stat)[300])
{
    int file = openat(folder, "maps", O_RDONLY | O_CLOEXEC);
    if (file >= 0 && shows_an_address_space(file)) {
        std::strcpy(task_stat, "stat");
        return file;
    }
    if (file >= 0)
        close(file);
    else if (!gone(errno))
        return -1;

    int tasks = openat(folder, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) {
        if (gone(errno))
            errno = ESRCH;
        return -1;
    }
    DIR* list = fdopendir(tasks);
    if (list == nullptr) {
        int code = errno;
        close(tasks);
        errno = code;
        return -1;
    }
    file = -1;
    int code = ESRCH;
    while (file < 0) {
        errno = 0;
        const dirent* entry = readdir(list);
        if (entry == nullptr) {
            if (errno != 0)
                code = errno;
            break;
        }
        if (entry->d_name[0] == '.')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "%s/maps", entry->d_name);
        file = openat(tasks, path, O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            if (!gone(errno))
                code = errno;
            continue;
        }
        if (!shows_an_address_space(file)) {
            close(file);
            file = -1;
            continue;
        }
        std::snprintf(task_stat, sizeof task_stat, "task/%s/stat", entry->d_name);
    }
    closedir(list);
    if (file < 0)
        errno = code;
    return file;
}

// Whether the task's address space is one that exec has finished: from
// the switch to a new address space until the new program, its loader and
// the start of its stack are in place, the map shows little more than a
// stack, and the task's stat shows the end of its environment (field 51)
// as 0, its code (fields 26 and 27) at 0 too. 1 when it is finished or the
// kernel does not say, 0 while exec builds it (or the task has no address
// space), -1 with errno when the stat cannot be read or its fields are
// hidden from this user.
int finished_by_exec(int folder, const char* task_stat)
{
    char text[2048];
    if (read_start(folder, task_stat, text, sizeof text) < 0)
        return -1;
    // The command name in parentheses may hold anything, parentheses too.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr)
        return 1;
    std::uint64_t fields[52] = {};
    int field = 2;
    for (++at; field < 51;) {
        while (*at == ' ')
            ++at;
        if (*at == '\0' || *at == '\n')
            return 1;
        fields[++field] = std::strtoull(at, nullptr, 10);
        while (*at != ' ' && *at != '\0' && *at != '\n')
            ++at;
    }
    if (fields[51] != 0)
        return 1;
    if (fields[26] == 1 && fields[27] == 1) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

// The maps text, read whole from the file's start, parsed as it comes.
// false, with errno set, when a read fails or memory runs out.
bool read_map(int file, walk& state)
{
    release_maps(state.maps);
    for (;;) {
        ssize_t got = read_some(file, state.block, sizeof state.block);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!add_maps_text(state.maps, std::string_view(state.block, static_cast<std::size_t>(got)))) {
            release_maps(state.maps);
            errno = ENOMEM;
            return false;
        }
    }
    if (!finish_maps(state.maps)) {
        release_maps(state.maps);
        errno = ENOMEM;
        return false;
    }
    return true;
}

// The map, read whole. The kernel ends the text early, and gives no error,
// when the address space goes away under the read (the process ends, or
// starts another program), so a read counts only when the file still
// shows the address space after it, and only when exec had finished that
// address space before it. When the file no longer shows it, the
// process's address space as it is now is read; while exec is still
// building that one, the tool waits for it. Both are bounded.
bool load_map(walk& state)
{
    target& process = *state.process;
    int readings = 0;
    int waits = 0;
    for (;;) {
        int finished = finished_by_exec(process.folder, process.task_stat);
        if (finished < 0 && !gone(errno))
            return false;
        if (finished == 0 && shows_an_address_space(process.maps_file)) {
            if (waits == most_waits) {
                errno = EAGAIN;
                return false;
            }
            timespec wait = {0, 1000000L << waits++};
            while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            }
            continue;
        }
        if (finished > 0) {
            if (!read_map(process.maps_file, state))
                return false;
            if (state.maps.mappings.size != 0 && shows_an_address_space(process.maps_file))
                return true;
        }
        if (++readings == most_readings) {
            errno = EAGAIN;
            return false;
        }
        close(process.maps_file);
        process.maps_file = open_live_maps(process.folder, process.task_stat);
        if (process.maps_file < 0)
            return false;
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

}

// A write to a pipe whose reader has gone ends the program quietly, as it
// ends every Unix tool, even where the parent left SIGPIPE ignored or
// blocked. A file that reaches the size limit fails its write with EFBIG,
// which is reported, instead of ending the program unheard.
//
// A copy made setuid or setgid, or given privileges of its own in another
// way, would show any process's map to whoever runs it: it refuses to run
// before it opens anything.
argument_vector take_arguments(int count, char** values)
{
    if (getuid() != geteuid() || getgid() != getegid() || getauxval(AT_SECURE) != 0) {
        errno = EPERM;
        return {nullptr, 0};
    }
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    return {values, count};
}

void release_arguments(argument_vector) {}

process_id current_process_id()
{
    return static_cast<process_id>(getpid());
}

// The program's own process is /proc/self, which is right in whatever pid
// namespace /proc was mounted; any other id is looked up there.
target* open_target(process_id id)
{
    if (id == 0 || id > 0x7FFFFFFF) {
        errno = ESRCH;
        return nullptr;
    }
    address_bounds bounds = {};
    if (!read_bounds(bounds))
        return nullptr;
    bool own = id == current_process_id();
    char path[32];
    std::snprintf(path, sizeof path, own ? "/proc/self" : "/proc/%u", id);
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT)
            errno = ESRCH;
        return nullptr;
    }
    if (!own && !names_a_process(folder, id)) {
        int code = errno;
        close(folder);
        errno = code;
        return nullptr;
    }
    // Opening the map is where the kernel checks that it may be read.
    int maps_file = openat(folder, "maps", O_RDONLY | O_CLOEXEC);
    auto* process = maps_file >= 0 ? static_cast<target*>(std::malloc(sizeof(target))) : nullptr;
    if (process == nullptr) {
        int code = maps_file < 0 ? (errno == ENOENT ? ESRCH : errno) : ENOMEM;
        if (maps_file >= 0)
            close(maps_file);
        close(folder);
        errno = code;
        return nullptr;
    }
    *process = {folder, maps_file, "stat", bounds};
    return process;
}

void close_target(target* process)
{
    if (process->maps_file >= 0)
        close(process->maps_file);
    close(process->folder);
    std::free(process);
}

address_bounds user_address_bounds(target* process)
{
    return process->bounds;
}

walk* start_walk(target* process, address_bounds bounds)
{
    auto* state = static_cast<walk*>(std::malloc(sizeof(walk)));
    if (state == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    state->process = process;
    state->loaded = false;
    state->at = {0, bounds.lower, bounds.upper};
    state->maps = {};
    take_hash_key(state->maps.key);
    state->output = open_text_output(standard_stream::output, state->block, sizeof state->block);
    return state;
}

text_output& walk_output(walk* state)
{
    return state->output;
}

// The map starts at the lowest address a process may map, or lower where
// the process has a mapping below it (mapped while the bound was lower,
// or by a process allowed to), and ends where user space ends.
bool next_region(walk* state, listed_region& found, error_code& failure)
{
    failure = 0;
    if (!state->loaded) {
        if (!load_map(*state)) {
            failure = static_cast<error_code>(errno);
            return false;
        }
        if (!within_user_space(state->maps, state->at.upper)) {
            failure = EFAULT;
            return false;
        }
        state->at = walk_from(state->maps, state->at.address, state->at.upper);
        state->loaded = true;
    }
    return next_map_region(state->maps, state->at, found.described, found.name);
}

void end_walk(walk* state)
{
    release_maps(state->maps);
    std::free(state);
}

error_code last_error()
{
    return static_cast<error_code>(errno);
}

// The C library's text for an errno value; none for a value it does not
// know.
const native_char* error_text(error_code code)
{
    return code <= 0x7FFFFFFF ? strerrordesc_np(static_cast<int>(code)) : nullptr;
}

void release_error_text(const native_char*) {}

// Unicode's White_Space above U+00FF.
bool is_wide_space(wchar_t c)
{
    constexpr std::uint32_t spaces[] = {0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                        0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (std::uint32_t space : spaces)
        if (static_cast<std::uint32_t>(c) == space)
            return true;
    return false;
}

std::string_view process_id_note()
{
    return "Note: Process ID can be retrieved with ps or pgrep (pgrep NAME)\n";
}

void end_process(int status)
{
    _exit(status);
}
