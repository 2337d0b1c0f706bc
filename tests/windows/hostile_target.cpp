// Targets that make the walk's life hard:
//   churn      threads reserve, commit, decommit, protect and free regions
//              as fast as they can
//   many COUNT COUNT committed pages of alternating protections, one
//              region each, so that a walk of it takes a while
//   swap FILE  a thread that keeps turning the 64 KiB at 0x300000000 from
//              a view of FILE into private memory and back
//   grow       views of shared memory of 64 MiB, reserved, each committed
//              a page at a time by a thread, as a heap or a log that grows,
//              then unmapped for the next
//   flip FILE_A FILE_B
//              a thread that maps in turn 64 KiB of FILE_A and 128 KiB of
//              FILE_B at 0x300000000, each for some 0.1 ms
//   names FOLDER LENGTH...
//              a view of a file for each length, whose path (under
//              FOLDER, which it makes) is that many characters long; says
//              "atN ADDRESS" and "pathN PATH" for each
// Each says its id, then "ready", and runs until its input closes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace {

const SIZE_T page = 0x1000;

[[noreturn]] void fail(const char* what)
{
    std::printf("failed %s %lu\n", what, GetLastError());
    std::fflush(stdout);
    ExitProcess(2);
}

[[noreturn]] void wait_for_end_of_input()
{
    std::printf("id %lu\nready\n", GetCurrentProcessId());
    std::fflush(stdout);
    char c;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got != 0) {
    }
    ExitProcess(0);
}

struct reservation {
    char* base;
    SIZE_T pages;
};

// Each call is allowed to fail (a protection for a page that is no longer
// committed, say): the point is the change, not its outcome.
DWORD WINAPI churn_thread(void* seed)
{
    std::minstd_rand random(static_cast<unsigned>(reinterpret_cast<UINT_PTR>(seed)));
    const DWORD protections[] = {PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE, PAGE_EXECUTE_READ};
    std::vector<reservation> live;
    for (;;) {
        SIZE_T pages = 1 + random() % 16;
        DWORD protection = protections[random() % 4];
        // PAGE_GUARD goes with every protection but PAGE_NOACCESS.
        if (protection != PAGE_NOACCESS && random() % 3 == 0)
            protection |= PAGE_GUARD;
        switch (live.empty() ? 0 : random() % 6) {
        case 0:
            if (live.size() < 50) {
                DWORD type = random() % 2 ? MEM_RESERVE : MEM_RESERVE | MEM_COMMIT;
                void* base = VirtualAlloc(nullptr, pages * page, type, protection & ~PAGE_GUARD);
                if (base != nullptr)
                    live.push_back({static_cast<char*>(base), pages});
                break;
            }
            [[fallthrough]];
        case 1: {
            std::size_t victim = random() % live.size();
            VirtualFree(live[victim].base, 0, MEM_RELEASE);
            live[victim] = live.back();
            live.pop_back();
            break;
        }
        default: {
            // A run of pages inside one reservation: commit, decommit or
            // protect it.
            const reservation& target = live[random() % live.size()];
            SIZE_T first = random() % target.pages;
            SIZE_T count = 1 + random() % (target.pages - first);
            char* at = target.base + first * page;
            DWORD old = 0;
            switch (random() % 3) {
            case 0:
                VirtualAlloc(at, count * page, MEM_COMMIT, protection);
                break;
            case 1:
                VirtualFree(at, count * page, MEM_DECOMMIT);
                break;
            default:
                VirtualProtect(at, count * page, protection, &old);
            }
        }
        }
    }
}

[[noreturn]] void churn()
{
    for (UINT_PTR seed = 1; seed <= 4; ++seed) {
        HANDLE thread = CreateThread(nullptr, 0, churn_thread, reinterpret_cast<void*>(seed), 0, nullptr);
        if (thread == nullptr)
            fail("thread");
        CloseHandle(thread);
    }
    wait_for_end_of_input();
}

[[noreturn]] void many(SIZE_T count)
{
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, count * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base == nullptr)
        fail("commit");
    DWORD old = 0;
    for (SIZE_T i = 1; i < count; i += 2)
        if (!VirtualProtect(base + i * page, page, PAGE_READONLY, &old))
            fail("protect");
    wait_for_end_of_input();
}

constexpr UINT_PTR swapped = 0x300000000;
constexpr SIZE_T swapped_size = 0x10000;

HANDLE file_of(const std::wstring& path, DWORD size)
{
    HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("file");
    if (SetFilePointer(file, static_cast<LONG>(size), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER
        || !SetEndOfFile(file))
        fail("size");
    return file;
}

DWORD WINAPI swap_thread(void* section)
{
    for (;;) {
        // Each for a moment, as long as some queries take.
        void* view = MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, swapped_size, reinterpret_cast<void*>(swapped));
        Sleep(1);
        if (view != nullptr)
            UnmapViewOfFile(view);
        void* own = VirtualAlloc(reinterpret_cast<void*>(swapped), swapped_size, MEM_RESERVE | MEM_COMMIT,
                                 PAGE_READWRITE);
        Sleep(0);
        if (own != nullptr)
            VirtualFree(own, 0, MEM_RELEASE);
        Sleep(0);
    }
}

[[noreturn]] void swap(const std::wstring& path)
{
    HANDLE file = file_of(path, swapped_size);
    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (section == nullptr)
        fail("section");
    void* view = MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, swapped_size, reinterpret_cast<void*>(swapped));
    if (view == nullptr)
        fail("view at 0x300000000");
    UnmapViewOfFile(view);
    HANDLE thread = CreateThread(nullptr, 0, swap_thread, section, 0, nullptr);
    if (thread == nullptr)
        fail("thread");
    CloseHandle(thread);
    wait_for_end_of_input();
}

// A page some 20 µs, faster than a query of another process under Wine.
struct flipped_views {
    HANDLE a;
    HANDLE b;
};

void spin(const LARGE_INTEGER& frequency, LONGLONG per_second)
{
    LARGE_INTEGER start = {}, now = {};
    QueryPerformanceCounter(&start);
    do
        QueryPerformanceCounter(&now);
    while ((now.QuadPart - start.QuadPart) * per_second < frequency.QuadPart);
}

DWORD WINAPI flip_thread(void* sections)
{
    auto* views = static_cast<flipped_views*>(sections);
    LARGE_INTEGER frequency = {};
    QueryPerformanceFrequency(&frequency);
    for (;;)
        for (auto [section, size] : {std::pair{views->a, SIZE_T{0x10000}}, std::pair{views->b, SIZE_T{0x20000}}}) {
            void* view = MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, size, reinterpret_cast<void*>(swapped));
            if (view == nullptr)
                fail("view at 0x300000000");
            spin(frequency, 10000);
            UnmapViewOfFile(view);
        }
}

[[noreturn]] void flip(const std::wstring& path_a, const std::wstring& path_b)
{
    static flipped_views views = {CreateFileMappingW(file_of(path_a, 0x10000), nullptr, PAGE_READONLY, 0, 0, nullptr),
                                  CreateFileMappingW(file_of(path_b, 0x20000), nullptr, PAGE_READONLY, 0, 0, nullptr)};
    if (views.a == nullptr || views.b == nullptr)
        fail("section");
    HANDLE thread = CreateThread(nullptr, 0, flip_thread, &views, 0, nullptr);
    if (thread == nullptr)
        fail("thread");
    CloseHandle(thread);
    wait_for_end_of_input();
}

DWORD WINAPI grow_thread(void*)
{
    const SIZE_T size = 64 << 20;
    LARGE_INTEGER frequency = {};
    QueryPerformanceFrequency(&frequency);
    for (;;) {
        HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0,
                                            static_cast<DWORD>(size), nullptr);
        auto* view = static_cast<char*>(section != nullptr ? MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0) : nullptr);
        if (view == nullptr)
            fail("view");
        for (SIZE_T at = 0; at < size; at += page) {
            if (VirtualAlloc(view + at, page, MEM_COMMIT, PAGE_READWRITE) == nullptr)
                fail("commit");
            view[at] = 1;
            spin(frequency, 50000);
        }
        UnmapViewOfFile(view);
        CloseHandle(section);
    }
}

[[noreturn]] void grow()
{
    HANDLE thread = CreateThread(nullptr, 0, grow_thread, nullptr, 0, nullptr);
    if (thread == nullptr)
        fail("thread");
    CloseHandle(thread);
    wait_for_end_of_input();
}

std::wstring widen(const char* text)
{
    std::wstring wide;
    while (*text != '\0')
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text++));
    return wide;
}

// Folders of 200 characters each below the folder, then a file name that
// makes up the rest of the length.
std::wstring long_path(const std::wstring& folder, std::size_t length)
{
    std::wstring path = folder;
    while (path.size() + 202 < length) {
        path += L"\\" + std::wstring(200, L'd');
        if (!CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            fail("folder");
    }
    path += L"\\";
    path += std::wstring(length - path.size(), L'f');
    return path;
}

[[noreturn]] void names(const std::wstring& folder, int count, char** lengths)
{
    if (!CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr))
        fail("names folder");
    for (int i = 0; i < count; ++i) {
        const std::wstring own = folder + L"\\" + std::to_wstring(i);
        if (!CreateDirectoryW((L"\\\\?\\" + own).c_str(), nullptr))
            fail("folder");
        std::wstring path = long_path(own, std::strtoul(lengths[i], nullptr, 10));
        HANDLE section = CreateFileMappingW(file_of(path, 0x10000), nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* view = section != nullptr ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (view == nullptr)
            fail("view");
        std::printf("at%d %llx\npath%d ", i, static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(view)), i);
        for (wchar_t c : path)
            std::putchar(static_cast<char>(c));
        std::putchar('\n');
    }
    wait_for_end_of_input();
}

}

int main(int count, char** arguments)
{
    std::string mode = count > 1 ? arguments[1] : "";
    if (mode == "churn" && count == 2)
        churn();
    if (mode == "many" && count == 3)
        many(std::strtoul(arguments[2], nullptr, 10));
    if (mode == "flip" && count == 4)
        flip(widen(arguments[2]), widen(arguments[3]));
    if (mode == "grow" && count == 2)
        grow();
    if (mode == "swap" && count == 3)
        swap(widen(arguments[2]));
    if (mode == "names" && count > 3)
        names(widen(arguments[2]), count - 3, arguments + 3);
    fail("usage");
}
