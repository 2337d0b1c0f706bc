// The Windows calls of windows_api.hpp, over /proc and the C library. Only
// this file and proc_maps.cpp know that the platform is Linux.
//
// A process handle holds the target's /proc folder and its maps file,
// opened once; the map is read in full at the first region query of a
// walk and every later query of that walk is answered from it.

#include "windows_api.hpp"

#include "proc_maps.hpp"
#include "utf8.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct linux_process {
    int folder;
    int maps_file;
    std::uint64_t page;
    std::uint64_t limit;  // the end of user space
    bool loaded;
    std::uint64_t last_query;
    std::size_t hint;  // where the last lookup in the map ended
    process_maps maps;
};

// Windows has no SIGPIPE: a write to a closed pipe fails and says so, and
// the program reports it. Linux would end the process silently instead.
[[gnu::constructor]] void ignore_broken_pipes()
{
    signal(SIGPIPE, SIG_IGN);
}

BOOL fail(int code)
{
    errno = code;
    return FALSE;
}

std::uint64_t page_size()
{
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

// Hands each piece that read() gives to take, until the end of the file.
template <typename Take>
bool read_pieces(int file, Take take)
{
    char piece[1 << 17];
    for (;;) {
        ssize_t got = read(file, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        take(std::string_view(piece, static_cast<std::size_t>(got)));
    }
}

// A whole file, by a path relative to folder (or AT_FDCWD).
bool read_file(int folder, const char* path, std::string& text)
{
    int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    bool read = read_pieces(file, [&text](std::string_view piece) { text += piece; });
    int code = errno;
    close(file);
    errno = code;
    return read;
}

// The map of one walk, read once and in full.
bool load_maps(linux_process& process)
{
    process.maps = process_maps();
    process.loaded = false;
    process.hint = 0;
    if (lseek(process.maps_file, 0, SEEK_SET) < 0
        || !read_pieces(process.maps_file, [&process](std::string_view piece) { add_maps_text(process.maps, piece); }))
        return false;
    finish_maps(process.maps);
    // A process without an address space (a kernel thread, one that has
    // just ended) has no map to walk.
    if (process.maps.mappings.empty())
        return fail(ESRCH);
    process.loaded = true;
    return true;
}

// Read once: it is the same for every process of the running system.
std::uint64_t user_space_end()
{
    static const std::uint64_t end = [] {
        // With five-level paging the kernel keeps the la57 flag of the processor.
        bool five_levels = false;
        std::string info;
        if (read_file(AT_FDCWD, "/proc/cpuinfo", info)) {
            std::size_t flags = info.find("\nflags");
            if (flags != std::string::npos) {
                std::size_t line_end = info.find('\n', flags + 1);
                five_levels = info.substr(flags, line_end - flags).find(" la57") != std::string::npos;
            }
        }
        return (five_levels ? 0x100000000000000ull : 0x800000000000ull) - page_size();
    }();
    return end;
}

std::uint64_t lowest_mappable_address()
{
    std::uint64_t lowest = 0;
    std::string text;
    if (read_file(AT_FDCWD, "/proc/sys/vm/mmap_min_addr", text))
        lowest = std::strtoull(text.c_str(), nullptr, 10);
    std::uint64_t page = page_size();
    lowest = (lowest + page - 1) / page * page;
    return lowest < page ? page : lowest;
}

// The thread group of the task that the folder names: only a process's own
// id names the process.
bool names_a_process(int folder, DWORD id)
{
    std::string status;
    if (!read_file(folder, "status", status))
        return false;
    std::size_t field = status.find("\nTgid:");
    if (field == std::string::npos)
        return false;
    return std::strtoul(status.c_str() + field + 6, nullptr, 10) == id;
}

struct command_line {
    std::wstring text;
    int count;
};

// The arguments as the kernel keeps them, decoded from UTF-8 without loss.
const command_line& process_command_line()
{
    static const command_line line = [] {
        command_line decoded = {L"", 0};
        // By its whole path, the one that tools which run the program
        // (valgrind, for one) give their own answer for.
        std::string bytes;
        if (!read_file(AT_FDCWD, "/proc/self/cmdline", bytes))
            return decoded;
        for (std::size_t index = 0; index < bytes.size();) {
            if (bytes[index] == '\0')
                ++decoded.count;
            decoded.text += utf8_decode_next(bytes, index);
        }
        if (!bytes.empty() && bytes.back() != '\0')
            ++decoded.count;
        return decoded;
    }();
    return line;
}

bool is_white_space(std::uint32_t c)
{
    static const std::uint32_t above_latin1[] = {0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                                                 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029,
                                                 0x202F, 0x205F, 0x3000};
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0)
        return true;
    for (std::uint32_t space : above_latin1)
        if (c == space)
            return true;
    return false;
}

}

LPWSTR GetCommandLineW()
{
    return const_cast<LPWSTR>(process_command_line().text.c_str());
}

// The arguments reach a Linux process split already; the line that
// GetCommandLineW gives keeps them apart with NULs, and only that line is
// split here. The vector is one block, as on Windows.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs)
{
    const command_line& line = process_command_line();
    if (lpCmdLine != line.text.c_str() || line.count == 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::size_t pointers = (static_cast<std::size_t>(line.count) + 1) * sizeof(LPWSTR);
    std::size_t characters = (line.text.size() + 1) * sizeof(WCHAR);
    auto* block = static_cast<char*>(std::malloc(pointers + characters));
    if (block == nullptr)
        return nullptr;
    auto* vector = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<LPWSTR>(block + pointers);
    std::memcpy(text, line.text.c_str(), characters);
    LPWSTR argument = text;
    for (int i = 0; i < line.count; ++i) {
        vector[i] = argument;
        argument += std::char_traits<WCHAR>::length(argument) + 1;
    }
    vector[line.count] = nullptr;
    *pNumArgs = line.count;
    return vector;
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId)
{
    if (dwProcessId == 0 || dwProcessId > 0x7FFFFFFF) {
        errno = ESRCH;
        return nullptr;
    }
    std::string path = "/proc/" + std::to_string(dwProcessId);
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT)
            errno = ESRCH;
        return nullptr;
    }
    if (!names_a_process(folder, dwProcessId)) {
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
    return new linux_process{folder, maps_file, page_size(), user_space_end(), false, 0, 0, {}};
}

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    std::uint64_t page = page_size();
    lpSystemInfo->dwPageSize = static_cast<DWORD>(page);
    lpSystemInfo->dwAllocationGranularity = static_cast<DWORD>(page);
    lpSystemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(lowest_mappable_address());
    lpSystemInfo->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(user_space_end() - 1);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    lpSystemInfo->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
}

BOOL CloseHandle(HANDLE hObject)
{
    auto* process = static_cast<linux_process*>(hObject);
    if (process == nullptr)
        return fail(EBADF);
    close(process->maps_file);
    close(process->folder);
    delete process;
    return TRUE;
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    std::free(hMem);
    return nullptr;
}

DWORD GetLastError()
{
    return static_cast<DWORD>(errno);
}

BOOL GetStringTypeW(DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc, LPWORD lpCharType)
{
    if (dwInfoType != CT_CTYPE1 || lpSrcStr == nullptr || lpCharType == nullptr)
        return fail(EINVAL);
    std::size_t length = cchSrc < 0 ? std::char_traits<WCHAR>::length(lpSrcStr) + 1 : static_cast<std::size_t>(cchSrc);
    for (std::size_t i = 0; i < length; ++i)
        lpCharType[i] = is_white_space(static_cast<std::uint32_t>(lpSrcStr[i])) ? C1_SPACE : 0;
    return TRUE;
}

// The C library's text for an errno value; none for a value it does not
// know. Only a text from the system, in a buffer allocated here, is given.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD, va_list*)
{
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !(dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) {
        errno = EINVAL;
        return 0;
    }
    const char* text = dwMessageId <= 0x7FFFFFFF ? strerrordesc_np(static_cast<int>(dwMessageId)) : nullptr;
    if (text == nullptr) {
        errno = EINVAL;
        return 0;
    }
    std::string_view bytes(text);
    auto* message = static_cast<LPWSTR>(std::malloc((bytes.size() + 1) * sizeof(WCHAR)));
    if (message == nullptr)
        return 0;
    DWORD length = 0;
    for (std::size_t index = 0; index < bytes.size();)
        message[length++] = utf8_decode_next(bytes, index);
    message[length] = 0;
    *reinterpret_cast<LPWSTR*>(lpBuffer) = message;
    return length;
}

HLOCAL LocalFree(HLOCAL hMem)
{
    std::free(hMem);
    return nullptr;
}

void ExitProcess(unsigned int uExitCode)
{
    _exit(static_cast<int>(uExitCode));
}

HANDLE GetProcessHeap()
{
    static int heap;
    return &heap;
}

LPVOID HeapAlloc(HANDLE, DWORD dwFlags, SIZE_T dwBytes)
{
    void* block = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(1, dwBytes) : std::malloc(dwBytes);
    if (block == nullptr)
        errno = ENOMEM;
    return block;
}

BOOL HeapFree(HANDLE, DWORD, LPVOID lpMem)
{
    std::free(lpMem);
    return TRUE;
}

// Each mapping is a region and so is each gap between them, as free memory
// with no access. Nothing at or past the end of user space is a region.
SIZE_T VirtualQueryEx(HANDLE hProcess, LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength)
{
    auto* process = static_cast<linux_process*>(hProcess);
    if (process == nullptr || lpBuffer == nullptr || dwLength < sizeof(MEMORY_BASIC_INFORMATION))
        return fail(EINVAL);
    auto address = reinterpret_cast<std::uint64_t>(lpAddress);
    std::uint64_t limit = process->limit;
    if (address >= limit)
        return fail(EINVAL);
    if (!process->loaded || address < process->last_query)
        if (!load_maps(*process))
            return 0;
    process->last_query = address;

    std::uint64_t base = address & ~(process->page - 1);
    const mapping* region = mapping_after(process->maps, address, process->hint);
    if (region != nullptr && region->start >= limit)
        region = nullptr;

    MEMORY_BASIC_INFORMATION info = {};
    info.BaseAddress = reinterpret_cast<PVOID>(base);
    if (region != nullptr && region->start <= address) {
        region_attributes attributes = attributes_of(process->maps, *region);
        info.AllocationBase = reinterpret_cast<PVOID>(region->start);
        info.RegionSize = region->end - base;
        info.State = attributes.state;
        info.Type = attributes.type;
        info.Protect = attributes.protect;
        info.AllocationProtect = attributes.protect;
    } else {
        info.RegionSize = (region != nullptr ? region->start : limit) - base;
        info.State = MEM_FREE;
        info.Protect = PAGE_NOACCESS;
    }
    *lpBuffer = info;
    return sizeof info;
}

// The path of a file mapping, as the kernel shows it; none for anything
// else. A path that does not fit is cut to the buffer and has no
// terminator, and its length is the buffer's.
DWORD GetMappedFileNameW(HANDLE hProcess, LPVOID lpv, LPWSTR lpFilename, DWORD nSize)
{
    auto* process = static_cast<linux_process*>(hProcess);
    if (process == nullptr || !process->loaded || lpFilename == nullptr || nSize == 0) {
        errno = EINVAL;
        return 0;
    }
    auto address = reinterpret_cast<std::uint64_t>(lpv);
    const mapping* region = mapping_after(process->maps, address, process->hint);
    if (region == nullptr || region->start > address) {
        errno = EINVAL;
        return 0;
    }
    std::string_view name = name_of(process->maps, *region);
    DWORD length = 0;
    for (std::size_t index = 0; index < name.size() && length < nSize;)
        lpFilename[length++] = utf8_decode_next(name, index);
    if (length < nSize)
        lpFilename[length] = 0;
    if (length == 0)
        errno = EINVAL;
    return length;
}

HANDLE GetStdHandle(DWORD nStdHandle)
{
    int descriptor = nStdHandle == STD_OUTPUT_HANDLE ? 1 : nStdHandle == STD_ERROR_HANDLE ? 2 : 0;
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor + 1));
}

// Linux has no console that takes wide text: a terminal reads UTF-8 like
// any file, so no handle is a console.
BOOL GetConsoleMode(HANDLE, LPDWORD)
{
    return fail(ENOTTY);
}

BOOL WriteConsoleW(HANDLE, const void*, DWORD, LPDWORD, LPVOID)
{
    return fail(ENOTTY);
}
