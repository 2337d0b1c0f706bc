// The tool under the limits that users, shells and containers set: a
// whole, true map with status 0, or the report of the real cause with
// status 1 and an exact beginning of the map; never a signal, never the
// wrong process, never a guessed bound.
#include "case_name.hpp"
#include "map_check.hpp"
#include "run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string program = tool_program();
const std::string hostile_target = test_program("hostile_target");

const std::string lowest_address_file = "/proc/sys/vm/mmap_min_addr";
const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));

bool has_program(const std::string& path)
{
    return access(path.c_str(), X_OK) == 0;
}

bool is_root()
{
    return geteuid() == 0;
}

// Root, and free to make the mount and pid namespaces that some tests set
// their limits in: not so in a container without CAP_SYS_ADMIN, nor
// where there is no unshare.
bool makes_namespaces()
{
    static const bool free_root = is_root() && has_program("/usr/bin/unshare")
        && run_program({"/usr/bin/unshare", "--mount", "--pid", "--fork", "/bin/true"}).status == 0;
    return free_root;
}

// The tool's command under a limit of its resources, set by a target of
// the tests' own before it starts the tool.
std::vector<std::string> limited(const std::string& name, unsigned long long value)
{
    return {hostile_target, "limit", name, std::to_string(value)};
}

std::string report_of(int code)
{
    return report_pattern(std::to_string(code), "\n", regex_escape(strerrordesc_np(code)));
}

std::uint64_t lowest_mappable_address()
{
    std::uint64_t lowest = std::stoull(read_file(lowest_address_file));
    lowest = (lowest + page - 1) / page * page;
    return lowest < page ? page : lowest;
}

// Whether the kernel is the tests' own, as in the cross stage's boots
// (tests/cross/init says so), where they may change its settings: never
// on a machine of someone's, where a run cut short, or a test run beside
// them, would meet the setting changed.
bool kernel_is_the_tests_own()
{
    const char* own = std::getenv("VASWALK_OWN_KERNEL");
    return own != nullptr && std::string(own) == "1";
}

const char* const own_kernel_only = "changes a kernel setting, which is done only where the kernel is the tests' own: "
                                    "the cross stage's boots (tests/cross/run)";

// The lowest address a process may map, above a page for as long as it
// lives, so that a map starting at a guessed page is told from one
// starting at the true bound. 65536 is Debian's own setting; the old one
// comes back at the end. Only where the kernel is the tests' own.
class raised_lowest_address {
public:
    raised_lowest_address()
    {
        if (lowest_mappable_address() > page || !kernel_is_the_tests_own())
            return;
        previous_ = read_file(lowest_address_file);
        std::ofstream(lowest_address_file) << "65536\n";
    }
    ~raised_lowest_address()
    {
        if (!previous_.empty())
            std::ofstream(lowest_address_file) << previous_;
    }
    raised_lowest_address(const raised_lowest_address&) = delete;
    raised_lowest_address& operator=(const raised_lowest_address&) = delete;

private:
    std::string previous_;
};

// The lowest address a process may map set to a value for as long as it
// lives, the old setting back at the end; set is false where it could not
// be changed.
class lowest_address_set {
public:
    explicit lowest_address_set(std::uint64_t value) : previous_(read_file(lowest_address_file))
    {
        std::ofstream(lowest_address_file) << value << "\n";
        set = std::stoull(read_file(lowest_address_file)) == value;
    }
    ~lowest_address_set() { std::ofstream(lowest_address_file) << previous_; }
    lowest_address_set(const lowest_address_set&) = delete;
    lowest_address_set& operator=(const lowest_address_set&) = delete;
    bool set = false;

private:
    std::string previous_;
};

// The arguments, run inside a mount namespace of their own with a fresh
// /proc mounted with the options given.
std::vector<std::string> under_proc(const std::string& options, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                        "mount -t proc -o " + options + " proc /proc && exec \"$0\" \"$@\""};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The arguments, run inside a mount namespace of their own without /proc.
std::vector<std::string> without_proc(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c", "umount -l /proc && exec \"$0\" \"$@\""};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// One limit or setting the tool is run under, on a target of its own:
// the map it must write whole, or the codes it may report instead. What
// was written before a report is an exact beginning of the map; with
// written set, exactly that many bytes of it.
struct limit_case {
    const char* what;
    std::vector<std::string> setting;  // the command that runs the tool in it
    std::vector<std::string> target;   // after the target's mode, the folder it is given
    bool whole_map_allowed;
    std::vector<int> codes;
    long written = -1;
    bool true_lower_bound = false;  // with the lowest mappable address above a page
    bool namespaces_only = false;
    bool without_sanitizer = false;  // the sanitizers need more address space and stack
};

void PrintTo(const limit_case& c, std::ostream* out)
{
    *out << c.what;
}

class UnderALimit : public testing::TestWithParam<limit_case> {};

TEST_P(UnderALimit, GivesAWholeMapOrTheRealCause)
{
    const limit_case& c = GetParam();
#ifdef VASWALK_SANITIZE
    if (c.without_sanitizer)
        GTEST_SKIP() << "the sanitizers do not run under this limit";
#endif
    if (c.namespaces_only && !makes_namespaces())
        GTEST_SKIP() << "needs root free to make namespaces, and unshare";
    std::string folder = scratch_path(c.what);
    mkdir(folder.c_str(), 0755);
    std::vector<std::string> start = {hostile_target, c.target[0], folder};
    start.insert(start.end(), c.target.begin() + 1, c.target.end());
    layout target = start_layout(start);

    run_result whole;
    run_result run;
    std::uint64_t lower = 0;
    {
        std::unique_ptr<raised_lowest_address> raised;
        if (c.true_lower_bound) {
            raised = std::make_unique<raised_lowest_address>();
            if (lowest_mappable_address() <= page) {
                stop_program(target.process);
                GTEST_SKIP() << "the lowest mappable address is a page here; raising it " << own_kernel_only;
            }
        }
        lower = lowest_mappable_address();
        whole = run_program({program, target.facts.at("id")});
        std::vector<std::string> limited = c.setting;
        limited.push_back(program);
        limited.push_back(target.facts.at("id"));
        run = run_program(limited);
    }
    stop_program(target.process);

    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.out.substr(0, 17), hex16(lower) + "-") << whole.out.substr(0, 200);
    if (run.status == 0 && c.whole_map_allowed) {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.substr(0, 17), hex16(lower) + "-") << "the map starts elsewhere than the lowest address";
        EXPECT_TRUE(run.out == whole.out) << "not the map a run without the limit gives (" << run.out.size()
                                          << " bytes of " << whole.out.size() << ")";
        return;
    }
    ASSERT_EQ(run.status, 1) << run.err.substr(0, 2000);
    bool reported = false;
    for (int code : c.codes)
        reported = reported || std::regex_match(run.err, std::regex(report_of(code)));
    EXPECT_TRUE(reported) << "not the report of an accepted cause: " << run.err;
    EXPECT_TRUE(whole.out.compare(0, run.out.size(), run.out) == 0) << "not a beginning of the map";
    if (c.written >= 0) {
        EXPECT_EQ(static_cast<long>(run.out.size()), c.written);
    }
}

const std::vector<std::string> small_target = {"many", "100", "100"};

// The tool's command with one of its standard streams closed.
std::vector<std::string> with_stream_closed(int stream)
{
    return {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + std::to_string(stream) + "<&-"};
}

// A stack of 32 KiB, or two pages where pages are larger: the kernel gives
// a stack limit in whole pages, and with one of 64 KiB pages, less than a
// page leaves a program only what its arguments leave of that page.
const unsigned long long small_stack = std::max<unsigned long long>(32768, 2 * page);

// 20,000 pages that take turns between two files of 4,000-byte paths:
// some 80 MB of names, more than the address space the tool may have, and
// little enough for the test's copies of the map on a machine of 1 GiB.
const std::vector<std::string> large_names_target = {"deep", "20", "20000"};

INSTANTIATE_TEST_SUITE_P(Limits, UnderALimit, testing::ValuesIn(std::vector<limit_case>{
    // Three descriptors besides the standard streams, as the manual page
    // says, and one fewer.
    {.what = "three descriptors", .setting = limited("nofile", 6), .target = small_target,
     .whole_map_allowed = true, .codes = {}},
    {.what = "two descriptors", .setting = limited("nofile", 5), .target = small_target,
     .whole_map_allowed = false, .codes = {EMFILE}, .written = 0},
    {.what = "proc of processes alone", .setting = under_proc("subset=pid", {}), .target = small_target,
     .whole_map_allowed = true, .codes = {ENOENT}, .true_lower_bound = true, .namespaces_only = true},
    {.what = "no proc", .setting = without_proc({}), .target = small_target, .whole_map_allowed = false,
     .codes = {ENOENT}, .written = 0, .namespaces_only = true, .without_sanitizer = true},
    // The map to a file that may not grow past 4 KiB: the signal is the
    // report's, not the end of the run.
    {.what = "a small file size", .setting = limited("fsize", 4096), .target = small_target,
     .whole_map_allowed = false, .codes = {EFBIG}, .written = 4096},
    {.what = "little address space", .setting = limited("as", 64000000), .target = large_names_target,
     .whole_map_allowed = true, .codes = {ENOMEM}, .without_sanitizer = true},
    {.what = "small stack", .setting = limited("stack", small_stack), .target = small_target,
     .whole_map_allowed = true, .codes = {}, .without_sanitizer = true},
    // A standard stream left closed, as by a daemon or a cron job: the map
    // whole, or, where it is standard output, the report of its writes.
    {.what = "no standard input", .setting = with_stream_closed(0), .target = small_target,
     .whole_map_allowed = true, .codes = {}},
    {.what = "no standard error", .setting = with_stream_closed(2), .target = small_target,
     .whole_map_allowed = true, .codes = {}},
    {.what = "no standard output", .setting = with_stream_closed(1), .target = small_target,
     .whole_map_allowed = false, .codes = {EBADF}, .written = 0},
}), case_name());


// Runs the arguments as the otherwise unused user 54321.
std::vector<std::string> as_unused_user(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=54321", "--regid=54321", "--clear-groups"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Whether that user may run the tool where it lies: not in a build folder
// under one that only root may enter, as a package build's may be.
bool unused_user_runs_the_tool()
{
    return is_root() && has_program("/usr/bin/setpriv")
        && run_program(as_unused_user({"/usr/bin/test", "-x", program})).status == 0;
}

// At the task limit of its user, where no thread can be had for the watch
// on the target, the tool maps its own process as cat shows it: without
// the watch.
TEST(TaskLimit, TheToolMapsWithoutAWatch)
{
#ifdef VASWALK_SANITIZE
    GTEST_SKIP() << "the leak checker needs a task of its own at the end";
#endif
    if (!unused_user_runs_the_tool())
        GTEST_SKIP() << "needs root, setpriv, and a tool that another user may run";
    run_result run = run_program(as_unused_user({hostile_target, "limit", "nproc", "1", program}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(program), std::string::npos) << run.out.substr(0, 300);
    EXPECT_NE(run.err.find("Usage: "), std::string::npos) << run.err;
    // A reading that fails there is still reported: another user's map.
    run_result denied = run_program(
        as_unused_user({hostile_target, "limit", "nproc", "1", program, std::to_string(getpid())}));
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.out, "");
    EXPECT_TRUE(std::regex_match(denied.err, std::regex(report_of(EACCES)))) << denied.err;
}

// Another user's process, whose map the kernel keeps from this user: the
// report of the open of the map, permission denied.
TEST(Access, AnotherUsersMapGivesTheReportOfItsOpen)
{
    if (!unused_user_runs_the_tool())
        GTEST_SKIP() << "needs root, setpriv, and a tool that another user may run";
    run_result run = run_program(as_unused_user({program, std::to_string(getpid())}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(EACCES)))) << run.err;
}

// Without /proc the tool's own process is not said to be gone: the report
// is that /proc is not there.
TEST(NoProc, TheOwnProcessGivesTheReportOfNoFile)
{
#ifdef VASWALK_SANITIZE
    GTEST_SKIP() << "the sanitizers' runtime reads /proc";
#endif
    if (!makes_namespaces())
        GTEST_SKIP() << "needs root free to make namespaces, and unshare";
    run_result run = run_program(without_proc({program}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(ENOENT)))) << run.err;
}

// In a pid namespace that still sees the outer /proc, the tool's own id
// there names another process, or none, in /proc; with no argument the
// map is still the tool's own, as pid 1 of the namespace too.
TEST(PidNamespace, WithNoArgumentTheMapIsTheToolsOwn)
{
    if (!makes_namespaces())
        GTEST_SKIP() << "needs root free to make namespaces, and unshare";
    for (const std::string& shell : {std::string("\"$0\"; exit $?"), std::string("exec \"$0\"")}) {
        SCOPED_TRACE(shell);
        run_result run = run_program({"/usr/bin/unshare", "--pid", "--fork", "/bin/sh", "-c", shell, program});
        EXPECT_EQ(run.status, 0) << run.err;
        if (run.status != 0)
            continue;
        std::vector<std::string> lines = lines_of(run.out, "\n");
        expect_whole_map(lines);
        EXPECT_GT(image_lines_naming(lines, real_path(program)), 0) << "not the tool's map:\n" << run.out.substr(0, 3000);
    }
}

// In a pid namespace that still sees the outer /proc, an id is the one
// that /proc gives: the tool's own id in the namespace names another
// process there, which is mapped, or reported, as any other.
TEST(PidNamespace, AnIdNamesTheProcessOfTheProcItReads)
{
    if (!makes_namespaces())
        GTEST_SKIP() << "needs root free to make namespaces, and unshare";
    // The shell is 1 in the namespace, the tool 2: in the outer /proc, 2
    // is the kernel's thread daemon, which has no address space.
    if (read_file("/proc/2/comm") == "kthreadd\n") {
        run_result run = run_program({"/usr/bin/unshare", "--pid", "--fork", "/bin/sh", "-c", "\"$0\" 2; exit $?",
                                      program});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(ESRCH)))) << run.err;
    }
    // The tool is 1 in the namespace: the outer /proc's 1 is init, whose
    // map this test may read or not (a sandbox's init may be closed even
    // to root); the tool may as much.
    int init_maps = open("/proc/1/maps", O_RDONLY | O_CLOEXEC);
    const int refused = init_maps < 0 ? errno : 0;
    if (init_maps >= 0)
        close(init_maps);
    run_result run = run_program({"/usr/bin/unshare", "--pid", "--fork", program, "1"});
    if (refused != 0) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "") << "a map where init's may not be read: the tool's own?";
        EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(refused)))) << run.err;
        return;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "the notice of a run on the tool's own process";
    std::vector<std::string> lines = lines_of(run.out, "\n");
    expect_whole_map(lines);
    EXPECT_EQ(image_lines_naming(lines, real_path(program)), 0) << "the tool's own map:\n" << run.out.substr(0, 3000);
}

// The process starts another program while the tool reads its map, and
// that one another again while the map is read the second time: the
// process lives on, so the run gives a whole map, of whichever program.
// strace widens the windows: each look at the open map (a one-byte read
// at its start) waits a second first. The first program starts at 0.5 s,
// in the wait after the first read; the second 2 s later, in the wait
// after the map has been opened again and read.
TEST(Exec, TwoProgramsStartedDuringOneReadGiveAWholeMap)
{
    const std::string strace = "/usr/bin/strace";
    if (!has_program(strace))
        GTEST_SKIP() << "needs strace";
#ifdef VASWALK_SANITIZE
    // The leak checker cannot run under a tracer; the rest of the
    // sanitizers can.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
    for (int attempt = 0; attempt < 3 && !testing::Test::HasFailure(); ++attempt) {
        SCOPED_TRACE(attempt);
        layout target = start_layout({hostile_target, "twice", "2000000"});
        const std::string id = target.facts.at("id");
        background_program tool = start_in_background({strace, "-o", "/dev/null", "-P", "/proc/" + id + "/maps",
                                                       "-e", "trace=pread64", "-e",
                                                       "inject=pread64:delay_enter=1000000", program, id});
        usleep(500000);
        kill(static_cast<pid_t>(target.process.id), SIGUSR1);
        run_result run = finish_in_background(tool);
        bool lives = waitpid(static_cast<pid_t>(target.process.id), nullptr, WNOHANG) == 0;
        stop_program(target.process);

        ASSERT_TRUE(lives);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        expect_whole_map(lines_of(run.out, "\n"));
    }
}

// The codes the manual page lists for Linux, in its ERRORS section.
std::vector<int> listed_codes(const std::string& manual_page)
{
    std::string manual = read_file(manual_page);
    std::size_t start = manual.find("\n.SH ERRORS\n");
    std::size_t end = manual.find("\n.SH ", start + 1);
    std::string section = manual.substr(start, end - start);
    std::vector<int> codes;
    static const std::regex entry(R"(\n\.TP\n\.B ([0-9]+) )");
    for (std::sregex_iterator at(section.begin(), section.end(), entry), last; at != last; ++at)
        codes.push_back(std::stoi((*at)[1]));
    return codes;
}

// With /proc mounted hidepid=1, another user's processes may not be
// looked into: the report gives the kernel's own code for the map, and
// the manual page lists it.
TEST(HiddenProcesses, TheReportGivesTheKernelsCode)
{
    if (!makes_namespaces() || !has_program("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root free to make namespaces, unshare and setpriv";
    std::string folder = scratch_path("hidden");
    mkdir(folder.c_str(), 0755);
    layout target = start_layout({hostile_target, "many", folder, "4", "60"});
    const std::string id = target.facts.at("id");
    const std::vector<std::string> other_user = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                 "--clear-groups"};
    auto as_other_user = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), other_user.begin(), other_user.end());
        return run_program(under_proc("hidepid=1", arguments));
    };
    run_result opened = as_other_user({hostile_target, "opens", "/proc/" + id + "/maps"});
    run_result run = as_other_user({program, id});
    stop_program(target.process);

    std::smatch match;
    ASSERT_TRUE(std::regex_match(opened.out, match, std::regex("error ([0-9]+)\n"))) << opened.out << opened.err;
    int code = std::stoi(match[1]);
    ASSERT_NE(code, 0) << "the map could be opened";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(code)))) << run.err;
    const std::string manual_page = source_file("doc/vaswalk.1.in");
    if (manual_page.empty())
        GTEST_SKIP() << "VASWALK_SOURCE_DIR does not name the sources, whose manual page lists the codes";
    std::vector<int> codes = listed_codes(manual_page);
    EXPECT_NE(std::count(codes.begin(), codes.end(), code), 0)
        << "the manual page does not list error " << code;
}

}

namespace {

// Pages that a target mapped at the bottom of its address space, below
// where the lowest mappable address then stands, or at 0 with the bound
// at 0: the map starts with them, whole.
struct low_pages_case {
    const char* what;
    std::uint64_t first_page;  // in pages
    std::uint64_t setting;     // the lowest mappable address, in pages
};

class LowPages : public testing::TestWithParam<low_pages_case> {};

TEST_P(LowPages, AreInTheMapWhole)
{
    if (!is_root())
        GTEST_SKIP() << "needs root";
    if (!kernel_is_the_tests_own())
        GTEST_SKIP() << "the test " << own_kernel_only;
    const low_pages_case& c = GetParam();
    const std::uint64_t first = c.first_page * page;
    std::unique_ptr<layout> target;
    {
        // Root may map below the bound anyway; only for a moment is it 0.
        lowest_address_set zero(0);
        if (!zero.set)
            GTEST_SKIP() << "the lowest mappable address cannot be changed here";
        try {
            target = std::make_unique<layout>(start_layout({hostile_target, "at", hex16(first), hex16(first + page)}));
        } catch (const std::exception& failure) {
            GTEST_SKIP() << "pages at the bottom cannot be mapped here: " << failure.what();
        }
    }
    run_result run;
    {
        lowest_address_set moved(c.setting * page);
        run = run_program({program, target->facts.at("id")});
    }
    stop_program(target->process);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.out, "\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], expected_line(first, 2 * page, "C  P  R-----  " + size_column(2 * page)));
    expect_map_prefix(lines, first, system_bounds().upper);
}

INSTANTIATE_TEST_SUITE_P(Bounds, LowPages, testing::ValuesIn(std::vector<low_pages_case>{
    {"below a raised bound", 1, 16},
    {"at zero with the bound at zero", 0, 0},
}), case_name());

// Probes for the end of user space that a seccomp filter answers falsely
// never make a wrong map. Refused throughout (ENOMEM, EINVAL), the pages
// the target has near the end must still be in the map, or the run ends
// with the report that the end could not be found. Claimed taken from
// 2^47 on (EEXIST), as Valgrind claims pages past its client's space,
// where mincore finds nothing mapped: those pages are past the end, and
// the map is whole. Where every call that asks says alike that the last
// page of user space is past the end, the end found is a page short, and
// the answers confirm it: the target's page there, past that end, shows
// it wrong, and the run must end with the report instead of a map without
// the page.
TEST(Bounds, FalseAnswersToTheProbesNeverMakeAWrongMap)
{
#if defined(__s390x__)
    GTEST_SKIP() << "mmap takes its arguments through memory here, out of a filter's reach";
#endif
#ifdef VASWALK_SANITIZE
    GTEST_SKIP() << "the sanitizers' runtime maps fixed pages of its own";
#endif
    const std::uint64_t end = system_bounds().upper + 1;
    const std::uint64_t near_end = end - 256 * page, last_page = end - page;
    layout target = start_layout({hostile_target, "at", hex16(near_end), hex16(last_page)});
    enum class outcome { map, report, either };
    const struct {
        std::vector<std::string> filter;
        outcome expected;
    } answers[] = {
        {{"seccomp", std::to_string(ENOMEM), "0"}, outcome::either},
        {{"seccomp", std::to_string(EINVAL), "0"}, outcome::either},
        {{"seccomp", std::to_string(EEXIST), "800000000000"}, end <= 0x800000000000 ? outcome::map : outcome::either},
        {{"seccomp-end", hex16(last_page)}, outcome::report},
    };
    for (const auto& answer : answers) {
        std::vector<std::string> arguments = {hostile_target};
        arguments.insert(arguments.end(), answer.filter.begin(), answer.filter.end());
        arguments.insert(arguments.end(), {program, target.facts.at("id")});
        SCOPED_TRACE(arguments[1] + " " + arguments[2]);
        run_result run = run_program(arguments);
        if (answer.expected != outcome::either) {
            EXPECT_EQ(run.status, answer.expected == outcome::map ? 0 : 1) << run.err;
        }
        if (run.status == 0 && answer.expected != outcome::report) {
            std::vector<std::string> lines = lines_of(run.out, "\n");
            expect_whole_map(lines);
            for (std::uint64_t address : {near_end, last_page})
                EXPECT_TRUE(has_line(lines, expected_line(address, page, "C  P  R-----  " + size_column(page))))
                    << "the page at " << hex16(address) << " is not in the map:\n"
                    << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(EFAULT)))) << run.err;
        }
    }
    stop_program(target.process);
}

// Under every limit of its address space, from 1 MiB to 8 MiB, the tool
// gives its whole map or the report of error 12. Where the limit leaves
// too little for the dynamic loader to map the C library or set up the
// program's thread, the loader says so and the run ends with 127 before
// the program starts; where it leaves too little for the kernel to map
// the program, its stack and the kernel's own pages, or for a static C
// library's start, the run ends with SIGSEGV (or the launcher with 127)
// before main. What that takes is the machine's: a run of the tool that
// ends before main under the same limit, with an argument that it
// refuses at once, shows it.
TEST(AddressSpace, EveryLimitGivesAMapOrTheReport)
{
#ifdef VASWALK_SANITIZE
    GTEST_SKIP() << "the sanitizers need far more address space";
#endif
    int maps = 0, reports = 0, not_started = 0;
    long started_from = 0;
    std::string by_limit;
    int last = -1;
    for (long kib = 1024; kib <= 8192; kib += 8) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const std::uint64_t limit = static_cast<std::uint64_t>(kib) * 1024;
        std::vector<std::string> command = limited("as", limit);
        command.push_back(program);
        run_result run = run_program(command);
        if (run.status != 127 && run.status != 128 + SIGSEGV && started_from == 0)
            started_from = kib;
        if (run.status != last) {
            last = run.status;
            by_limit.append(" ").append(std::to_string(kib)).append(": ").append(std::to_string(last));
        }
        if (run.status == 0) {
            expect_whole_map(lines_of(run.out, "\n"));
            EXPECT_EQ(run.err.rfind("\n\nUsage: ", 0), 0u) << run.err;
            ++maps;
        } else if (run.status == 1) {
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(ENOMEM)))) << run.err;
            ++reports;
        } else if (run.status == 127 && !run.err.empty()) {
            EXPECT_EQ(run.out, "");
            ++not_started;
        } else if (run.status == 128 + SIGSEGV) {
            EXPECT_EQ(run.out, "");
            command.push_back("not-a-process");
            run_result refused = run_program(command);
            EXPECT_NE(refused.status, 1) << "the tool starts under this limit, but faults when it maps: "
                                         << run.err.substr(0, 300);
            ++not_started;
        } else {
            ADD_FAILURE() << "status " << run.status << ": " << run.err.substr(0, 300);
        }
    }
    std::cout << "note: " << maps << " maps, " << reports << " reports of error 12, " << not_started
              << " runs that ended before the program started; the status from each limit on (KiB):" << by_limit
              << "; the program starts from " << started_from << " KiB on\n";
    EXPECT_GT(maps, 0);
}

// A memory cgroup of the test's own with a limit, under the test's own
// cgroup, v2 or v1, removed at the end; folder is empty where none can be
// made here. Nested, the limit is on it and the folder is a cgroup below
// it without one of its own.
class memory_cgroup {
public:
    explicit memory_cgroup(const std::string& limit, bool nested = false)
    {
        std::string own = read_file("/proc/self/cgroup");
        const struct {
            const char* root;
            const char* prefix;  // of the line of the hierarchy
            const char* limit_file;
        } kinds[] = {{"/sys/fs/cgroup", "0::", "memory.max"}, {"/sys/fs/cgroup/memory", ":memory:", "memory.limit_in_bytes"}};
        for (const auto& kind : kinds) {
            std::size_t at = own.find(kind.prefix);
            if (at == std::string::npos || (kind.prefix[0] == '0' && at != 0 && own[at - 1] != '\n'))
                continue;
            at += std::strlen(kind.prefix);
            std::string path = own.substr(at, own.find('\n', at) - at);
            std::string made = std::string(kind.root) + (path == "/" ? "" : path) + "/vaswalk-test-" + std::to_string(getpid());
            if (mkdir(made.c_str(), 0755) != 0)
                continue;
            // A cgroup's folder has its files as soon as it is made; a
            // folder of anything else has none.
            if (access((made + "/cgroup.procs").c_str(), F_OK) != 0
                || access((made + "/" + kind.limit_file).c_str(), W_OK) != 0) {
                rmdir(made.c_str());
                continue;
            }
            std::ofstream(made + "/" + kind.limit_file) << limit << "\n";
            if (access((made + "/memory.swap.max").c_str(), W_OK) == 0)
                std::ofstream(made + "/memory.swap.max") << "0\n";
            if (std::strtoull(read_file(made + "/" + kind.limit_file).c_str(), nullptr, 10) != std::stoull(limit)) {
                rmdir(made.c_str());
                continue;
            }
            limited = made;
            if (!nested) {
                folder = made;
                return;
            }
            if (access((made + "/cgroup.subtree_control").c_str(), W_OK) == 0)
                std::ofstream(made + "/cgroup.subtree_control") << "+memory\n";
            std::string below = made + "/below";
            if (mkdir(below.c_str(), 0755) == 0 && access((below + "/" + kind.limit_file).c_str(), F_OK) == 0) {
                folder = below;
                return;
            }
            rmdir(below.c_str());
            rmdir(made.c_str());
            limited.clear();
        }
    }
    // A process that has just ended may still be counted in it for a
    // moment (EBUSY).
    ~memory_cgroup()
    {
        for (const std::string& made : {folder != limited ? folder : std::string(), limited})
            for (int tries = 0; !made.empty() && rmdir(made.c_str()) != 0 && errno == EBUSY && tries < 200; ++tries)
                usleep(10000);
    }
    memory_cgroup(const memory_cgroup&) = delete;
    memory_cgroup& operator=(const memory_cgroup&) = delete;
    std::string folder;  // where the tool runs
    std::string limited;  // where the limit is
};

// A tmpfs of the test's own, unmounted at the end; folder is empty where
// none can be mounted.
class own_tmpfs {
public:
    own_tmpfs()
    {
        std::string made = scratch_path("tmpfs");
        mkdir(made.c_str(), 0755);
        if (run_program({"/bin/mount", "-t", "tmpfs", "-o", "size=1g", "tmpfs", made}).status == 0)
            folder = made;
    }
    ~own_tmpfs()
    {
        if (!folder.empty())
            run_program({"/bin/umount", folder});
    }
    own_tmpfs(const own_tmpfs&) = delete;
    own_tmpfs& operator=(const own_tmpfs&) = delete;
    std::string folder;
};

// The names of a target of pages mapped from count files at the end of
// paths of depth folders of 200 bytes; what the tool says of it.
run_result run_on_names(const std::string& name, int depth, int count, std::vector<std::string> setting)
{
    std::string folder = scratch_path(name);
    mkdir(folder.c_str(), 0755);
    layout target = start_layout({hostile_target, "deep-distinct", folder, std::to_string(depth), std::to_string(count)});
    setting.push_back(program);
    setting.push_back(target.facts.at("id"));
    run_result run = run_program(setting);
    stop_program(target.process);
    return run;
}

// Names that take more than an ordinary map (30 MB) are mapped where the
// machine has the memory for them, as it has here: MemAvailable counts
// kibibytes.
TEST(Memory, NamesPastAnOrdinaryMapAreMappedWhereThereIsRoom)
{
    run_result run = run_on_names("room-names", 1500, 100, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_GT(run.out.size(), 30000000u);
}

// Where the system says that no memory is available, the map takes none
// past an ordinary one: the report of error 12, not a map however large,
// while an ordinary map is still mapped;
// where it says nothing of it (a kernel before 3.14 has no MemAvailable),
// the map is bound by the cgroups alone, and whole here.
// The shell's words that mount, over /proc/meminfo, a copy of it whose
// MemAvailable line is the one given (none for an empty one).
std::string meminfo_mounted(const std::string& name, const std::string& line)
{
    std::string copy = scratch_path(name);
    std::ofstream(copy) << std::regex_replace(read_file("/proc/meminfo"), std::regex("MemAvailable:[^\n]*\n"), line);
    return "mount --bind " + copy + " /proc/meminfo && ";
}

TEST(Memory, WhatMeminfoSaysIsTheBound)
{
    if (!makes_namespaces())
        GTEST_SKIP() << "needs root free to make namespaces, and unshare";
    if (read_file("/proc/meminfo").find("MemAvailable:") == std::string::npos)
        GTEST_SKIP() << "no MemAvailable in /proc/meminfo here";
    const struct {
        const char* what;
        std::string line;  // in place of MemAvailable's
        int depth, count;  // of the target's names: count paths of 200 * depth bytes
        bool mapped;
    } cases[] = {{"nothing available", "MemAvailable:         0 kB\n", 1500, 100, false},
                 {"nothing available, an ordinary map", "MemAvailable:         0 kB\n", 1, 100, true},
                 {"not said", "", 1500, 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> bound = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                                meminfo_mounted("meminfo", c.line) + "exec \"$0\" \"$@\""};
        run_result run = run_on_names("meminfo-names-" + std::to_string(c.depth) + (c.mapped ? "-1" : "-0"), c.depth,
                                      c.count, bound);
        if (c.mapped) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_GT(run.out.size(), static_cast<std::size_t>(c.count) * 200 * c.depth);
            continue;
        }
        EXPECT_EQ(run.status, 1) << "status " << run.status;
        EXPECT_EQ(run.out.size(), 0u);
        EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(ENOMEM)))) << run.err;
    }
}

// What a cgroup of the unified hierarchy (version 2) says bounds the map
// as a version 1 cgroup's does, by its own files' names: in a cgroup
// namespace the tool's cgroup is the hierarchy's root, whose files are
// the test's own, on a tmpfs over /sys/fs/cgroup; a machine whose memory
// controller is version 1's has no such cgroup of its own to try.
struct unified_case {
    const char* what;
    const char* max;
    const char* current;
    const char* stat;
    bool mapped;
    bool meminfo_silent = false;  // no MemAvailable either, as before Linux 3.14
};

void PrintTo(const unified_case& c, std::ostream* out)
{
    *out << c.what;
}

class NamesInAUnifiedCgroup : public testing::TestWithParam<unified_case> {};

TEST_P(NamesInAUnifiedCgroup, AreBoundByItsFiles)
{
    const unified_case& c = GetParam();
    if (!makes_namespaces()
        || run_program({"/usr/bin/unshare", "--cgroup", "/bin/grep", "-qx", "0::/", "/proc/self/cgroup"}).status != 0)
        GTEST_SKIP() << "needs root free to make namespaces, a cgroup one among them, and the unified hierarchy";
    const std::string files = scratch_path("unified");
    mkdir(files.c_str(), 0755);
    std::ofstream(files + "/memory.max") << c.max << "\n";
    std::ofstream(files + "/memory.current") << c.current << "\n";
    std::ofstream(files + "/memory.stat") << c.stat;
    std::string meminfo = c.meminfo_silent ? meminfo_mounted("meminfo-silent", "") : "";
    const std::vector<std::string> cgroup = {
        "/usr/bin/unshare", "--mount", "--cgroup", "/bin/sh", "-c",
        meminfo + "mount -t tmpfs tmpfs /sys/fs/cgroup && cp " + files
            + "/* /sys/fs/cgroup/ && exec \"$0\" \"$@\""};
    run_result run = run_on_names("unified-names", 1500, 100, cgroup);
    if (c.mapped) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_GT(run.out.size(), 30000000u);
        return;
    }
    EXPECT_EQ(run.status, 1) << "status " << run.status << " " << run.err;
    EXPECT_EQ(run.out.size(), 0u);
    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(ENOMEM)))) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Memory, NamesInAUnifiedCgroup, testing::ValuesIn(std::vector<unified_case>{
    // Names of some 30 MB against half of what each cgroup leaves.
    {"no limit", "max", "0", "anon 0\ninactive_file 0\nactive_file 0\n", true},
    {"a limit of 40 MiB", "41943040", "0", "anon 0\ninactive_file 0\nactive_file 0\n", false},
    {"100 MiB all used", "104857600", "104857600", "anon 104857600\ninactive_file 0\nactive_file 0\n", false},
    {"100 MiB used by file pages", "104857600", "104857600",
     "anon 0\nshmem 0\ninactive_file 73400320\nactive_file 31457280\n", true},
    // Where nothing says what is left, nothing bounds the map.
    {"no limit and no word of memory available", "max", "0", "anon 0\ninactive_file 0\nactive_file 0\n", true, true},
}), case_name());

// In a memory cgroup, the map takes at most half of what the cgroup and
// every cgroup above it leave; memory it holds in tmpfs is not left,
// though the kernel counts it as cache, while the pages of files it has
// written are. A run past that ends with the report of error 12, and
// writes nothing; the kernel's OOM killer never ends it.
struct cgroup_case {
    const char* what;
    const char* limit;
    bool nested;
    int depth, count;  // of the target's names: count paths of 200 * depth bytes
    int tmpfs_mib;     // held in tmpfs by the cgroup
    int file_mib;      // of a file the cgroup wrote
    bool read_again;   // and read twice since, which makes its pages active
    bool mapped;       // the map whole, not the report
};

void PrintTo(const cgroup_case& c, std::ostream* out)
{
    *out << c.what;
}

class NamesInACgroup : public testing::TestWithParam<cgroup_case> {};

TEST_P(NamesInACgroup, EndInTheReport)
{
    const cgroup_case& c = GetParam();
    if (!is_root())
        GTEST_SKIP() << "needs root";
    memory_cgroup cgroup(c.limit, c.nested);
    if (cgroup.folder.empty())
        GTEST_SKIP() << "no memory cgroup of the test's own can be made here";
    std::unique_ptr<own_tmpfs> tmpfs;
    if (c.tmpfs_mib != 0) {
        tmpfs = std::make_unique<own_tmpfs>();
        if (tmpfs->folder.empty())
            GTEST_SKIP() << "no tmpfs of the test's own can be mounted here";
        std::string fill = "head -c " + std::to_string(c.tmpfs_mib) + "M /dev/zero >" + tmpfs->folder + "/fill";
        ASSERT_EQ(run_program({hostile_target, "cgroup", cgroup.folder, "/bin/sh", "-c", fill}).status, 0);
    }
    if (c.file_mib != 0) {
        std::string file = scratch_path("written");
        std::string fill = "head -c " + std::to_string(c.file_mib) + "M /dev/zero >" + file + " && sync " + file;
        if (c.read_again)
            fill += " && cat " + file + " >/dev/null && cat " + file + " >/dev/null";
        ASSERT_EQ(run_program({hostile_target, "cgroup", cgroup.folder, "/bin/sh", "-c", fill}).status, 0);
    }
    run_result run = run_on_names("cgroup-names-" + std::to_string(c.count), c.depth, c.count,
                                  {hostile_target, "cgroup", cgroup.folder});
    if (c.mapped) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_GT(run.out.size(), static_cast<std::size_t>(c.count) * 200 * c.depth);
        return;
    }
    EXPECT_EQ(run.status, 1) << "status " << run.status;
    EXPECT_EQ(run.out.size(), 0u);
    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(ENOMEM)))) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Memory, NamesInACgroup, testing::ValuesIn(std::vector<cgroup_case>{
    // 600 MB of names, far more than a container of 256 MiB has.
    {"far more than the cgroup has", "268435456", false, 1500, 2000, 0, 0, false, false},
    {"far more than the cgroup above has", "268435456", true, 1500, 2000, 0, 0, false, false},
    // Some 100 MB: less than the cgroup has, more than half of it.
    {"more than half of what the cgroup has", "268435456", false, 1500, 333, 0, 0, false, false},
    // Some 120 MB in 400 MiB, 300 of them held in tmpfs.
    {"more than what tmpfs leaves", "419430400", false, 1500, 400, 300, 0, false, false},
    // The same beside 300 MiB of a file's pages, which the kernel gives
    // back, inactive as written or active once read again: mapped.
    {"less than what file pages leave", "419430400", false, 1500, 400, 0, 300, false, true},
    {"less than what active file pages leave", "419430400", false, 1500, 400, 0, 300, true, true},
}), case_name());

// A copy of the tool made setuid or setgid, as by mistake, would show any
// process's map to any user: it refuses to run.
struct privilege_case {
    const char* what;
    mode_t mode;
};

class PrivilegedCopy : public testing::TestWithParam<privilege_case> {};

void copy_file(const std::string& from, const std::string& to, mode_t mode)
{
    std::ofstream(to, std::ios::binary) << std::ifstream(from, std::ios::binary).rdbuf();
    ASSERT_EQ(chmod(to.c_str(), mode), 0) << to;
}

TEST_P(PrivilegedCopy, RefusesToRun)
{
    if (!is_root() || !has_program("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv";
    std::string folder = scratch_path(GetParam().what);
    mkdir(folder.c_str(), 0755);
    chmod(folder.substr(0, folder.rfind('/')).c_str(), 0755);
    copy_file(program, folder + "/vaswalk", GetParam().mode);
    copy_file(hostile_target, folder + "/ids", GetParam().mode);
    const std::vector<std::string> other_user = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                 "--clear-groups"};
    auto as_other_user = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = other_user;
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_program(command);
    };
    run_result ids = as_other_user({folder + "/ids", "ids"});
    if (ids.out != "ids 65534 0 65534 65534\n" && ids.out != "ids 65534 65534 65534 0\n")
        GTEST_SKIP() << "the copy does not run with its owner's ids here (a nosuid mount?): " << ids.out << ids.err;

    layout target = start_layout({hostile_target, "churn"});
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{folder + "/vaswalk"}, {folder + "/vaswalk", target.facts.at("id")}}) {
        run_result run = as_other_user(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(EPERM)))) << run.err;
    }
    stop_program(target.process);
}

INSTANTIATE_TEST_SUITE_P(Modes, PrivilegedCopy, testing::ValuesIn(std::vector<privilege_case>{
    {"setuid", 04755},
    {"setgid", 02755},
}), case_name());

}
