// Targets that make the walk's life hard:
//   churn                    threads map and unmap regions as fast as they can
//   many FOLDER COUNT LENGTH [LETTER]
//                            COUNT alternating pages of one file whose path is
//                            LENGTH bytes long, its file name made of LETTER
//   exec FOLDER COUNT        as many, and on SIGUSR1 becomes cat, which reads
//                            the same input
//   exec-churn FOLDER COUNT  as many, and on SIGUSR1 becomes this program's
//                            churn
//   deep-distinct FOLDER DEPTH COUNT
//                            the same with COUNT files, one page of each
//   deep FOLDER DEPTH [COUNT]
//                            one page of a file DEPTH folders of 200 bytes
//                            down, its path longer than PATH_MAX; or COUNT
//                            pages that take turns between two such files
//   flicker COUNT            COUNT pages, every other one writable, and a
//                            thread that joins some of them to the page
//                            after and parts them again: mapped throughout
//   mover FOLDER COUNT       COUNT pages of alternating protection, and a
//                            page of a file that a thread keeps moving
//                            from below them to above them and back,
//                            mapped once at every moment
//   orphan                   its main thread ends, another lives on
//   brief MICROSECONDS       ends by itself soon after it has said ready
//   blocked PROGRAM ARGS...  runs the program with SIGPIPE blocked
//   twice MICROSECONDS       on SIGUSR1 starts this program again, which
//                            becomes cat MICROSECONDS later: two programs
//                            started, and the process lives on
//   then_cat MICROSECONDS    becomes cat MICROSECONDS later (what twice
//                            starts)
//   opens PATH               says the errno of opening PATH to read (0 for
//                            none) and ends
//   names FOLDER NAME...     a page of a file FOLDER/NAME for each name, the
//                            first mapped shared and writable and executable,
//                            the others read-only; says where each is
//   at ADDRESS...            a readable page at each address (hex)
//   seccomp CODE FROM PROGRAM ARGS...
//                            runs the program where mmap fails with errno
//                            CODE for every page asked for with
//                            MAP_FIXED_NOREPLACE at or above the address
//                            FROM (hex)
//   seccomp-end FROM PROGRAM ARGS...
//                            runs the program where every page at or above
//                            FROM (hex) is past the end of user space as
//                            the calls that ask say it: mmap with
//                            MAP_FIXED_NOREPLACE and mincore fail with
//                            ENOMEM, munmap with EINVAL
//   ids                      says its real and effective user and group ids
//                            and ends
//   unrandomised PROGRAM ARGS...
//                            runs the program without address space
//                            randomisation, as debuggers start programs
//   cgroup FOLDER PROGRAM ARGS...
//                            runs the program in the cgroup of that folder
//   aio-exec FILE PROGRAM ARGS...
//                            starts an asynchronous direct read of FILE and,
//                            with it pending, runs the program (exec)
//   aio FILE MODE ARGS...    starts an asynchronous direct read of FILE and,
//                            with it pending, becomes the target of that mode,
//                            with an input that never closes: its address
//                            space, once it is ended, waits for the read to be
//                            freed
//   limit NAME VALUE PROGRAM ARGS...
//                            runs the program with the limit of that name
//                            (as, nofile, stack, fsize or nproc) set to the
//                            value, soft and hard; 127 where it cannot be
//                            started
//   groups COUNT PROGRAM ARGS...
//                            runs the program in COUNT supplementary groups
//                            (ids from 100000 on)
// Each says its id (and what else the tests need), then "ready", and runs
// until its input closes. A mode not listed here, or one with arguments
// that it does not take, ends with "failed usage"; churn, orphan and ids
// ignore any arguments after their names.
#include <fcntl.h>
#include <grp.h>
#include <linux/aio_abi.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

const long page = sysconf(_SC_PAGESIZE);

[[noreturn]] void fail(const char* what)
{
    std::printf("failed %s\n", what);
    std::fflush(stdout);
    std::exit(2);
}

void wait_for_input_to_close()
{
    while (std::getchar() != EOF) {
    }
}

[[noreturn]] void churn()
{
    for (int t = 0; t < 4; ++t)
        std::thread([t] {
            std::minstd_rand random(static_cast<unsigned>(t + 1));
            std::vector<std::pair<void*, std::size_t>> live;
            const int protections[] = {PROT_NONE, PROT_READ, PROT_READ | PROT_WRITE, PROT_READ | PROT_EXEC};
            for (;;) {
                if (live.size() < 200 && random() % 2 == 0) {
                    std::size_t size = static_cast<std::size_t>(1 + random() % 16) * page;
                    void* region = mmap(nullptr, size, protections[random() % 4], MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                    if (region != MAP_FAILED)
                        live.emplace_back(region, size);
                } else if (!live.empty()) {
                    std::size_t victim = random() % live.size();
                    munmap(live[victim].first, live[victim].second);
                    live[victim] = live.back();
                    live.pop_back();
                }
            }
        }).detach();
    std::printf("id %ld\nready\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    wait_for_input_to_close();
    _exit(0);
}

void become_cat(int)
{
    char program[] = "/bin/cat";
    char* arguments[] = {program, nullptr};
    execv(program, arguments);
}

void become_churn(int)
{
    char program[] = "/proc/self/exe";
    char mode[] = "churn";
    char* arguments[] = {program, mode, nullptr};
    execv(program, arguments);
}

// Folders of 200 bytes each, then a file name of the letter that makes up
// the rest, one byte of padding before it where the letter would not fit;
// where the folder alone is that long, a name of one letter after it.
std::string long_path(const std::string& folder, std::size_t length, const std::string& letter)
{
    std::string path = folder;
    while (path.size() + 201 < length) {
        path += "/" + std::string(199, 'd');
        mkdir(path.c_str(), 0755);
    }
    path += "/";
    if (path.size() + letter.size() > length)
        return path + letter;
    while ((length - path.size()) % letter.size() != 0)
        path += 'f';
    while (path.size() < length)
        path += letter;
    return path;
}

[[noreturn]] void many(const std::string& path, long count, void (*on_signal)(int))
{
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || ftruncate(file, count * page) != 0)
        fail("file");
    auto* view = static_cast<char*>(mmap(nullptr, count * page, PROT_READ, MAP_PRIVATE, file, 0));
    if (view == MAP_FAILED)
        fail("map");
    close(file);
    for (long i = 1; i < count; i += 2)
        if (mprotect(view + i * page, page, PROT_READ | PROT_WRITE) != 0)
            fail("protect");
    if (on_signal != nullptr)
        signal(SIGUSR1, on_signal);
    std::printf("id %ld\nbase %lx\npath %s\nready\n", static_cast<long>(getpid()),
                reinterpret_cast<unsigned long>(view), path.c_str());
    std::fflush(stdout);
    wait_for_input_to_close();
    _exit(0);
}

[[noreturn]] void flicker(long count)
{
    const std::size_t size = static_cast<std::size_t>(count) * 2 * page;
    auto* base = static_cast<char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED)
        fail("map");
    for (long i = 0; i < count; ++i)
        if (mprotect(base + i * 2 * page, page, PROT_READ | PROT_WRITE) != 0)
            fail("protect");
    std::thread([base, count] {
        for (;;)
            for (long i = 0; i < count; i += 97) {
                mprotect(base + i * 2 * page, 2 * page, PROT_READ | PROT_WRITE);
                mprotect(base + i * 2 * page + page, page, PROT_READ);
            }
    }).detach();
    std::printf("id %ld\nbase %lx\nsize %zx\nready\n", static_cast<long>(getpid()),
                reinterpret_cast<unsigned long>(base), size);
    std::fflush(stdout);
    wait_for_input_to_close();
    _exit(0);
}

// Reached a folder at a time: no call takes a path that long whole.
[[noreturn]] void deep(const std::string& folder, int depth, long count, bool distinct)
{
    if (chdir(folder.c_str()) != 0)
        fail("folder");
    std::string path = folder;
    const std::string name(200, 'd');
    for (int level = 0; level < depth; ++level) {
        if (mkdir(name.c_str(), 0755) != 0 || chdir(name.c_str()) != 0)
            fail("deep folder");
        path += "/" + name;
    }
    const char* names[] = {"file", "twin"};
    int files[2];
    for (int i = 0; i < 2; ++i) {
        files[i] = open(names[i], O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (files[i] < 0 || ftruncate(files[i], count * page) != 0)
            fail("file");
    }
    for (long i = 0; i < count; ++i) {
        int file = files[i % 2];
        if (distinct && i >= 2) {
            file = open(("file" + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            if (file < 0 || ftruncate(file, page) != 0)
                fail("file");
        }
        if (mmap(nullptr, page, PROT_READ, MAP_SHARED, file, distinct && i >= 2 ? 0 : i * page) == MAP_FAILED)
            fail("map");
        if (file != files[i % 2])
            close(file);
    }
    close(files[0]);
    close(files[1]);
    std::printf("id %ld\npath %s/file\ntwin %s/twin\nready\n", static_cast<long>(getpid()), path.c_str(),
                path.c_str());
    std::fflush(stdout);
    wait_for_input_to_close();
    _exit(0);
}

[[noreturn]] void names(const std::string& folder, int count, char** names)
{
    std::printf("id %ld\n", static_cast<long>(getpid()));
    for (int i = 0; i < count; ++i) {
        std::string path = folder + "/" + names[i];
        int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || ftruncate(file, page) != 0)
            fail("file");
        int protection = i == 0 ? PROT_READ | PROT_WRITE | PROT_EXEC : PROT_READ;
        void* view = mmap(nullptr, page, protection, i == 0 ? MAP_SHARED : MAP_PRIVATE, file, 0);
        if (view == MAP_FAILED)
            fail("map");
        close(file);
        std::printf("at%d %lx\n", i, reinterpret_cast<unsigned long>(view));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    wait_for_input_to_close();
    _exit(0);
}

[[noreturn]] void at(int count, char** addresses)
{
    for (int i = 0; i < count; ++i) {
        void* wanted = reinterpret_cast<void*>(std::strtoull(addresses[i], nullptr, 16));
        if (mmap(wanted, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) != wanted)
            fail("map at");
    }
    std::printf("id %ld\nready\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    wait_for_input_to_close();
    _exit(0);
}

// A system call that a filter refuses with errno code where its first
// argument, an address, is at or above from; mmap only where its flags
// (its fourth argument) ask for MAP_FIXED_NOREPLACE.
struct refusal {
    long call;
    int code;
};

// The filter reads 32 bits at a time, the low half of each argument first
// in memory on a little-endian processor and last on a big-endian one.
[[noreturn]] void under_seccomp(const std::vector<refusal>& refusals, std::uint64_t from, char** program)
{
    constexpr bool big = std::endian::native == std::endian::big;
    constexpr std::uint32_t flags = offsetof(seccomp_data, args) + 3 * sizeof(std::uint64_t) + (big ? 4 : 0);
    constexpr std::uint32_t address_high = offsetof(seccomp_data, args) + (big ? 0 : 4);
    constexpr std::uint32_t address_low = offsetof(seccomp_data, args) + (big ? 4 : 0);
    const auto high = static_cast<std::uint32_t>(from >> 32), low = static_cast<std::uint32_t>(from);
    std::vector<sock_filter> filter;
    for (const refusal& call : refusals) {
        const bool mmap_only_fixed = call.call == SYS_mmap;
        const auto block = static_cast<std::uint8_t>(mmap_only_fixed ? 9 : 7);
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call.call), 0, block));
        if (mmap_only_fixed) {
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags));
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, MAP_FIXED_NOREPLACE, 0, 6));
        }
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, address_high));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, high, 3, 0));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 3));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, address_low));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, low, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(call.code) & SECCOMP_RET_DATA)));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filters = {static_cast<unsigned short>(filter.size()), filter.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filters) != 0)
        fail("seccomp");
    execv(program[0], program);
    fail("exec");
}

[[noreturn]] void limited(const std::string& name, const char* value, char** program)
{
    int resource = name == "as" ? RLIMIT_AS : name == "nofile" ? RLIMIT_NOFILE : name == "stack" ? RLIMIT_STACK
        : name == "fsize" ? RLIMIT_FSIZE : name == "nproc" ? RLIMIT_NPROC : -1;
    rlim_t limit = std::strtoull(value, nullptr, 10);
    rlimit both = {limit, limit};
    if (resource < 0 || setrlimit(resource, &both) != 0)
        fail("limit");
    // Under a small enough limit the kernel cannot start the program at
    // all; that ends as a shell ends a program it cannot start.
    execv(program[0], program);
    std::fprintf(stderr, "cannot start %s: %s\n", program[0], std::strerror(errno));
    _exit(127);
}

// With raw system calls: no library of the C library's for them.
void start_pending_read(const char* path)
{
    int file = open(path, O_RDONLY | O_DIRECT);
    void* buffer = nullptr;
    aio_context_t context = 0;
    if (file < 0 || posix_memalign(&buffer, 4096, 4096) != 0 || syscall(SYS_io_setup, 8, &context) != 0)
        fail("aio");
    iocb request = {};
    request.aio_lio_opcode = IOCB_CMD_PREAD;
    request.aio_fildes = static_cast<std::uint32_t>(file);
    request.aio_buf = reinterpret_cast<std::uintptr_t>(buffer);
    request.aio_nbytes = 4096;
    iocb* requests[] = {&request};
    if (syscall(SYS_io_submit, context, 1, requests) != 1)
        fail("io_submit");
}

[[noreturn]] void aio_exec(const char* path, char** program)
{
    start_pending_read(path);
    execv(program[0], program);
    fail("exec");
}

[[noreturn]] void run_mode(int count, char** arguments);

[[noreturn]] void mover(const std::string& folder, long count)
{
    const std::string path = folder + "/moving";
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || ftruncate(file, page) != 0)
        fail("file");
    // A page free below the pages, and one above them.
    const std::size_t span = static_cast<std::size_t>(count + 4) * page;
    auto* base = static_cast<char*>(mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED)
        fail("map");
    munmap(base, 2 * page);
    munmap(base + (count + 2) * page, 2 * page);
    for (long i = 1; i < count; i += 2)
        if (mprotect(base + (2 + i) * page, page, PROT_READ | PROT_WRITE) != 0)
            fail("protect");
    static char* places[2] = {base, base + (count + 3) * page};
    if (mmap(places[0], page, PROT_READ, MAP_SHARED | MAP_FIXED, file, 0) != places[0])
        fail("map file");
    close(file);
    std::thread([] {
        for (int at = 0;; at = 1 - at)
            if (mremap(places[at], page, page, MREMAP_MAYMOVE | MREMAP_FIXED, places[1 - at]) == MAP_FAILED)
                fail("mremap");
    }).detach();
    std::printf("id %ld\npath %s\nready\n", static_cast<long>(getpid()), path.c_str());
    std::fflush(stdout);
    wait_for_input_to_close();
    _exit(0);
}

[[noreturn]] void orphan()
{
    std::thread([] {
        std::printf("id %ld\nready\n", static_cast<long>(getpid()));
        std::fflush(stdout);
        wait_for_input_to_close();
        _exit(0);
    }).detach();
    pthread_exit(nullptr);
}

[[noreturn]] void blocked(char** program)
{
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipe_signal, nullptr);
    execv(program[0], program);
    fail("exec");
}

[[noreturn]] void twice(const char* microseconds)
{
    static std::string delay = microseconds;
    signal(SIGUSR1, [](int) {
        char self[] = "/proc/self/exe";
        char name[] = "hostile_target";
        char next[] = "then_cat";
        char* again[] = {name, next, delay.data(), nullptr};
        execv(self, again);
    });
    std::printf("id %ld\nready\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    wait_for_input_to_close();
    _exit(0);
}

[[noreturn]] void then_cat(long microseconds)
{
    usleep(static_cast<useconds_t>(microseconds));
    become_cat(0);
    fail("exec");
}

[[noreturn]] void opens(const char* path)
{
    int file = open(path, O_RDONLY | O_CLOEXEC);
    std::printf("error %d\n", file < 0 ? errno : 0);
    std::fflush(stdout);
    _exit(0);
}

[[noreturn]] void unrandomised(char** program)
{
    if (personality(ADDR_NO_RANDOMIZE) == -1)
        fail("personality");
    execv(program[0], program);
    fail("exec");
}

[[noreturn]] void in_cgroup(const std::string& folder, char** program)
{
    std::string procs = folder + "/cgroup.procs";
    FILE* file = std::fopen(procs.c_str(), "w");
    if (file == nullptr || std::fprintf(file, "%ld\n", static_cast<long>(getpid())) < 0 || std::fclose(file) != 0)
        fail("cgroup");
    execv(program[0], program);
    fail("exec");
}

[[noreturn]] void in_groups(long count, char** program)
{
    std::vector<gid_t> groups;
    for (long group = 0; group < count; ++group)
        groups.push_back(static_cast<gid_t>(100000 + group));
    if (setgroups(groups.size(), groups.data()) != 0)
        fail("groups");
    execv(program[0], program);
    fail("exec");
}

[[noreturn]] void ids()
{
    std::printf("ids %ld %ld %ld %ld\n", static_cast<long>(getuid()), static_cast<long>(geteuid()),
                static_cast<long>(getgid()), static_cast<long>(getegid()));
    std::fflush(stdout);
    _exit(0);
}

[[noreturn]] void brief(long microseconds)
{
    std::printf("id %ld\nready\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    usleep(static_cast<useconds_t>(microseconds));
    _exit(0);
}

constexpr int any = INT_MAX;

// A mode by its name, the fewest and the most arguments that may follow
// the name, and what it does with them; none returns.
struct mode {
    std::string_view name;
    int fewest;
    int most;
    void (*run)(int count, char** arguments);
};

const mode modes[] = {
    {"churn", 0, any, [](int, char**) { churn(); }},
    {"many", 3, 4,
     [](int count, char** arguments) {
         const auto length = static_cast<std::size_t>(std::atol(arguments[2]));
         many(long_path(arguments[0], length, count == 4 ? arguments[3] : "f"), std::atol(arguments[1]), nullptr);
     }},
    {"exec", 2, 2,
     [](int, char** arguments) { many(long_path(arguments[0], 60, "f"), std::atol(arguments[1]), become_cat); }},
    {"exec-churn", 2, 2,
     [](int, char** arguments) { many(long_path(arguments[0], 60, "f"), std::atol(arguments[1]), become_churn); }},
    {"orphan", 0, any, [](int, char**) { orphan(); }},
    {"mover", 2, 2, [](int, char** arguments) { mover(arguments[0], std::atol(arguments[1])); }},
    {"blocked", 1, any, [](int, char** arguments) { blocked(arguments); }},
    {"flicker", 1, 1, [](int, char** arguments) { flicker(std::atol(arguments[0])); }},
    {"deep", 2, 3,
     [](int count, char** arguments) {
         deep(arguments[0], std::atoi(arguments[1]), count == 3 ? std::atol(arguments[2]) : 1, false);
     }},
    {"deep-distinct", 3, 3,
     [](int, char** arguments) { deep(arguments[0], std::atoi(arguments[1]), std::atol(arguments[2]), true); }},
    {"twice", 1, 1, [](int, char** arguments) { twice(arguments[0]); }},
    {"then_cat", 1, 1, [](int, char** arguments) { then_cat(std::atol(arguments[0])); }},
    {"opens", 1, 1, [](int, char** arguments) { opens(arguments[0]); }},
    {"names", 2, any, [](int count, char** arguments) { names(arguments[0], count - 1, arguments + 1); }},
    {"at", 1, any, [](int count, char** arguments) { at(count, arguments); }},
    {"seccomp", 3, any,
     [](int, char** arguments) {
         under_seccomp({{SYS_mmap, std::atoi(arguments[0])}}, std::strtoull(arguments[1], nullptr, 16), arguments + 2);
     }},
    {"seccomp-end", 2, any,
     [](int, char** arguments) {
         under_seccomp({{SYS_mmap, ENOMEM}, {SYS_mincore, ENOMEM}, {SYS_munmap, EINVAL}},
                       std::strtoull(arguments[0], nullptr, 16), arguments + 1);
     }},
    {"unrandomised", 1, any, [](int, char** arguments) { unrandomised(arguments); }},
    {"cgroup", 2, any, [](int, char** arguments) { in_cgroup(arguments[0], arguments + 1); }},
    {"aio-exec", 2, any, [](int, char** arguments) { aio_exec(arguments[0], arguments + 1); }},
    {"aio", 2, any,
     [](int count, char** arguments) {
         start_pending_read(arguments[0]);
         // An input that never closes: the target lives until it is ended.
         int input[2];
         if (pipe(input) != 0 || dup2(input[0], 0) != 0)
             fail("input");
         run_mode(count, arguments);
     }},
    {"limit", 3, any, [](int, char** arguments) { limited(arguments[0], arguments[1], arguments + 2); }},
    {"ids", 0, any, [](int, char**) { ids(); }},
    {"groups", 2, any, [](int, char** arguments) { in_groups(std::atol(arguments[0]), arguments + 1); }},
    {"brief", 1, 1, [](int, char** arguments) { brief(std::atol(arguments[0])); }},
};

// The mode that arguments[1] names, given what follows it.
void run_mode(int count, char** arguments)
{
    if (count > 1)
        for (const mode& entry : modes)
            if (entry.name == arguments[1] && count - 2 >= entry.fewest && count - 2 <= entry.most)
                entry.run(count - 2, arguments + 2);
    fail("usage");
}

}

int main(int count, char** arguments)
{
    run_mode(count, arguments);
}
