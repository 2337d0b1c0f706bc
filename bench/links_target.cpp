// One file under many names, each name mapped once, for the benchmark of
// names that share a device and an inode (bench/run-links):
//   links FOLDER COUNT   COUNT hard links of one file
//   binds FOLDER COUNT   the file bind-mounted on COUNT empty files (root,
//                        in a mount namespace of its own)
// Says its id, then waits until its input closes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::printf("failed %s\n", what);
    std::fflush(stdout);
    std::exit(2);
}

}

int main(int count, char** arguments)
{
    if (count != 4)
        fail("usage: links_target links|binds FOLDER COUNT");
    const std::string mode = arguments[1];
    const std::string folder = arguments[2];
    const long names = std::atol(arguments[3]);
    const long page = sysconf(_SC_PAGESIZE);
    const std::string file = folder + "/file";
    int made = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (made < 0 || ftruncate(made, page) != 0)
        fail("file");
    close(made);
    for (long i = 0; i < names; ++i) {
        std::string name = folder + "/name-" + std::to_string(i);
        if (mode == "links") {
            if (link(file.c_str(), name.c_str()) != 0)
                fail("link");
        } else {
            int empty = open(name.c_str(), O_RDONLY | O_CREAT, 0644);
            if (empty < 0 || close(empty) != 0 || mount(file.c_str(), name.c_str(), nullptr, MS_BIND, nullptr) != 0)
                fail("bind");
        }
        int opened = open(name.c_str(), O_RDONLY);
        if (opened < 0 || mmap(nullptr, page, PROT_READ, MAP_PRIVATE, opened, 0) == MAP_FAILED)
            fail("map");
        close(opened);
    }
    std::printf("%ld\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
