// Targets that change under the walk or vanish, and arguments of every
// shape: no crash, no hang, no malformed line, no false success.
#include "map_check.hpp"
#include "run_program.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string program = tool_program();
const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
const std::string hostile_target = test_program("hostile_target");
const std::string exec_ping = test_program("exec_ping");
const std::string exec_pong = test_program("exec_pong");


// The report of the code, with the C library's own text for it.
std::string report_of(int code)
{
    return report_pattern(std::to_string(code), "\n", regex_escape(strerrordesc_np(code)));
}

std::string no_process_report()
{
    return report_of(ESRCH);
}

// A run that reports that the process changed on every read of its map.
bool changed_on_every_read(const run_result& run)
{
    return run.status == 1 && std::regex_match(run.err, std::regex(report_of(EAGAIN)));
}

// The seconds since started, on the monotonic clock.
double seconds_since(const timespec& started)
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - started.tv_sec) + static_cast<double>(now.tv_nsec - started.tv_nsec) / 1e9;
}

// That many runs of the tool on the process, or as many as a minute
// holds once a tenth of them have run, as on an emulated machine: each
// map that a run gives goes to the check, with the run's number; every
// other run must report that the process changed on every read. The
// count of runs and of those reports.
struct run_count {
    int runs;
    int reports;
};

template <typename Check>
run_count runs_on(const std::string& id, int runs, Check check)
{
    int reports = 0, run_number = 0;
    timespec started = {};
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (; run_number < runs && !testing::Test::HasFailure() && (run_number < runs / 10 || seconds_since(started) < 60);
         ++run_number) {
        run_result run = run_program({program, id});
        if (run.status == 1) {
            EXPECT_TRUE(changed_on_every_read(run)) << run.err;
            ++reports;
        } else if (run.status != 0) {
            ADD_FAILURE() << "status " << run.status << ": " << run.err;
        } else {
            check(run, run_number);
        }
    }
    return {run_number, reports};
}

// A map that ends early must have ended through the region query's report.
void expect_map_or_report(const run_result& run)
{
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
    std::vector<std::string> lines = lines_of(run.out, "\n");
    if (run.status == 0) {
        EXPECT_EQ(run.err, "");
        expect_whole_map(lines);
    } else {
        EXPECT_TRUE(std::regex_match(run.err, std::regex(no_process_report()))) << run.err;
    }
}

// The process lives on throughout, so every walk gives its whole map.
TEST(Hostile, ATargetThatMapsAndUnmapsWhileWalked)
{
    layout target = start_layout({hostile_target, "churn"});
    for (int walk = 0; walk < 100 && !testing::Test::HasFailure(); ++walk) {
        run_result run = run_program({program, target.facts.at("id")});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        expect_whole_map(lines_of(run.out, "\n"));
    }
    stop_program(target.process);
}

// Mappings that join and part while the kernel reads the map out in
// pieces come again in the next piece; none of the memory they hold may
// read as free.
TEST(Hostile, MappingsThatJoinAndPartNeverLeaveAHole)
{
    layout target = start_layout({hostile_target, "flicker", "30000"});
    std::uint64_t base = target.address("base");
    std::uint64_t end = base + target.address("size");
    for (int walk = 0; walk < 40 && !testing::Test::HasFailure(); ++walk) {
        run_result run = run_program({program, target.facts.at("id")});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> lines = lines_of(run.out, "\n");
        expect_whole_map(lines);
        for (const std::string& text : lines) {
            map_line line = parse_map_line(text);
            if (line.start < end && line.end > base) {
                EXPECT_NE(line.state, 'F') << "walk " << walk << ": " << text;
            }
        }
    }
    stop_program(target.process);
}

TEST(Hostile, ATargetThatEndsDuringTheWalk)
{
    for (int delay : {0, 100, 300, 1000, 3000, 10000}) {
        SCOPED_TRACE(delay);
        layout target = start_layout({hostile_target, "brief", std::to_string(delay)});
        run_result run = run_program({program, target.facts.at("id")});
        expect_map_or_report(run);
        stop_program(target.process);
    }
}

// The tool's map of a target of the tests' own, started with the
// arguments and ended once it is mapped: the target's facts, and the lines
// of the map, which the run must give whole with status 0.
struct mapped_target {
    std::map<std::string, std::string> facts;
    std::vector<std::string> lines;
    std::string out;
};

mapped_target map_of(const std::vector<std::string>& arguments)
{
    layout target = start_layout(arguments);
    run_result run = run_program({program, target.facts.at("id")});
    stop_program(target.process);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    mapped_target mapped = {target.facts, lines_of(run.out, "\n"), run.out};
    expect_whole_map(mapped.lines);
    return mapped;
}

// A folder of the scratch folder's, made.
std::string made_folder(const std::string& name)
{
    std::string folder = scratch_path(name);
    mkdir(folder.c_str(), 0755);
    return folder;
}

TEST(Hostile, SixtyThousandRegionsWithLongNames)
{
    const long count = 60000;
    mapped_target target = map_of({hostile_target, "many", made_folder("many"), std::to_string(count), "1000"});
    const std::string path = target.facts.at("path");
    ASSERT_EQ(path.size(), 1000u);
    std::uint64_t base = std::stoull(target.facts.at("base"), nullptr, 16);
    long named = 0;
    for (const std::string& text : target.lines)
        if (parse_map_line(text).name == path) {
            std::uint64_t at = base + static_cast<std::uint64_t>(named) * page;
            EXPECT_EQ(text, expected_line(at, page, (named % 2 ? "C  M  RW-P--  " : "C  M  R-----  ") + size_column(page)
                                                        + "  " + path));
            if (++named > count || testing::Test::HasFailure())
                break;
        }
    EXPECT_EQ(named, count);
}

// A process that starts another program once, during a read of its map
// of 30,000 regions, the new program changing its map all the time: one
// exec is one cut reading, and the new program's map is taken at its
// sixteenth reading, not reported as one that changed on every read.
TEST(Exec, OneExecIntoAChurningProgramIsMapped)
{
    int reports = 0, runs = 0;
    // Half a minute of runs at most, as few as an emulated machine makes.
    timespec started = {};
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (int run = 0; run < 20 && !testing::Test::HasFailure() && (run < 3 || seconds_since(started) < 30); ++run) {
        ++runs;
        layout target = start_layout({hostile_target, "exec-churn", made_folder("exec-churn-" + std::to_string(run)), "30000"});
        const std::string id = target.facts.at("id");
        background_program tool = start_in_background({program, id});
        usleep(static_cast<useconds_t>(2000 + run * 1500));  // while the tool reads the map
        kill(static_cast<pid_t>(std::stol(id)), SIGUSR1);
        run_result result = finish_in_background(tool);
        stop_program(target.process);
        if (result.status == 0)
            continue;
        EXPECT_TRUE(changed_on_every_read(result)) << result.err;
        ++reports;
    }
    std::cout << "note: of " << runs << " maps of one exec into a churning program, " << reports
              << " reports of error 11\n";
    EXPECT_LE(reports * 10, runs);
}

// Two programs that start each other without end, in one process: the
// map is of one of them, with its program in it, never the half-built
// address space of an exec in progress. A run may instead report that
// the process changed on every one of its reads.
TEST(Exec, AProcessThatStartsProgramsWithoutEndIsNeverMappedHalfBuilt)
{
    const std::string ping = real_path(exec_ping), pong = real_path(exec_pong);
    layout target = start_layout({ping, pong, "first"});
    int maps = 0;
    run_count count = runs_on(target.facts.at("id"), 400, [&](const run_result& run, int run_number) {
        std::vector<std::string> lines = lines_of(run.out, "\n");
        expect_whole_map(lines);
        EXPECT_GT(image_lines_naming(lines, ping) + image_lines_naming(lines, pong), 0)
            << "run " << run_number << ", a map without its program:\n" << run.out;
        ++maps;
    });
    stop_program(target.process);
    std::cout << "note: of " << count.runs << " runs, " << maps << " maps, " << count.reports
              << " reports of a process that changed on every read\n";
}

// A target with tens of thousands of mappings makes the read of its map
// long enough to end the target, or have it start another program, in the
// middle of it. Either way the run gives a whole map, of the old program
// or of the new one, or the report that the process has gone; never a
// part of the old one.
enum class event { killed, exec };

struct moment_case {
    event what;
    int microseconds;
};

class TargetChangesDuringTheWalk : public testing::TestWithParam<moment_case> {};

TEST_P(TargetChangesDuringTheWalk, GivesAWholeMapOrTheReport)
{
    const long count = 60000;
    std::string folder = scratch_path("moment");
    mkdir(folder.c_str(), 0755);
    for (int attempt = 0; attempt < 3; ++attempt) {
        layout target = start_layout({hostile_target, "exec", folder, std::to_string(count)});
        pid_t id = static_cast<pid_t>(target.process.id);
        background_program tool = start_in_background({program, target.facts.at("id")});
        usleep(static_cast<useconds_t>(GetParam().microseconds));
        kill(id, GetParam().what == event::killed ? SIGKILL : SIGUSR1);
        run_result run = finish_in_background(tool);
        stop_program(target.process);

        std::vector<std::string> lines = lines_of(run.out, "\n");
        long named = lines_naming(lines, target.facts.at("path"));
        if (run.status == 1 && GetParam().what == event::killed) {
            EXPECT_TRUE(std::regex_match(run.err, std::regex(no_process_report()))) << run.err;
            EXPECT_EQ(run.out, "");
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        expect_whole_map(lines);
        if (named != count) {
            EXPECT_EQ(named, 0) << "a map cut short: " << named << " of " << count << " mappings";
        }
        // None of the old program's mappings: the new program's map, with
        // the new program in it.
        if (named == 0) {
            EXPECT_EQ(GetParam().what, event::exec) << run.out.substr(0, 2000);
            EXPECT_GT(image_lines_naming(lines, real_path("/bin/cat")), 0) << "a map without its program:\n"
                                                                             << run.out.substr(0, 2000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, TargetChangesDuringTheWalk, testing::ValuesIn(std::vector<moment_case>{
    {event::killed, 0}, {event::killed, 1000}, {event::killed, 3000}, {event::killed, 6000},
    {event::killed, 10000}, {event::killed, 20000}, {event::exec, 0}, {event::exec, 1000},
    {event::exec, 3000}, {event::exec, 6000}, {event::exec, 10000}, {event::exec, 20000},
}));

// A mapping that a thread keeps moving from below 2,000 others to above
// them and back is at every moment mapped once. The tool checks each
// reading against the size of the address space, and reads the map again
// where it does not add up, up to 16 times: the mapping is in every map
// but, at the most, one in some 100,000 (72 of 200 were without it before
// the check). The kernel counts it at two places while it moves, so it
// may show twice, which is noted. A run may instead report that the
// process changed on every read, but not one in a hundred.
//
// The check reads the size from the process's status file, however far
// down it: in 300 supplementary groups, the Groups line puts it past the
// first 2 KiB.
class MovingMapping : public testing::TestWithParam<int> {};

TEST_P(MovingMapping, IsAlmostNeverLost)
{
    const int groups = GetParam();
    if (groups != 0 && geteuid() != 0)
        GTEST_SKIP() << "needs root to set groups";
    std::vector<std::string> mover = {hostile_target, "mover", made_folder("mover-" + std::to_string(groups)), "2000"};
    if (groups != 0)
        mover.insert(mover.begin(), {hostile_target, "groups", std::to_string(groups)});
    layout target = start_layout(mover);
    const std::string path = target.facts.at("path");
    int once = 0, twice = 0, lost = 0;
    run_count count = runs_on(target.facts.at("id"), 200, [&](const run_result& run, int) {
        long named = lines_naming(lines_of(run.out, "\n"), path);
        (named == 0 ? lost : named == 1 ? once : twice) += 1;
    });
    stop_program(target.process);
    std::cout << "note: of " << count.runs << " runs, " << once << " maps with the mapping once, " << twice
              << " twice, " << lost << " without it; " << count.reports << " reports of error 11\n";
    EXPECT_LE(lost, 2);
    EXPECT_LE(count.reports, 2);
}

INSTANTIATE_TEST_SUITE_P(Groups, MovingMapping, testing::Values(0, 300));

// A target that starts an asynchronous direct read of a file whose file
// system never answers it, then starts another program: exec waits for
// the read while it gives up the old address space, for as long as the
// file system likes. Some kernels (6.1) hold an open of the maps file as
// long; others show the address space that exec builds. Either way the
// run ends in bounded time: with the report that the wait for exec gave
// up, or that the wait on the target made no progress.
TEST(Stall, AnExecThatWaitsForAReadThatNeverComesEndsTheRunInTime)
{
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root and /dev/fuse";
    const std::string folder = made_folder("fuse");
    running_program server = start_program({test_program("fuse_stall"), folder, hostile_target, "aio-exec",
                                            folder + "/stall", "/bin/sleep", "1000"});
    std::string id;
    for (std::string line; (line = read_line(server)) != "stall";) {
        if (line.empty() || line.rfind("failed", 0) == 0) {
            stop_program(server);
            GTEST_SKIP() << "no file system of the test's own here: " << line;
        }
        if (line.rfind("pid ", 0) == 0)
            id = line.substr(4);
    }
    // The target waits in exec once its state is D. Its status says so on
    // every kernel; its stat would wait itself on some (6.1).
    std::string status;
    for (int tries = 0; tries < 500 && status.find("\nState:\tD") == std::string::npos; ++tries) {
        usleep(10000);
        status = read_file("/proc/" + id + "/status");
    }
    timespec started = {}, ended = {};
    clock_gettime(CLOCK_MONOTONIC, &started);
    run_result run = run_program({program, id});
    clock_gettime(CLOCK_MONOTONIC, &ended);
    stop_program(server);
    const double seconds = static_cast<double>(ended.tv_sec - started.tv_sec)
        + static_cast<double>(ended.tv_nsec - started.tv_nsec) / 1e9;
    ASSERT_NE(status.find("\nState:\tD"), std::string::npos) << "the target did not wait in exec: " << status;
    EXPECT_EQ(run.status, 1) << run.out.substr(0, 1000);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(EAGAIN)))
                || std::regex_match(run.err, std::regex(report_of(ETIMEDOUT))))
        << run.err;
    // The wait for exec, some eight seconds, or the watch's ten, with room
    // for an emulated machine.
    EXPECT_LT(seconds, 15.0);
    std::cout << "note: the run ended after " << seconds << " s: " << run.err.substr(0, run.err.find('\n')) << "\n";
}

// The processes that run the tool's program with the mark in their
// environment, by id: a run's, and what it left.
std::vector<std::string> tool_processes(const std::string& mark)
{
    std::vector<std::string> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    for (const dirent* entry; proc && (entry = readdir(proc.get())) != nullptr;) {
        char link[4096];
        std::string folder = std::string("/proc/") + entry->d_name;
        ssize_t length = readlink((folder + "/exe").c_str(), link, sizeof link - 1);
        if (length > 0 && std::string(link, static_cast<std::size_t>(length)) == program) {
            std::string environment = read_file(folder + "/environ");
            if (environment.find(std::string(1, '\0') + mark + '\0') != std::string::npos
                || environment.rfind(mark + '\0', 0) == 0)
                found.push_back(entry->d_name);
        }
    }
    return found;
}

// Whether the process is still there and not yet a zombie.
bool runs(long long id)
{
    std::string stat = read_file("/proc/" + std::to_string(id) + "/stat");
    std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

// A target whose asynchronous direct read of a file waits on a file
// system that never answers, ended (SIGKILL) while the tool reads its
// map, as it gives its 60,000 pages their protections one by one: when
// the tool's read of the maps text holds the last hold on the target's
// address space (its read waits for the lock that each change of
// protection takes), that read frees the address space, and waits for the
// pending read, unkillable, as long as the file system likes; some one
// attempt in twelve comes to that. The run ends in bounded time all the
// same, with the report that the wait made no progress, or with a map or
// the report that the process has gone where the end came at another
// moment; what it leaves is at most its reader, which ends with the file
// system.
TEST(Stall, ATargetEndedWithAReadPendingEndsTheRunInTime)
{
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root and /dev/fuse";
    std::mt19937 random(12345);
    double reading_seconds = 0.05;
    int stuck = 0, other = 0;
    // A minute of attempts at most, as few as an emulated machine makes.
    timespec attempts_started = {};
    clock_gettime(CLOCK_MONOTONIC, &attempts_started);
    for (int attempt = 0; attempt < 120 && stuck == 0 && seconds_since(attempts_started) < 60; ++attempt) {
        const std::string folder = made_folder("fuse-end-" + std::to_string(attempt));
        running_program server = start_program({test_program("fuse_stall"), folder, hostile_target, "aio",
                                                folder + "/stall", "many", made_folder("many-" + std::to_string(attempt)),
                                                "60000", "100"});
        std::string id;
        bool ready = false, stalled = false;
        for (std::string line; !(ready && stalled);) {
            line = read_line(server);
            if (line.empty() || line.rfind("failed", 0) == 0) {
                stop_program(server);
                GTEST_SKIP() << "no file system of the test's own here: " << line;
            }
            if (line.rfind("pid ", 0) == 0)
                id = line.substr(4);
            ready = ready || line == "ready";
            stalled = stalled || line == "stall";
        }
        // The target has its pages, but not yet all their protections,
        // once its address space holds them.
        for (int tries = 0; tries < 1000; ++tries) {
            std::string status = read_file("/proc/" + id + "/status");
            std::size_t at = status.find("\nVmSize:");
            if (at != std::string::npos && std::stoull(status.substr(at + 8)) * 1024 > 60000 * page)
                break;
            usleep(1000);
        }
        timespec started = {};
        clock_gettime(CLOCK_MONOTONIC, &started);
        // The run's mark, in the environment it and its reader inherit.
        const std::string run_mark = std::to_string(getpid()) + "-" + std::to_string(attempt);
        const std::string mark = "VASWALK_TEST_RUN=" + run_mark;
        setenv("VASWALK_TEST_RUN", run_mark.c_str(), 1);
        background_program tool = start_in_background({program, id});
        unsetenv("VASWALK_TEST_RUN");
        double delay = std::uniform_real_distribution<double>(0.1, 1.0)(random) * reading_seconds;
        usleep(static_cast<useconds_t>(delay * 1e6));
        kill(static_cast<pid_t>(std::stoll(id)), SIGKILL);
        while (runs(tool.id) && seconds_since(started) < 15)
            usleep(10000);
        double seconds = seconds_since(started);
        bool ended = !runs(tool.id);
        std::vector<std::string> left = tool_processes(mark);
        // The file system's end fails the pending read, and whatever
        // waited on it ends.
        stop_program(server);
        run_result run = finish_in_background(tool);
        ASSERT_TRUE(ended) << "the run did not end within 15 s";
        EXPECT_LT(seconds, 12.5) << run.err;
        if (run.status == 1 && std::regex_match(run.err, std::regex(report_of(ETIMEDOUT)))) {
            ++stuck;
            EXPECT_EQ(left.size(), 1u) << "not the reader alone left after the run";
            std::cout << "note: attempt " << attempt << ", ended after " << delay * 1000 << " ms: the run ended after "
                      << seconds << " s with the report of error " << ETIMEDOUT << ", its reader left\n";
        } else {
            ++other;
            EXPECT_TRUE(run.status == 0 || std::regex_match(run.err, std::regex(no_process_report()))) << run.err;
            if (run.status == 0)
                reading_seconds = std::max(reading_seconds, seconds);
        }
        for (int tries = 0; tries < 500 && !tool_processes(mark).empty(); ++tries)
            usleep(10000);
        std::vector<std::string> outlived = tool_processes(mark);
        EXPECT_TRUE(outlived.empty()) << "a process of the tool's outlived the file system: "
                                      << (outlived.empty() ? "" : read_file("/proc/" + outlived[0] + "/stat"));
    }
    std::cout << "note: " << stuck << " runs held by the read, " << other << " that ended otherwise\n";
}

TEST(Hostile, AProcessWhoseMainThreadHasEnded)
{
    mapped_target target = map_of({hostile_target, "orphan"});
    EXPECT_GT(lines_naming(target.lines, hostile_target), 0) << target.out;
}

// Paths of PATH_MAX bytes and less, in characters of two and three bytes,
// reach the output whole.
struct path_case {
    std::size_t length;
    std::string letter;
};

class LongPath : public testing::TestWithParam<path_case> {};

TEST_P(LongPath, IsWrittenWhole)
{
    mapped_target target = map_of({hostile_target, "many", made_folder("long" + std::to_string(GetParam().length)),
                                   "4", std::to_string(GetParam().length), GetParam().letter});
    const std::string path = target.facts.at("path");
    ASSERT_EQ(path.size(), GetParam().length);
    ASSERT_NE(path.find(GetParam().letter), std::string::npos);
    EXPECT_EQ(lines_naming(target.lines, path), 4);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPath, testing::ValuesIn(std::vector<path_case>{
    {1040, "\xC3\xA9"}, {1041, "f"}, {2100, "\xE6\xBC\xA2"}, {4000, "\xE6\xBC\xA2"}, {4095, "\xC3\xA9"},
}));

// The kernel shows a path deeper than PATH_MAX whole, and so does the tool.
TEST(Hostile, APathLongerThanPathMaxIsWrittenWhole)
{
    mapped_target target = map_of({hostile_target, "deep", made_folder("deep"), "100"});
    const std::string path = target.facts.at("path");
    ASSERT_GT(path.size(), 20000u);
    EXPECT_EQ(lines_naming(target.lines, path), 1);
}

// What the pipe gives until its writers close it, which it then closes.
std::string read_to_end(int pipe_end)
{
    std::string text;
    char piece[65536];
    for (ssize_t length; (length = read(pipe_end, piece, sizeof piece)) > 0;)
        text.append(piece, static_cast<std::size_t>(length));
    close(pipe_end);
    return text;
}

// A map far larger than a pipe holds, for the output tests.
layout start_large_target()
{
    std::string folder = scratch_path("large");
    mkdir(folder.c_str(), 0755);
    return start_layout({hostile_target, "many", folder, "20000", "60"});
}

TEST(Output, ANonBlockingPipeWithASlowReaderGetsAnExactPrefix)
{
    layout target = start_large_target();
    run_result whole = run_program({program, target.facts.at("id")});
    ASSERT_EQ(whole.status, 0) << whole.err;

    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    fcntl(pipe_ends[1], F_SETFL, fcntl(pipe_ends[1], F_GETFL) | O_NONBLOCK);
    background_program tool = start_in_background({program, target.facts.at("id")}, pipe_ends[1]);
    close(pipe_ends[1]);
    std::string got;
    char piece[4096];
    for (ssize_t length; (length = read(pipe_ends[0], piece, sizeof piece)) > 0;) {
        got.append(piece, static_cast<std::size_t>(length));
        usleep(2000);
    }
    close(pipe_ends[0]);
    run_result run = finish_in_background(tool);
    stop_program(target.process);

    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_of(EAGAIN)))) << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(got.size(), whole.out.size());
    EXPECT_TRUE(whole.out.compare(0, got.size(), got) == 0) << "not a prefix of the map";
}

// A reader that leaves the map unread for longer than the bound on a
// stalled target, as a user reads a page of it in less, gets it whole:
// what waits on the output is no wait on the target.
TEST(Output, AReaderThatWaitsPastTheStallBoundGetsTheWholeMap)
{
    layout target = start_large_target();
    run_result whole = run_program({program, target.facts.at("id")});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(whole.out.size(), 1u << 20);

    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    background_program tool = start_in_background({program, target.facts.at("id")}, pipe_ends[1]);
    close(pipe_ends[1]);
    sleep(11);  // past the bound of 10 s on a target that stalls
    std::string got = read_to_end(pipe_ends[0]);
    run_result run = finish_in_background(tool);
    stop_program(target.process);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(got == whole.out) << got.size() << " bytes of " << whole.out.size();
}

// A reader that quits early ends the tool the Unix way: by SIGPIPE, with
// nothing said, even where the shell left SIGPIPE ignored or the tool was
// started with it blocked.
TEST(Output, AReaderThatQuitsEarlyEndsTheRunQuietly)
{
    layout target = start_large_target();
    const struct {
        const char* what;
        std::string shell;
        std::string start;
    } starts[] = {{"as it is", "", ""}, {"ignored", "trap '' PIPE;", ""}, {"blocked", "", hostile_target + " blocked"}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        std::string status_of_tool = scratch_path("head-status");
        run_result run = run_program({"/bin/sh", "-c",
                                      start.shell + "{ $3 \"$0\" \"$1\"; echo $? >\"$2\"; } | head -n 1 >/dev/null",
                                      program, target.facts.at("id"), status_of_tool, start.start});
        EXPECT_EQ(read_file(status_of_tool), std::to_string(128 + SIGPIPE) + "\n");
        EXPECT_EQ(run.err, "");
    }
    stop_program(target.process);
}

// Names a target may give its files, and how the map shows each on a
// terminal: every control character, every format character (those that
// turn the direction of text, join or part characters, or show as nothing)
// and the line and paragraph separators, as a backslash and the three
// octal digits of each of its bytes; all else as it is.
struct shown_name {
    std::string name;
    std::string on_a_terminal;
};

const std::string forged_line = "0000000000400000-0000000000401000 C  M  RW----      4K  x";

const std::vector<shown_name> hostile_names = {
    {"forged\r\x1B[2K\x1B[1A" + forged_line, "forged\\015\\033[2K\\033[1A" + forged_line},
    {"report\xE2\x80\xAEtxt.exe", "report\\342\\200\\256txt.exe"},
    {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\342\\200\\252\\342\\200\\253\\342\\200\\254\\342\\200\\255"},
    {"isolate\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9",
     "isolate\\342\\201\\246a\\342\\201\\247b\\342\\201\\250c\\342\\201\\251"},
    {"csi\xC2\x9B" "31m\xC2\x80\xC2\x9F", "csi\\302\\23331m\\302\\200\\302\\237"},
    {"lone\x9B" "31m\x80", "lone\\23331m\\200"},
    {"bs\b bel\a tab\t del\x7F", "bs\\010 bel\\007 tab\\011 del\\177"},
    {std::string("nul\x01\x1F"), "nul\\001\\037"},
    {"new\nline back\\slash", "new\\012line back\\slash"},
    {"rlm-kernel32\xE2\x80\x8F.dll", "rlm-kernel32\\342\\200\\217.dll"},
    {"lrm\xE2\x80\x8E alm\xD8\x9C zw\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D bom\xEF\xBB\xBF",
     "lrm\\342\\200\\216 alm\\330\\234 zw\\342\\200\\213\\342\\200\\214\\342\\200\\215 bom\\357\\273\\277"},
    {"ls\xE2\x80\xA8ps\xE2\x80\xA9 ia\xEF\xBF\xB9\xEF\xBF\xBB shy\xC2\xAD",
     "ls\\342\\200\\250ps\\342\\200\\251 ia\\357\\277\\271\\357\\277\\273 shy\\302\\255"},
    {"tag\xF3\xA0\x80\x81\xF3\xA0\x81\x81\xF3\xA0\x81\xBF",
     "tag\\363\\240\\200\\201\\363\\240\\201\\201\\363\\240\\201\\277"},
    {"caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x98\x80 \xC2\xA0 \xE2\x80\xAF \xE2\x81\xA5 \xFF\xFE", ""},
};

// The character at text[at] and its length in bytes: a byte that does not
// start a well-formed sequence of UTF-8 stands for itself.
std::size_t utf8_character(const std::string& text, std::size_t at, char32_t& c)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    c = lead;
    if (length == 1 || lead > 0xF4 || at + length > text.size())
        return 1;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 1;
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    const char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < lowest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 1;
    c = value;
    return length;
}

// A target that maps a file of each name, its maps text and the lines
// that the tool wrote for them, one for each name.
struct named_target {
    layout process;
    std::string maps;
};

named_target start_named_target()
{
    std::string folder = scratch_path("names");
    mkdir(folder.c_str(), 0755);
    std::vector<std::string> start = {hostile_target, "names", folder};
    for (const shown_name& name : hostile_names)
        start.push_back(name.name);
    named_target target = {start_layout(start), ""};
    target.maps = read_file("/proc/" + target.process.facts.at("id") + "/maps");
    return target;
}

// The line of the map that starts at the address, whatever its name holds.
std::string line_at(const std::string& text, std::uint64_t address, const std::string& line_end)
{
    std::string start = hex16(address) + "-";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find(line_end, at), text.size());
        if (text.compare(at, start.size(), start) == 0)
            return text.substr(at, end - at);
        at = end + line_end.size();
    }
    return "";
}

// The name field of the maps line that starts at the address.
std::string maps_name_at(const std::string& maps, std::uint64_t address)
{
    char start[32];
    std::snprintf(start, sizeof start, "%llx-", static_cast<unsigned long long>(address));
    std::istringstream lines(maps);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, std::strlen(start), start) != 0)
            continue;
        std::size_t at = 0;
        for (int field = 0; field < 5; ++field) {
            at = line.find(' ', at);
            at = line.find_first_not_of(' ', at);
        }
        return line.substr(at);
    }
    return "";
}

TEST(Names, ToAPipeTheyAreTheBytesOfTheMapsText)
{
    named_target target = start_named_target();
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    background_program tool = start_in_background({program, target.process.facts.at("id")}, pipe_ends[1]);
    close(pipe_ends[1]);
    std::string out = read_to_end(pipe_ends[0]);
    run_result run = finish_in_background(tool);
    stop_program(target.process.process);

    ASSERT_EQ(run.status, 0) << run.err;
    for (std::size_t i = 0; i < hostile_names.size(); ++i) {
        std::uint64_t at = target.process.address("at" + std::to_string(i));
        std::string maps_name = maps_name_at(target.maps, at);
        ASSERT_NE(maps_name.find('/'), std::string::npos) << i;
        EXPECT_EQ(parse_map_line(line_at(out, at, "\n")).name, maps_name) << i;
    }
}

// What a terminal is sent holds no control character but the line ends
// (which the terminal gives as CR LF), no format character nor separator,
// and every line is the one the region should have.
TEST(Names, OnATerminalNoNameControlsIt)
{
    named_target target = start_named_target();
    run_result run;
    try {
        run = run_on_terminal({program, target.process.facts.at("id")});
    } catch (const std::runtime_error& failure) {
        stop_program(target.process.process);
        GTEST_SKIP() << failure.what() << " (no /dev/pts?)";
    }
    stop_program(target.process.process);

    ASSERT_EQ(run.status, 0) << run.err;
    std::string screen;
    for (std::size_t i = 0; i < run.out.size(); ++i)
        if (run.out.compare(i, 2, "\r\n") != 0)
            screen += run.out[i];
    for (std::size_t i = 0; i < screen.size();) {
        char32_t c = 0;
        std::size_t length = utf8_character(screen, i, c);
        bool control = (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C
            || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064)
            || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0001 && c <= 0xE007F);
        ASSERT_FALSE(control) << "U+" << std::hex << static_cast<std::uint32_t>(c) << " at " << std::dec << i
                              << ": " << screen.substr(i > 80 ? i - 80 : 0, 160);
        i += length;
    }
    std::string folder = scratch_path("names");
    for (std::size_t i = 0; i < hostile_names.size(); ++i) {
        const shown_name& name = hostile_names[i];
        std::uint64_t at = target.process.address("at" + std::to_string(i));
        std::string shown = name.on_a_terminal.empty() ? name.name : name.on_a_terminal;
        std::string rest = (i == 0 ? "C  M  RWX---  " : "C  M  R-----  ") + size_column(page) + "  ";
        EXPECT_EQ(line_at(screen, at, "\n"), expected_line(at, page, rest + folder + "/" + shown)) << i;
    }
}

enum class outcome { no_process, target };

struct argument_case {
    const char* what;
    std::string argument;
    outcome expected;
};

// The decimal digits 0 to 9 of two scripts that the id may be written in,
// as Unicode's character database gives them (the id parser's own test
// has every script).
const char* const scripts[] = {"٠١٢٣٤٥٦٧٨٩", "０１２３４５６７８９"};

// The id in the digits of the script: each of the script's characters
// is its digits' one in the same place.
std::string in_digits(long id, const std::string& digits)
{
    const std::size_t width = digits.size() / 10;
    std::string text;
    for (char c : std::to_string(id))
        text += digits.substr(static_cast<std::size_t>(c - '0') * width, width);
    return text;
}

TEST(Arguments, EveryShapeEndsAsItShould)
{
    layout target = start_layout({hostile_target, "churn"});
    long id = std::stol(target.facts.at("id"));
    std::string digits = std::to_string(id);
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);

    std::vector<argument_case> cases = {
        {"empty", "", outcome::no_process},
        {"letters", "abc", outcome::no_process},
        {"a question for help", "/?", outcome::no_process},
        {"an option", "-h", outcome::no_process},
        {"white space only", " \t\n", outcome::no_process},
        {"a sign only", "-", outcome::no_process},
        {"ten thousand digits", std::string(10000, '7'), outcome::no_process},
        {"digits then junk", digits + "junk", outcome::target},
        {"digits after white space", " \t" + digits, outcome::target},
        {"a plus sign", "+" + digits, outcome::target},
        {"white space above U+00FF", "\xE3\x80\x80\xE2\x80\x83" + digits, outcome::target},
        {"mixed blocks", in_digits(id, scripts[0]).substr(0, 2) + digits.substr(1), outcome::target},
        {"control characters", "\x01\x02" + digits, outcome::no_process},
        {"an escape before", "\x1B[0m" + digits, outcome::no_process},
        {"bytes that are not UTF-8", "\xFF\xFE" + digits, outcome::no_process},
        {"not UTF-8 after the digits", digits + "\xFF", outcome::target},
        {"a long argument", digits + std::string(100000, 'x'), outcome::target},
        {"a long junk argument", std::string(100000, '\xFF'), outcome::no_process},
        {"an ended process", std::to_string(child), outcome::no_process},
        {"zero", "0", outcome::no_process},
        {"minus one", "-1", outcome::no_process},
        {"the largest id", "4294967295", outcome::no_process},
        {"past 32 bits", std::to_string((1ull << 32) + static_cast<unsigned long long>(id)), outcome::no_process},
    };
    for (const char* script : scripts)
        cases.push_back({"a block of digits", in_digits(id, script), outcome::target});

    for (const argument_case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.argument.substr(0, 40));
        run_result run = run_program({program, c.argument});
        if (c.expected == outcome::target) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            expect_whole_map(lines_of(run.out, "\n"));
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(std::regex_match(run.err, std::regex(no_process_report()))) << run.err;
        }
    }
    stop_program(target.process);
}

}
