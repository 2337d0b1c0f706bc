// Targets that change under the walk or vanish, and arguments of every
// shape: no crash, no hang, no malformed line, no false success.
#include "map_check.hpp"
#include "run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string program = VASWALK_PROGRAM;

std::string no_process_report()
{
    return report_pattern(std::to_string(ESRCH), "\n", regex_escape(strerrordesc_np(ESRCH)));
}

// A map that ends early must have ended through the region query's report.
void expect_map_or_report(const run_result& run)
{
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
    std::vector<std::string> lines = lines_of(run.out, "\n");
    if (run.status == 0) {
        EXPECT_EQ(run.err, "");
        expect_whole_map(lines, 0x1000, 0x7FFFFFFFEFFF);
    } else {
        EXPECT_TRUE(std::regex_match(run.err, std::regex(no_process_report()))) << run.err;
    }
}

TEST(Hostile, ATargetThatMapsAndUnmapsWhileWalked)
{
    layout target = start_layout({HOSTILE_TARGET, "churn"});
    for (int walk = 0; walk < 100; ++walk) {
        run_result run = run_program({program, target.facts.at("id")});
        expect_map_or_report(run);
        EXPECT_EQ(run.status, 0) << run.err;
        if (testing::Test::HasFailure())
            break;
    }
    stop_program(target.process);
}

// Mappings that join and part while the kernel reads the map out in
// pieces come again in the next piece; none of the memory they hold may
// read as free.
TEST(Hostile, MappingsThatJoinAndPartNeverLeaveAHole)
{
    layout target = start_layout({HOSTILE_TARGET, "flicker", "30000"});
    std::uint64_t base = target.address("base");
    std::uint64_t end = base + target.address("size");
    for (int walk = 0; walk < 40 && !testing::Test::HasFailure(); ++walk) {
        run_result run = run_program({program, target.facts.at("id")});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> lines = lines_of(run.out, "\n");
        expect_whole_map(lines, 0x1000, 0x7FFFFFFFEFFF);
        for (const std::string& text : lines) {
            std::uint64_t start = std::stoull(text.substr(0, 16), nullptr, 16);
            std::uint64_t stop = std::stoull(text.substr(17, 16), nullptr, 16);
            if (start < end && stop > base) {
                EXPECT_NE(text[34], 'F') << "walk " << walk << ": " << text;
            }
        }
    }
    stop_program(target.process);
}

TEST(Hostile, ATargetThatEndsDuringTheWalk)
{
    for (int delay : {0, 100, 300, 1000, 3000, 10000}) {
        SCOPED_TRACE(delay);
        layout target = start_layout({HOSTILE_TARGET, "brief", std::to_string(delay)});
        run_result run = run_program({program, target.facts.at("id")});
        expect_map_or_report(run);
        stop_program(target.process);
    }
}

TEST(Hostile, SixtyThousandRegionsWithLongNames)
{
    std::string folder = scratch_path("many");
    mkdir(folder.c_str(), 0755);
    const long count = 60000;
    layout target = start_layout({HOSTILE_TARGET, "many", folder, std::to_string(count), "1000"});
    run_result run = run_program({program, target.facts.at("id")});
    stop_program(target.process);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.out, "\n");
    expect_whole_map(lines, 0x1000, 0x7FFFFFFFEFFF);

    const std::string path = target.facts.at("path");
    ASSERT_EQ(path.size(), 1000u);
    std::uint64_t base = target.address("base");
    long named = 0;
    for (const std::string& text : lines)
        if (text.size() > 56 && text.compare(56, std::string::npos, path) == 0) {
            std::uint64_t at = base + static_cast<std::uint64_t>(named) * 0x1000;
            EXPECT_EQ(text, expected_line(at, 0x1000, named % 2 ? "C  M  RW-P--      4K  " + path
                                                              : "C  M  R-----      4K  " + path));
            if (++named > count || testing::Test::HasFailure())
                break;
        }
    EXPECT_EQ(named, count);
}

long lines_naming(const std::vector<std::string>& lines, const std::string& path)
{
    long named = 0;
    for (const std::string& text : lines)
        named += text.size() >= path.size() + 2 && text.compare(text.size() - path.size() - 2, std::string::npos, "  " + path) == 0;
    return named;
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
        layout target = start_layout({HOSTILE_TARGET, "exec", folder, std::to_string(count)});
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
        expect_whole_map(lines, 0x1000, 0x7FFFFFFFEFFF);
        if (named != count) {
            EXPECT_EQ(named, 0) << "a map cut short: " << named << " of " << count << " mappings";
        }
        // None of the old program's mappings: the new program's map, which
        // exec may still be building (a stack alone, at first).
        if (named == 0) {
            EXPECT_EQ(GetParam().what, event::exec) << run.out.substr(0, 2000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, TargetChangesDuringTheWalk, testing::ValuesIn(std::vector<moment_case>{
    {event::killed, 0}, {event::killed, 1000}, {event::killed, 3000}, {event::killed, 6000},
    {event::killed, 10000}, {event::killed, 20000}, {event::exec, 0}, {event::exec, 1000},
    {event::exec, 3000}, {event::exec, 6000}, {event::exec, 10000}, {event::exec, 20000},
}));

TEST(Hostile, AProcessWhoseMainThreadHasEnded)
{
    layout target = start_layout({HOSTILE_TARGET, "orphan"});
    run_result run = run_program({program, target.facts.at("id")});
    stop_program(target.process);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.out, "\n");
    expect_whole_map(lines, 0x1000, 0x7FFFFFFFEFFF);
    EXPECT_GT(lines_naming(lines, HOSTILE_TARGET), 0) << run.out;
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
    std::string folder = scratch_path("long" + std::to_string(GetParam().length));
    mkdir(folder.c_str(), 0755);
    layout target = start_layout({HOSTILE_TARGET, "many", folder, "4", std::to_string(GetParam().length),
                                  GetParam().letter});
    run_result run = run_program({program, target.facts.at("id")});
    stop_program(target.process);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string path = target.facts.at("path");
    ASSERT_EQ(path.size(), GetParam().length);
    ASSERT_NE(path.find(GetParam().letter), std::string::npos);
    std::vector<std::string> lines = lines_of(run.out, "\n");
    expect_whole_map(lines, 0x1000, 0x7FFFFFFFEFFF);
    EXPECT_EQ(lines_naming(lines, path), 4);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPath, testing::ValuesIn(std::vector<path_case>{
    {1040, "\xC3\xA9"}, {1041, "f"}, {2100, "\xE6\xBC\xA2"}, {4000, "\xE6\xBC\xA2"}, {4095, "\xC3\xA9"},
}));

// The kernel shows a path deeper than PATH_MAX whole, and so does the tool.
TEST(Hostile, APathLongerThanPathMaxIsWrittenWhole)
{
    std::string folder = scratch_path("deep");
    mkdir(folder.c_str(), 0755);
    layout target = start_layout({HOSTILE_TARGET, "deep", folder, "100"});
    run_result run = run_program({program, target.facts.at("id")});
    stop_program(target.process);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string path = target.facts.at("path");
    ASSERT_GT(path.size(), 20000u);
    EXPECT_EQ(lines_naming(lines_of(run.out, "\n"), path), 1);
}

// A map far larger than a pipe holds, for the output tests.
layout start_large_target()
{
    std::string folder = scratch_path("large");
    mkdir(folder.c_str(), 0755);
    return start_layout({HOSTILE_TARGET, "many", folder, "20000", "60"});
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

    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_pattern(std::to_string(EAGAIN), "\n",
                                                                   regex_escape(strerrordesc_np(EAGAIN))))))
        << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(got.size(), whole.out.size());
    EXPECT_TRUE(whole.out.compare(0, got.size(), got) == 0) << "not a prefix of the map";
}

// Also where the tool was started with SIGPIPE blocked.
TEST(Output, AReaderThatQuitsEarlyEndsTheRunQuietly)
{
    layout target = start_large_target();
    for (const std::string& start : {std::string(), std::string(HOSTILE_TARGET) + " blocked"}) {
        SCOPED_TRACE(start);
        std::string status_of_tool = scratch_path("head-status");
        run_result run = run_program({"/bin/bash", "-c",
                                      "$3 \"$0\" \"$1\" | head -n 1 >/dev/null; echo ${PIPESTATUS[0]} >\"$2\"", program,
                                      target.facts.at("id"), status_of_tool, start});
        EXPECT_EQ(read_file(status_of_tool), std::to_string(128 + SIGPIPE) + "\n");
        EXPECT_EQ(run.err, "");
    }
    stop_program(target.process);
}

enum class outcome { no_process, target };

struct argument_case {
    const char* what;
    std::string argument;
    outcome expected;
};

// Writes the id in the digits of a block of ten whose zero is given.
std::string in_digits(long id, char32_t zero)
{
    std::string text;
    for (char c : std::to_string(id)) {
        char32_t digit = zero + static_cast<char32_t>(c - '0');
        if (digit < 0x80) {
            text += static_cast<char>(digit);
        } else if (digit < 0x800) {
            text += static_cast<char>(0xC0 | digit >> 6);
            text += static_cast<char>(0x80 | (digit & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | digit >> 12);
            text += static_cast<char>(0x80 | (digit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (digit & 0x3F));
        }
    }
    return text;
}

TEST(Arguments, EveryShapeEndsAsItShould)
{
    layout target = start_layout({HOSTILE_TARGET, "churn"});
    long id = std::stol(target.facts.at("id"));
    std::string digits = std::to_string(id);
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);

    std::vector<argument_case> cases = {
        {"empty", "", outcome::no_process},
        {"white space only", " \t\n", outcome::no_process},
        {"a sign only", "-", outcome::no_process},
        {"ten thousand digits", std::string(10000, '7'), outcome::no_process},
        {"digits then junk", digits + "junk", outcome::target},
        {"digits after white space", " \t" + digits, outcome::target},
        {"a plus sign", "+" + digits, outcome::target},
        {"white space above U+00FF", "\xE3\x80\x80\xE2\x80\x83" + digits, outcome::target},
        {"mixed blocks", in_digits(id, U'\u0660').substr(0, 2) + digits.substr(1), outcome::target},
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
    for (char32_t zero : {U'\u0660', U'\u06F0', U'\u0966', U'\u09E6', U'\u0A66', U'\u0AE6', U'\u0B66', U'\u0C66',
                          U'\u0CE6', U'\u0D66', U'\u0E50', U'\u0ED0', U'\u0F20', U'\u1040', U'\u17E0', U'\u1810',
                          U'\uFF10'})
        cases.push_back({"a block of digits", in_digits(id, zero), outcome::target});

    for (const argument_case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.argument.substr(0, 40));
        run_result run = run_program({program, c.argument});
        if (c.expected == outcome::target) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            expect_whole_map(lines_of(run.out, "\n"), 0x1000, 0x7FFFFFFFEFFF);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(std::regex_match(run.err, std::regex(no_process_report()))) << run.err;
        }
    }
    stop_program(target.process);
}

}
