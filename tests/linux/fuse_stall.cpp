// A file system that never answers a read, for the test of a target that
// stalls the kernel: fuse_stall FOLDER PROGRAM ARGS...
//
// In a mount namespace of its own, it mounts a FUSE file system on the
// folder, written on /dev/fuse itself, that holds one file, "stall", and
// keeps every read of it pending; then it starts the program there, which
// the file system outlives. It says "pid ID" of the program, "ready", and
// "stall" once a read is pending. When its input closes it unmounts, ends
// the program and closes the device, which fails the pending reads so
// that the program can end, and waits for it.
#include <linux/fuse.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t file_size = 1 << 20;
constexpr std::uint64_t file_node = 2;

[[noreturn]] void fail(const char* what)
{
    std::printf("failed %s: %s\n", what, std::strerror(errno));
    std::fflush(stdout);
    _exit(2);
}

void reply(int device, std::uint64_t unique, int error, const void* data = nullptr, std::size_t length = 0)
{
    std::vector<char> out(sizeof(fuse_out_header) + length);
    fuse_out_header header = {static_cast<std::uint32_t>(out.size()), -error, unique};
    std::memcpy(out.data(), &header, sizeof header);
    if (length != 0)
        std::memcpy(out.data() + sizeof header, data, length);
    if (write(device, out.data(), out.size()) < 0 && errno != ENOENT)
        std::fprintf(stderr, "fuse_stall: reply: %s\n", std::strerror(errno));
}

fuse_attr attributes(std::uint64_t node)
{
    fuse_attr a = {};
    a.ino = node;
    a.nlink = node == FUSE_ROOT_ID ? 2 : 1;
    a.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    a.size = node == FUSE_ROOT_ID ? 0 : file_size;
    a.blocks = a.size / 512;
    a.blksize = 4096;
    return a;
}

// The program, in the namespace, with no descriptor of this one's: a
// pipe end of its input would keep the input from closing.
pid_t start(char** program)
{
    pid_t child = fork();
    if (child != 0)
        return child;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, 0);
    dup2(nothing, 1);
    close_range(3, ~0U, 0);
    execv(program[0], program);
    _exit(127);
}

}

int main(int count, char** arguments)
{
    if (count < 3) {
        errno = EINVAL;
        fail("usage: fuse_stall FOLDER PROGRAM ARGS...");
    }
    const char* folder = arguments[1];
    signal(SIGPIPE, SIG_IGN);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("mount namespace");
    int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0)
        fail("/dev/fuse");
    std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (mount("fuse_stall", folder, "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        fail("mount");

    std::vector<char> request(1 << 20);
    pid_t child = 0;
    bool stalled = false;
    for (bool done = false; !done;) {
        pollfd watched[2] = {{device, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents != 0) {
            char input[256];
            if (read(0, input, sizeof input) <= 0)
                break;
        }
        if ((watched[0].revents & (POLLIN | POLLERR | POLLHUP)) == 0)
            continue;
        ssize_t got = read(device, request.data(), request.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT)
                continue;
            break;
        }
        fuse_in_header in;
        std::memcpy(&in, request.data(), sizeof in);
        const char* argument = request.data() + sizeof in;
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init;
            std::memcpy(&init, argument, sizeof init);
            fuse_init_out out = {};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = init.max_readahead;
            // An asynchronous direct read stays asynchronous: the program
            // goes on to its exec with the read pending.
            out.flags = init.flags & FUSE_ASYNC_DIO;
            out.max_background = 64;
            out.congestion_threshold = 48;
            out.max_write = 131072;
            out.time_gran = 1;
            reply(device, in.unique, 0, &out, sizeof out);
            child = start(arguments + 2);
            std::printf("pid %d\nready\n", static_cast<int>(child));
            std::fflush(stdout);
            break;
        }
        case FUSE_LOOKUP: {
            if (in.nodeid != FUSE_ROOT_ID || std::strcmp(argument, "stall") != 0) {
                reply(device, in.unique, ENOENT);
                break;
            }
            fuse_entry_out entry = {};
            entry.nodeid = file_node;
            entry.entry_valid = entry.attr_valid = 3600;
            entry.attr = attributes(file_node);
            reply(device, in.unique, 0, &entry, sizeof entry);
            break;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out = {};
            out.attr_valid = 3600;
            out.attr = attributes(in.nodeid);
            reply(device, in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_out out = {};
            out.fh = in.nodeid;
            if (in.opcode == FUSE_OPEN)
                out.open_flags = FOPEN_DIRECT_IO;
            reply(device, in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_READ:
            // Never answered.
            if (!stalled) {
                std::printf("stall\n");
                std::fflush(stdout);
            }
            stalled = true;
            break;
        case FUSE_READDIR:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
            reply(device, in.unique, 0);
            break;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            break;
        case FUSE_DESTROY:
            reply(device, in.unique, 0);
            done = true;
            break;
        default:
            reply(device, in.unique, ENOSYS);
        }
    }
    umount2(folder, MNT_DETACH);
    if (child > 0)
        kill(child, SIGKILL);
    close(device);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return 0;
}
