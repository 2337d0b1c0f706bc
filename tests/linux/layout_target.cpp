// A process with a known layout for the end-to-end tests: it lays out its
// mappings, says where they are, and waits until its input closes. Given
// the end of user space (hex) after its folder, it maps a readable page
// just below it and fails unless the page at the end is refused as past
// the end (ENOMEM; EINVAL on MIPS).
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const long page = sysconf(_SC_PAGESIZE);

// Writes to stdout, the stream that also carries the facts, and never returns, so callers go on
// without checking again.
void fail(const char* what)
{
    std::printf("failed %s\n", what);
    std::fflush(stdout);
    std::exit(2);
}

std::string make_file(const std::string& path)
{
    // O_TRUNC drops what an earlier run left; ftruncate then extends the empty file to 16 pages
    // that read as zeros.
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || ftruncate(file, 16 * page) != 0)
        fail("file");
    close(file);
    return path;
}

void* map_file(const std::string& path, int protection, int flags)
{
    int file = open(path.c_str(), O_RDWR);
    void* view = mmap(nullptr, 16 * page, protection, flags, file, 0);
    // A failed open is caught only here: mmap with descriptor -1 and no MAP_ANONYMOUS fails too,
    // so one check covers both.
    if (file < 0 || view == MAP_FAILED)
        fail("map");
    // The mapping keeps its own reference to the file, so it outlives the descriptor.
    close(file);
    return view;
}

// 0 means the thread has not started yet; no thread has that id.
std::atomic<long> thread_id{0};

void* idle(void*)
{
    thread_id = static_cast<long>(syscall(SYS_gettid));
    pause();
    return nullptr;
}

}

int main(int count, char** arguments)
{
    if (count < 2)
        fail("usage: layout_target FOLDER");
    // Reserved without access, so the neighbours of the pages opened below are known: 16 closed
    // pages before base and 64 - 16 - 4 = 44 after.
    auto* reservation = static_cast<char*>(mmap(nullptr, 64 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (reservation == MAP_FAILED)
        fail("reserve");
    char* base = reservation + 16 * page;
    // From base on: two pages read-write, one read-only, one read-execute.
    if (mprotect(base, 2 * page, PROT_READ | PROT_WRITE) != 0 || mprotect(base + 2 * page, page, PROT_READ) != 0
        || mprotect(base + 3 * page, page, PROT_READ | PROT_EXEC) != 0)
        fail("protect");

    std::string folder = arguments[1];
    std::string data = make_file(folder + "/vaswalk layout \xD0\x96\xE6\xBC\xA2 \xC3\xBC.bin");
    std::string code = make_file(folder + "/code.bin");
    void* copy = map_file(data, PROT_READ | PROT_WRITE, MAP_PRIVATE);
    void* shared = map_file(data, PROT_READ | PROT_WRITE, MAP_SHARED);
    void* readonly = map_file(data, PROT_READ, MAP_PRIVATE);
    void* image = map_file(code, PROT_READ | PROT_EXEC, MAP_PRIVATE);

    if (count > 2) {
        std::uint64_t end = std::strtoull(arguments[2], nullptr, 16);
        auto* near_end = reinterpret_cast<void*>(static_cast<std::uintptr_t>(end - page));
        // NOREPLACE refuses a taken address instead of unmapping what is there. A kernel that
        // doesn't know the flag may place the page elsewhere, hence the comparison with near_end.
        if (mmap(near_end, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) != near_end)
            fail("near end");
        auto* at_end = reinterpret_cast<void*>(static_cast<std::uintptr_t>(end));
        // errno is read only once mmap has failed; a mapping at any address counts as failure.
        if (mmap(at_end, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) != MAP_FAILED
            || (errno != ENOMEM && errno != EINVAL))
            fail("at end");
        std::printf("near_end %lx\n", reinterpret_cast<unsigned long>(near_end));
    }

    std::printf("id %ld\n", static_cast<long>(getpid()));
    std::printf("page %lx\n", static_cast<unsigned long>(page));
    std::printf("base %lx\n", reinterpret_cast<unsigned long>(base));
    std::printf("copy %lx\n", reinterpret_cast<unsigned long>(copy));
    std::printf("shared %lx\n", reinterpret_cast<unsigned long>(shared));
    std::printf("readonly %lx\n", reinterpret_cast<unsigned long>(readonly));
    std::printf("image %lx\n", reinterpret_cast<unsigned long>(image));
    std::printf("data %s\n", data.c_str());
    std::printf("code %s\n", code.c_str());
    pthread_t thread;
    if (pthread_create(&thread, nullptr, idle, nullptr) != 0)
        fail("thread");
    // The id must be known before it is printed.
    while (thread_id == 0)
        usleep(1000);
    std::printf("thread %ld\n", thread_id.load());
    std::printf("ready\n");
    // Stdout to a pipe is buffered: without the flush, a reader waiting for "ready" and this
    // process waiting for its input to close would block each other.
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    _exit(0);
}
