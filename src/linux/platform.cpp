// The platform over Linux: /proc, file descriptors, errno and the C
// library. Only this file and proc_maps.cpp know that the platform is
// Linux, and nothing here is in Windows' terms.
//
// A target holds the process's /proc folder and its maps file, opened
// once. The map is read whole at the first region query, and every later
// query and name is answered from it.

#include "platform.hpp"

#include "proc_maps.hpp"
#include "user_space.hpp"
#include "utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

struct target {
    int folder;
    int maps_file;
    bool loaded;
    std::uint64_t page;
    std::uint64_t limit;  // the end of user space
    std::size_t hint;     // where the last lookup in the map ended
    process_maps maps;
};

namespace {

// The page size; 0, which the search for the end of user space refuses,
// where the system gives none.
std::uint64_t page_size()
{
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

ssize_t read_some(int file, char* into, std::size_t size)
{
    ssize_t got = 0;
    do
        got = read(file, into, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// The start of a small file of the kernel's, by a path relative to folder
// (or AT_FDCWD): as much as fits, which is all of it for the files read
// here.
bool read_start(int folder, const char* path, std::string& text, std::size_t most)
{
    int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    text.resize(most);
    std::size_t filled = 0;
    ssize_t got = 1;
    while (filled < most && got > 0) {
        got = read_some(file, text.data() + filled, most - filled);
        filled += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    int code = errno;
    close(file);
    text.resize(filled);
    errno = code;
    return got >= 0;
}

// The end of user space as the running kernel has it; 0, with errno set,
// when it could not be found.
std::uint64_t user_space_end(std::uint64_t page)
{
    std::uint64_t end = 0;
    int code = find_user_space_end(page, end);
    errno = code;
    return code == 0 ? end : 0;
}

std::uint64_t lowest_mappable_address(std::uint64_t page)
{
    std::uint64_t lowest = 0;
    std::string text;
    if (read_start(AT_FDCWD, "/proc/sys/vm/mmap_min_addr", text, 64))
        lowest = std::strtoull(text.c_str(), nullptr, 10);
    lowest = (lowest + page - 1) / page * page;
    return lowest < page ? page : lowest;
}

// Only a process's own id names it: a thread's id has a /proc folder too,
// but the thread group it belongs to is another's.
bool names_a_process(int folder, process_id id)
{
    constexpr std::string_view field = "\nTgid:";
    std::string status;
    if (!read_start(folder, "status", status, 1 << 12))
        return false;
    std::size_t at = status.find(field);
    if (at == std::string::npos)
        return false;
    return std::strtoul(status.c_str() + at + field.size(), nullptr, 10) == id;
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

// The maps file of the process's address space as it is now: its own, or,
// once its main thread has ended, that of a thread that lives on. -1, with
// ESRCH, when it has none; with the open's code when it may not be read.
int open_live_maps(int folder)
{
    int file = openat(folder, "maps", O_RDONLY | O_CLOEXEC);
    if (file >= 0 && shows_an_address_space(file))
        return file;
    if (file >= 0)
        close(file);
    else if (errno != ENOENT && errno != ESRCH)
        return -1;

    int tasks = openat(folder, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = tasks >= 0 ? fdopendir(tasks) : nullptr;
    if (list == nullptr && tasks >= 0)
        close(tasks);
    file = -1;
    int code = ESRCH;
    while (list != nullptr && file < 0) {
        const dirent* entry = readdir(list);
        if (entry == nullptr)
            break;
        if (entry->d_name[0] == '.')
            continue;
        std::string path = std::string(entry->d_name) + "/maps";
        file = openat(tasks, path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            if (errno == EACCES || errno == EPERM)
                code = errno;
            continue;
        }
        if (!shows_an_address_space(file)) {
            close(file);
            file = -1;
        }
    }
    if (list != nullptr)
        closedir(list);
    if (file < 0)
        errno = code;
    return file;
}

// The map, read whole. The kernel ends the text early, and gives no error,
// when the address space goes away under the read (the process ends, or
// starts another program), so a read counts only when the file still
// shows the address space after it. When it does not, the process's
// address space as it is now is read, once.
bool load_map(target& process)
{
    for (int reading = 0; reading < 2; ++reading) {
        process.maps = process_maps();
        char piece[1 << 17];
        for (;;) {
            ssize_t got = read_some(process.maps_file, piece, sizeof piece);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            add_maps_text(process.maps, std::string_view(piece, static_cast<std::size_t>(got)));
        }
        finish_maps(process.maps);
        if (!process.maps.mappings.empty() && shows_an_address_space(process.maps_file)) {
            process.loaded = true;
            process.hint = 0;
            return true;
        }
        close(process.maps_file);
        process.maps_file = open_live_maps(process.folder);
        if (process.maps_file < 0)
            return false;
    }
    errno = ESRCH;
    return false;
}

// Wide text decoded from bytes without loss, into a block of its own.
wchar_t* decode(std::string_view bytes)
{
    auto* text = static_cast<wchar_t*>(std::malloc((bytes.size() + 1) * sizeof(wchar_t)));
    if (text == nullptr)
        return nullptr;
    std::size_t length = 0;
    for (std::size_t index = 0; index < bytes.size();)
        text[length++] = utf8_decode_next(bytes, index);
    text[length] = L'\0';
    return text;
}

}

// A write to a pipe whose reader has gone ends the program quietly, as it
// ends every Unix tool, even where the parent left SIGPIPE ignored or
// blocked.
argument_vector take_arguments(int count, char** values)
{
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    std::size_t characters = 0;
    for (int i = 0; i < count; ++i)
        characters += std::strlen(values[i]) + 1;
    std::size_t pointers = (static_cast<std::size_t>(count) + 1) * sizeof(wchar_t*);
    auto* block = static_cast<char*>(std::malloc(pointers + characters * sizeof(wchar_t)));
    if (block == nullptr)
        return {nullptr, 0};
    auto** vector = reinterpret_cast<wchar_t**>(block);
    auto* text = reinterpret_cast<wchar_t*>(block + pointers);
    for (int i = 0; i < count; ++i) {
        vector[i] = text;
        std::string_view bytes(values[i]);
        for (std::size_t index = 0; index < bytes.size();)
            *text++ = utf8_decode_next(bytes, index);
        *text++ = L'\0';
    }
    vector[count] = nullptr;
    return {vector, count};
}

void release_arguments(argument_vector arguments)
{
    std::free(arguments.values);
}

process_id current_process_id()
{
    return static_cast<process_id>(getpid());
}

target* open_target(process_id id)
{
    if (id == 0 || id > 0x7FFFFFFF) {
        errno = ESRCH;
        return nullptr;
    }
    std::string path = "/proc/" + std::to_string(id);
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT)
            errno = ESRCH;
        return nullptr;
    }
    if (!names_a_process(folder, id)) {
        close(folder);
        errno = ESRCH;
        return nullptr;
    }
    // Opening the map is where the kernel checks that it may be read.
    int maps_file = openat(folder, "maps", O_RDONLY | O_CLOEXEC);
    if (maps_file < 0) {
        int code = errno == ENOENT ? ESRCH : errno;
        close(folder);
        errno = code;
        return nullptr;
    }
    std::uint64_t page = page_size();
    std::uint64_t end = user_space_end(page);
    if (end == 0) {
        int code = errno;
        close(maps_file);
        close(folder);
        errno = code;
        return nullptr;
    }
    return new target{folder, maps_file, false, page, end, 0, {}};
}

void close_target(target* process)
{
    if (process->maps_file >= 0)
        close(process->maps_file);
    close(process->folder);
    delete process;
}

// The end of user space was read when the target was opened.
address_bounds user_address_bounds(target* process)
{
    return {lowest_mappable_address(process->page), process->limit - 1};
}

// Each mapping is a region and so is each gap between them, as free memory
// with no access. Nothing at or past the end of user space is a region.
bool query_region(target* process, std::uint64_t address, region& found)
{
    if (address >= process->limit) {
        errno = EINVAL;
        return false;
    }
    if (!process->loaded && !load_map(*process))
        return false;

    std::uint64_t base = address & ~(process->page - 1);
    const mapping* holder = mapping_after(process->maps, address, process->hint);
    if (holder != nullptr && holder->start >= process->limit)
        holder = nullptr;
    if (holder != nullptr && holder->start <= address) {
        region_attributes attributes = attributes_of(process->maps, *holder);
        found = {base, holder->end - base, attributes.state, attributes.type, attributes.protect};
    } else {
        std::uint64_t end = holder != nullptr ? holder->start : process->limit;
        found = {base, end - base, memory::state_free, 0, memory::page_noaccess};
    }
    return true;
}

// The name of a file mapping as the kernel shows it, decoded without
// loss; none for anything else.
std::size_t mapped_file_name(target* process, std::uint64_t address, wchar_t* buffer, std::size_t capacity)
{
    if (!process->loaded)
        return 0;
    const mapping* holder = mapping_after(process->maps, address, process->hint);
    if (holder == nullptr || holder->start > address)
        return 0;
    std::string_view name = name_of(process->maps, *holder);
    std::size_t length = 0;
    // Most paths are ASCII: those are widened in one loop that vectorizes,
    // and the others decoded again.
    unsigned outside = 0;
    if (name.size() <= capacity) {
        for (; length < name.size(); ++length) {
            auto byte = static_cast<unsigned char>(name[length]);
            outside |= byte;
            buffer[length] = static_cast<wchar_t>(byte);
        }
    }
    if (name.size() > capacity || outside >= 0x80) {
        length = 0;
        for (std::size_t index = 0; index < name.size() && length < capacity;)
            buffer[length++] = utf8_decode_next(name, index);
    }
    if (length < capacity)
        buffer[length] = L'\0';
    return length;
}

// The longest name of the target's map: the kernel's paths have no limit
// of their own (a path deeper than PATH_MAX shows whole), and each byte
// decodes to one character at most.
std::size_t longest_file_name(target* process)
{
    return process->maps.longest_name;
}

wchar_t* allocate_name_buffer(std::size_t characters)
{
    auto* buffer = static_cast<wchar_t*>(std::calloc(characters, sizeof(wchar_t)));
    if (buffer == nullptr)
        errno = ENOMEM;
    return buffer;
}

void release_name_buffer(wchar_t* buffer)
{
    std::free(buffer);
}

error_code last_error()
{
    return static_cast<error_code>(errno);
}

// The C library's text for an errno value; none for a value it does not
// know.
wchar_t* error_text(error_code code)
{
    const char* text = code <= 0x7FFFFFFF ? strerrordesc_np(static_cast<int>(code)) : nullptr;
    return text != nullptr ? decode(text) : nullptr;
}

void release_error_text(wchar_t* text)
{
    std::free(text);
}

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

bool is_console(standard_stream)
{
    return false;
}

error_code write_console(standard_stream, std::wstring_view)
{
    return ENOTTY;
}

error_code write_bytes(standard_stream stream, std::string_view bytes)
{
    int descriptor = stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
    while (!bytes.empty()) {
        ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return static_cast<error_code>(errno);
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string_view line_end_bytes()
{
    return "\n";
}

void end_process(int status)
{
    _exit(status);
}
