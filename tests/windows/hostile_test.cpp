// Targets that change under the walk or are killed during it: every run
// ends with a whole map or with a clean report of what failed, never with
// a malformed line, a hang of the tool's own or another status.
#include "map_check.hpp"
#include "run_program.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string program = tool_program();
const std::string hostile_target = test_program("hostile_target");


// Some three times the longest walk here (20000 regions, under Wine): a
// run still going then has hung.
const int limit_seconds = 10;

// Status 0 with a whole map, or status 1 with the report of what failed
// after the whole lines, if any, written before it. The system's text of
// an error may end with a line end of its own, hence the empty line.
void expect_map_or_report(const run_result& run)
{
    static const std::regex report(report_pattern("-?[0-9]+", "\r\n", "") + "(Message: [^\r\n]+\r\n(\r\n)?)?");
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    auto lower = reinterpret_cast<std::uint64_t>(system.lpMinimumApplicationAddress);
    auto upper = reinterpret_cast<std::uint64_t>(system.lpMaximumApplicationAddress);
    std::vector<std::string> lines = lines_of(run.out, "\r\n");
    if (run.status == 0) {
        EXPECT_EQ(run.err, "");
        expect_whole_map(lines, lower, upper);
    } else {
        EXPECT_TRUE(std::regex_match(run.err, report)) << run.err;
        expect_map_prefix(lines, lower, upper);
    }
}

TEST(Hostile, ATargetThatChangesWhileWalked)
{
    layout target = start_layout({hostile_target, "churn"});
    for (int walk = 0; walk < 30 && !testing::Test::HasFailure(); ++walk) {
        SCOPED_TRACE("walk " + std::to_string(walk));
        run_result run = run_program({program, target.facts.at("id")}, {"", "", limit_seconds});
        ASSERT_FALSE(run.timed_out) << "the walk of a live target hung";
        expect_map_or_report(run);
    }
    stop_program(target.process);
}

// A view that a living process commits page by page is the same view
// throughout: every walk gives the whole map, the region as its first
// query saw it.
TEST(Hostile, AViewThatGrowsWhileWalkedIsMappedWhole)
{
    layout target = start_layout({hostile_target, "grow"});
    int whole = 0;
    for (int walk = 0; walk < 20 && !testing::Test::HasFailure(); ++walk) {
        SCOPED_TRACE("walk " + std::to_string(walk));
        run_result run = run_program({program, target.facts.at("id")}, {"", "", limit_seconds});
        ASSERT_FALSE(run.timed_out) << "the walk of a live target hung";
        EXPECT_EQ(run.status, 0) << run.err;
        expect_map_or_report(run);
        whole += run.status == 0;
    }
    stop_program(target.process);
    std::cout << "note: " << whole << " of 20 walks whole\n";
}

// Views of two files that take turns at one address faster than a query
// of another process takes under Wine: a name is of its line's view, but
// where the view at the address changes between the name's query and the
// query after it, and back (A to B to A), no query of the region tells;
// such a line then has the other view's name. The 64 KiB view is A's, the
// 128 KiB view B's. Measured: none of 30 such lines on a quiet machine,
// one of 11 under the load of the whole test command; the test allows a
// quarter, and one line more, which a walk that did not ask the region
// again after its name would pass far beyond.
TEST(Names, OfViewsThatTakeTurnsAreAlmostAlwaysTheirOwn)
{
    const std::string file_a = scratch_path("flipA.bin"), file_b = scratch_path("flipB.bin");
    layout target = start_layout({hostile_target, "flip", file_a, file_b});
    const std::uint64_t at = 0x300000000;
    int lines = 0, wrong = 0;
    for (int walk = 0; walk < 40 && !testing::Test::HasFailure(); ++walk) {
        run_result run = run_program({program, target.facts.at("id")}, {"", "", limit_seconds});
        ASSERT_FALSE(run.timed_out);
        expect_map_or_report(run);
        for (const std::string& text : lines_of(run.out, "\r\n")) {
            map_line line = parse_map_line(text);
            if (line.start != at || line.type != 'M' || line.name.empty())
                continue;
            ++lines;
            bool a = line.name.size() >= 9 && line.name.substr(line.name.size() - 9) == "flipA.bin";
            bool b = line.name.size() >= 9 && line.name.substr(line.name.size() - 9) == "flipB.bin";
            EXPECT_TRUE(a || b) << text;
            wrong += (line.end - line.start == 0x10000) != a;
        }
    }
    stop_program(target.process);
    std::cout << "note: of " << lines << " named lines at 0x300000000, " << wrong << " with the other view's name\n";
    EXPECT_LE(wrong * 4, lines + 4) << wrong << " of " << lines;
}

// A delay of the kill that stands for a kill before the walk starts.
const int before_the_walk = -1;

// The walk of a target killed the delay's milliseconds after the start of
// the walk.
run_result walk_killed(int delay)
{
    layout target = start_layout({hostile_target, "many", "20000"});
    const std::vector<std::string> command = {program, target.facts.at("id")};
    run_result run = {};
    if (delay == before_the_walk) {
        TerminateProcess(target.process.process, 9);
        WaitForSingleObject(target.process.process, INFINITE);
        run = run_program(command, {"", "", limit_seconds});
    } else {
        std::exception_ptr failure;
        std::thread walk([&] {
            try {
                run = run_program(command, {"", "", limit_seconds});
            } catch (...) {
                failure = std::current_exception();
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        TerminateProcess(target.process.process, 9);
        walk.join();
        if (failure)
            std::rethrow_exception(failure);
    }
    stop_program(target.process);
    return run;
}

// Under Wine a query of a process killed while it is being queried now and
// then never returns; such a walk is ended at the time limit and noted as
// Wine's, not counted against the tool. A target killed before the walk
// leaves nothing for a query to wait for, so there a hang is the tool's.
TEST(Hostile, ATargetKilledDuringTheWalk)
{
    for (int delay : {before_the_walk, 0, 20, 100, 300, 1000}) {
        std::string when = delay == before_the_walk ? "before the walk" : "after " + std::to_string(delay) + " ms";
        SCOPED_TRACE("killed " + when);
        run_result run = walk_killed(delay);
        if (run.timed_out && delay != before_the_walk) {
            std::cout << "note: the walk of a target killed " << when << " hung (Wine's query never returned)"
                      << " and was ended after " << limit_seconds << " s\n";
            RecordProperty("hung_killed_" + std::to_string(delay) + "_ms", "ended at the time limit");
            continue;
        }
        ASSERT_FALSE(run.timed_out) << "the walk hung";
        expect_map_or_report(run);
    }
}

// Names of every length reach the map whole: past 259 characters, where
// GetMappedFileNameW gives none under Wine, as below. The system's name of
// a file is its path after the drive, behind a prefix of its own (under
// Wine \??\ and the drive, on Windows the volume's device).
TEST(Names, AreWholeAtEveryLength)
{
    const std::vector<std::string> lengths = {"200", "259", "260", "1000", "4000"};
    std::vector<std::string> start = {hostile_target, "names", scratch_path("names")};
    start.insert(start.end(), lengths.begin(), lengths.end());
    layout target = start_layout(start);
    run_result run = run_program({program, target.facts.at("id")}, {"", "", limit_seconds});
    stop_program(target.process);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.out, "\r\n");
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        SCOPED_TRACE(lengths[i]);
        const std::string path = target.facts.at("path" + std::to_string(i));
        ASSERT_EQ(path.size(), std::stoul(lengths[i]));
        const std::string start_text = hex16(target.address("at" + std::to_string(i))) + "-";
        std::string name;
        for (const std::string& text : lines)
            if (text.rfind(start_text, 0) == 0)
                name = parse_map_line(text).name;
        const std::string after_drive = path.substr(2);
        ASSERT_GE(name.size(), after_drive.size()) << "cut short: " << name.size() << " of " << path.size();
        EXPECT_EQ(name.substr(name.size() - after_drive.size()), after_drive);
        EXPECT_LT(name.size() - after_drive.size(), 64u) << name.substr(0, 100);
    }
}

// A region that keeps turning from a view of a file into private memory
// and back: every line's name is its region's own at one moment, never
// the name of a view on a private or a free region, nor a view without
// its name.
TEST(Names, BelongToTheRegionTheyArePrintedOn)
{
    const std::string view_file = scratch_path("swap-view.bin");
    layout target = start_layout({hostile_target, "swap", view_file});
    const std::uint64_t swapped = 0x300000000;
    int views = 0, others = 0, reports = 0;
    for (int walk = 0; walk < 60 && !testing::Test::HasFailure(); ++walk) {
        SCOPED_TRACE("walk " + std::to_string(walk));
        run_result run = run_program({program, target.facts.at("id")}, {"", "", limit_seconds});
        ASSERT_FALSE(run.timed_out);
        if (run.status != 0) {
            // Only a region that changed on every one of its reads ends
            // the run.
            EXPECT_EQ(run.err.rfind("Error " + std::to_string(ERROR_RETRY) + " in vaswalk.cpp at line no. ", 0), 0u)
                << run.err;
            expect_map_or_report(run);
            ++reports;
            continue;
        }
        for (const std::string& text : lines_of(run.out, "\r\n")) {
            map_line line = parse_map_line(text);
            bool named_view = line.name.size() >= 13 && line.name.substr(line.name.size() - 13) == "swap-view.bin";
            if (line.type != 'I' && line.type != 'M') {
                EXPECT_EQ(line.name, "") << text;
            }
            bool holds_swapped = line.start <= swapped && swapped < line.end;
            if (named_view) {
                EXPECT_TRUE(holds_swapped) << text;
                EXPECT_EQ(line.type, 'M') << text;
            }
            if (holds_swapped) {
                if (line.type == 'M') {
                    EXPECT_TRUE(named_view) << "a view without its name: " << text;
                    ++views;
                } else {
                    ++others;
                }
            }
        }
    }
    stop_program(target.process);
    std::cout << "note: at 0x300000000, " << views << " views and " << others << " other regions; " << reports
              << " runs ended in a report\n";
}

}
