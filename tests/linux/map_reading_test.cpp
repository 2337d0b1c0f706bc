// Which readings of a map are taken as a state the process was in, when
// the tool gives up asking, and how long it waits for exec.
#include "map_reading.hpp"

#include <gtest/gtest.h>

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

}
