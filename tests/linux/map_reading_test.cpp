// Which readings of a map are taken as a state the process was in, what
// follows each look at the process, and how long the tool waits for exec.
#include "map_reading.hpp"

#include <gtest/gtest.h>

#include "case_name.hpp"

#include <vector>

namespace {

constexpr std::uint64_t page = 4096;
constexpr std::uint64_t size = 1000 * page;

// The verdicts of readings one after another, from a fresh history.
std::vector<reading_verdict> judged(const std::vector<reading_sizes>& readings)
{
    reading_history history = {};
    std::vector<reading_verdict> verdicts;
    for (const reading_sizes& sizes : readings)
        verdicts.push_back(judge_reading(sizes, history));
    return verdicts;
}

using enum reading_verdict;

TEST(MapReading, TakesOnlyAReadingThatAddsUpToTheAddressSpace)
{
    EXPECT_EQ(judged({{size, size, size}}), std::vector{take});
    // A mapping that moved, lost or shown twice; then a true reading.
    EXPECT_EQ(judged({{size, size, size - page}, {size, size, size + page}, {size, size, size}}),
              (std::vector{read_again, read_again, take}));
    // Where the kernel does not say, the reading stands.
    EXPECT_EQ(judged({{0, size, size - page}}), std::vector{take});
    EXPECT_EQ(judged({{size, 0, size - page}}), std::vector{take});
}

TEST(MapReading, AMoveCountedAtBothPlacesLosesNothing)
{
    // The kernel counts a moving mapping at its new place before it
    // leaves the old: the smaller size is the one without it twice.
    EXPECT_EQ(judged({{size + page, size, size}}), std::vector{take});
    EXPECT_EQ(judged({{size, size + page, size}}), std::vector{take});
    EXPECT_EQ(judged({{size, size + page, size + page}}), std::vector{read_again});
    EXPECT_EQ(judged({{size, size + page, size - page}}), std::vector{read_again});
}

TEST(MapReading, AProcessThatNeverHoldsStillIsMappedAtItsSixteenthReading)
{
    // Readings that do not add up, whether the size held still or not.
    for (reading_sizes sizes : {reading_sizes{size, size + 3 * page, size + 7 * page},
                                reading_sizes{size, size, size - page}}) {
        std::vector<reading_verdict> expected(15, read_again);
        expected.push_back(take);
        EXPECT_EQ(judged(std::vector<reading_sizes>(16, sizes)), expected);
    }
}

// The waits for exec, as nanosleep takes them: nanoseconds below a
// second, which it refuses otherwise (EINVAL, and no wait at all).
TEST(ExecWait, DoublesFromAMillisecondInWholeSecondsAndNanoseconds)
{
    const struct {
        int waits;
        long seconds;
        long nanoseconds;
    } cases[] = {{0, 0, 1000000}, {1, 0, 2000000}, {9, 0, 512000000}, {10, 1, 24000000}, {12, 4, 96000000}};
    for (const auto& c : cases) {
        timespec wait = exec_wait(c.waits);
        EXPECT_EQ(wait.tv_sec, c.seconds) << c.waits;
        EXPECT_EQ(wait.tv_nsec, c.nanoseconds) << c.waits;
    }
}

// What follows each look at the process, look after look.
struct step_case {
    const char* what;
    std::vector<map_look> looks;
    std::vector<map_step> steps;
};

class NextStep : public testing::TestWithParam<step_case> {};

TEST_P(NextStep, FollowsEachLook)
{
    reading_history history = {};
    std::vector<map_step> steps;
    for (const map_look& look : GetParam().looks)
        steps.push_back(next_map_step(look, history));
    EXPECT_EQ(steps, GetParam().steps);
}

const map_look taken = {exec_state::finished, false, reading_verdict::take};
const map_look not_taken = {exec_state::finished, false, reading_verdict::read_again};
const map_look cut_short = {exec_state::finished, false, reading_verdict::cut};
const map_look building = {exec_state::building, false, reading_verdict::cut};
const map_look moved = {exec_state::building, true, reading_verdict::cut};
const map_look gone_task = {exec_state::gone, false, reading_verdict::cut};

std::vector<map_look> times(int count, const map_look& look, std::vector<map_look> then = {})
{
    std::vector<map_look> looks(static_cast<std::size_t>(count), look);
    looks.insert(looks.end(), then.begin(), then.end());
    return looks;
}

std::vector<map_step> steps(int count, map_step step, std::vector<map_step> then = {})
{
    std::vector<map_step> all(static_cast<std::size_t>(count), step);
    all.insert(all.end(), then.begin(), then.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(MapReading, NextStep, testing::ValuesIn(std::vector<step_case>{
    {"a reading taken", {taken}, {map_step::take}},
    {"a reading not taken is read anew", {not_taken, taken}, {map_step::reopen, map_step::take}},
    {"a task that has gone is looked for anew", {gone_task, taken}, {map_step::reopen, map_step::take}},
    {"exec in another task is looked at at once", {moved, taken}, {map_step::look_again, map_step::take}},
    {"exec in the same task is waited for", {building, building, taken}, {map_step::wait, map_step::wait, map_step::take}},
    {"a reading cut short is read anew", {cut_short, taken}, {map_step::reopen, map_step::take}},
    {"the sixteenth reading cut short gives up", times(16, cut_short), steps(15, map_step::reopen, {map_step::give_up})},
    {"cuts, moves and gone tasks count together", times(6, moved, times(5, gone_task, times(5, cut_short))),
     steps(6, map_step::look_again, steps(9, map_step::reopen, {map_step::give_up}))},
    // judge_reading bounds these: one exec, then a program whose readings
    // never add up, is mapped at its sixteenth.
    {"readings that do not add up are no cuts", times(1, cut_short, times(15, not_taken, {taken})),
     steps(16, map_step::reopen, {map_step::take})},
    {"the fourteenth wait gives up", times(14, building), steps(13, map_step::wait, {map_step::give_up})},
    {"waits do not count as cuts", times(13, building, times(15, cut_short, {taken})),
     steps(13, map_step::wait, steps(15, map_step::reopen, {map_step::take}))},
}), case_name());

}
