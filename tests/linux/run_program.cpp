/*
 * Starts programs with posix_spawn on chosen standard streams, waits for them and turns the way
 * they ended into one number. Each way of starting fills a list of file actions and hands it to
 * one shared launcher, which adds the last action, starts the child and destroys the list. Output
 * that goes to files lands in one scratch folder, made at the first request for a path in it and
 * removed at exit. A program started on pipes or in the background must later be stopped or
 * finished, since that is where its status is collected.
 */
#include "run_program.hpp"

#include "run_program_platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace {

// The child gets its three standard streams and no other descriptor of
// the test's (or of whatever ran the test), so that a limit on its
// descriptors counts from three.
pid_t spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t& actions)
{
    // Actions run in the order they were added, so this comes last, after the callers' copies from
    // higher descriptors are made.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The array must end in a null pointer. Its other entries borrow the strings of arguments, and
    // argv[0] is used as a path, without a search of PATH.
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// An exit with 3 gives 3; a death by signal 9 gives 137, as a shell reports it.
int wait_for(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the folder holds, however deep: a folder at a time, so that no
// path grows past PATH_MAX.
void remove_contents(int folder)
{
    // From here closedir closes the descriptor too; only when this fails is it still ours to
    // close. Callers therefore never close the folder they pass.
    DIR* list = fdopendir(folder);
    if (list == nullptr) {
        close(folder);
        return;
    }
    while (const dirent* entry = readdir(list)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Unlinking is tried first, so a symbolic link goes itself and not what it points to. Only
        // the errors a folder gives lead on to the descent.
        if (unlinkat(dirfd(list), name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        int inner = openat(dirfd(list), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0)
            remove_contents(inner);
        // Succeeds only once the folder is empty, hence after the recursion.
        unlinkat(dirfd(list), name.c_str(), AT_REMOVEDIR);
    }
    closedir(list);
}

std::string scratch_folder;

void remove_scratch_folder()
{
    int folder = open(scratch_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
        remove_contents(folder);
    rmdir(scratch_folder.c_str());
}

// The child's stream to the file of the path, made anew; no stream where
// the path is "closed".
void add_output(posix_spawn_file_actions_t& actions, int stream, const std::string& path)
{
    if (path == "closed")
        posix_spawn_file_actions_addclose(&actions, stream);
    else
        posix_spawn_file_actions_addopen(&actions, stream, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

}

std::string own_folder()
{
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        throw std::runtime_error("cannot find the test's own program");
    std::string own(path, static_cast<std::size_t>(length));
    return own.substr(0, own.rfind('/'));
}

std::string program_path(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

std::string scratch_path(const std::string& name)
{
    if (scratch_folder.empty()) {
        const char* temporary = std::getenv("TMPDIR");
        std::string folder = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp")
            + "/vaswalk-test-XXXXXX";
        // The six X are replaced in place, so folder then holds the real name. The shared name is
        // set only after success, and a later call can try again.
        if (mkdtemp(folder.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder under " + folder);
        scratch_folder = folder;
        std::atexit(remove_scratch_folder);
    }
    return scratch_folder + "/" + name;
}

run_result run_with_streams(const std::vector<std::string>& arguments, const std::string& out_path,
                            const std::string& err_path, int)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    add_output(actions, 1, out_path);
    add_output(actions, 2, err_path);
    // Only the status is filled in; the output stays in the files of the two paths.
    run_result result = {};
    result.status = wait_for(spawn(arguments, actions));
    return result;
}

running_program start_program(const std::vector<std::string>& arguments)
{
    running_program program = {};
    int input[2], output[2];
    // Close-on-exec keeps these ends out of other children, while the copies made by dup2 lose the
    // flag and survive as streams 0 and 1.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    pid_t child = spawn(arguments, actions);
    // With the child's ends still open here, reading its output would never reach the end.
    close(input[0]);
    close(output[1]);
    program.id = child;
    program.input = input[1];
    program.output = output[0];
    return program;
}

bool read_byte(running_program& program, char& c)
{
    return read(program.output, &c, 1) == 1;
}

int stop_program(running_program& program)
{
    // Closing the input first lets a child that reads to the end finish; waiting first could block
    // for good. The output stays open until the child has ended, so that its last writes don't
    // fail.
    close(program.input);
    int status = wait_for(static_cast<pid_t>(program.id));
    close(program.output);
    return status;
}

background_program start_in_background(const std::vector<std::string>& arguments, int output)
{
    // Numbers the files, bg-out1 and bg-err1 for the first run, so that overlapping runs don't
    // share them.
    static int runs = 0;
    ++runs;
    background_program program = {0, scratch_path("bg-out" + std::to_string(runs)),
                                  scratch_path("bg-err" + std::to_string(runs))};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A descriptor of 0 or more becomes the child's standard output, and out_path is then not
    // created here.
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        add_output(actions, 1, program.out_path);
    add_output(actions, 2, program.err_path);
    program.id = spawn(arguments, actions);
    return program;
}

run_result finish_in_background(const background_program& program)
{
    run_result result = {};
    // The wait comes before the reading, so that the files hold all the program wrote.
    result.status = wait_for(static_cast<pid_t>(program.id));
    result.out = read_file(program.out_path);
    result.err = read_file(program.err_path);
    return result;
}

// The terminal's side is read until the program and all it started have
// closed theirs, when the read fails with EIO.
run_result run_on_terminal(const std::vector<std::string>& arguments)
{
    int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
        throw std::runtime_error("cannot make a terminal");
    std::string err_path = scratch_path("terminal-err" + std::to_string(terminal));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, ptsname(terminal), O_WRONLY | O_NOCTTY, 0);
    add_output(actions, 2, err_path);
    pid_t child = spawn(arguments, actions);
    run_result result = {};
    char piece[4096];
    // Read before waiting: a terminal buffers little, and a child with more to write would block.
    // By default the terminal turns each "\n" into "\r\n", which is what result.out then holds.
    for (;;) {
        ssize_t got = read(terminal, piece, sizeof piece);
        if (got > 0)
            result.out.append(piece, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(terminal);
    result.status = wait_for(child);
    result.err = read_file(err_path);
    return result;
}
