// A process with a given number of regions for the benchmarks: consecutive
// pages of alternating protection, each its own region, and a few hundred
// mapped files among them so that names are looked up and printed; or,
// with "named", the pages all views of one file, a path on every line. It says its id, then waits until its input closes.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int files = 300;

[[noreturn]] void fail(const char* what)
{
    std::printf("failed %s\n", what);
    std::fflush(stdout);
    std::exit(2);
}

}

int main(int count, char** arguments)
{
    if (count < 3)
        fail("usage: region_target REGIONS FOLDER [named]");
    [[maybe_unused]] bool named = count > 3 && std::string(arguments[3]) == "named";
    long regions = std::atol(arguments[1]) - files;
    std::string folder = arguments[2];
    if (regions < 1)
        fail("regions");
#ifdef _WIN32
    const SIZE_T page = 0x1000;
    auto* block = static_cast<char*>(VirtualAlloc(nullptr, regions * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (block == nullptr)
        fail("alloc");
    DWORD old = 0;
    for (long i = 1; i < regions && !named; i += 2)
        if (!VirtualProtect(block + i * page, page, PAGE_READONLY, &old))
            fail("protect");
    // With "named", views of one file instead of pages of their own.
    if (named) {
        std::string path = folder + "\\named-views.bin";
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0x10000, nullptr);
        if (file == INVALID_HANDLE_VALUE || mapping == nullptr)
            fail("named");
        for (long i = 0; i < regions; ++i)
            if (MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) == nullptr)
                fail("view");
    }
    for (int i = 0; i < files; ++i) {
        std::string path = folder + "\\mapped-file-" + std::to_string(i) + ".bin";
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0x10000, nullptr);
        if (file == INVALID_HANDLE_VALUE || mapping == nullptr || MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) == nullptr)
            fail("file");
    }
    std::printf("%lu\n", GetCurrentProcessId());
#else
    const long page = sysconf(_SC_PAGESIZE);
    int backing = -1;
    if (named) {
        regions += files;
        std::string path = folder + "/mapped-file.bin";
        backing = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (backing < 0 || ftruncate(backing, regions * page) != 0)
            fail("file");
        unlink(path.c_str());
    }
    auto* block = static_cast<char*>(mmap(nullptr, regions * page, PROT_READ | PROT_WRITE,
                                          named ? MAP_PRIVATE : MAP_PRIVATE | MAP_ANONYMOUS, backing, 0));
    if (block == MAP_FAILED)
        fail("map");
    for (long i = 1; i < regions; i += 2)
        if (mprotect(block + i * page, page, PROT_READ) != 0)
            fail("protect");
    for (int i = 0; i < (named ? 0 : files); ++i) {
        std::string path = folder + "/mapped-file-" + std::to_string(i) + ".bin";
        int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || ftruncate(file, page) != 0 || mmap(nullptr, page, PROT_READ, MAP_SHARED, file, 0) == MAP_FAILED)
            fail("file");
        close(file);
        unlink(path.c_str());
    }
    std::printf("%ld\n", static_cast<long>(getpid()));
#endif
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
