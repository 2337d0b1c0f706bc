// The files of a map: each kept once, found again after the table grows,
// its name as it was given; and the arrays under them, within their
// budget of memory.
#include "block_array.hpp"
#include "file_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(BlockArray, GrowsKeepingWhatItHolds)
{
    memory_budget budget = {};
    block_array<std::uint32_t> array = {};
    for (std::uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(append(budget, array, &i, 1), 0u);
    ASSERT_EQ(array.size, 1000u);
    for (std::uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(array.items[i], i);
    EXPECT_EQ(budget.taken, array.capacity * sizeof(std::uint32_t));
    release(array);
    EXPECT_EQ(array.items, nullptr);
}

// Past the budget's bound, or past what a size can count, an array does
// not grow, counts nothing more, and keeps what it holds.
TEST(BlockArray, RefusesToGrowPastItsBudget)
{
    memory_budget budget = {64 * sizeof(std::uint64_t), 0};
    block_array<std::uint64_t> array = {};
    std::vector<std::uint64_t> values(64, 7);
    ASSERT_EQ(append(budget, array, values.data(), values.size()), 0u);
    const std::size_t taken = budget.taken;
    std::uint64_t one = 8;
    EXPECT_EQ(append(budget, array, &one, 1), static_cast<error_code>(ENOMEM));
    EXPECT_EQ(budget.taken, taken);
    EXPECT_EQ(array.size, 64u);
    EXPECT_EQ(array.items[63], 7u);
    memory_budget unbounded = {};
    EXPECT_EQ(make_room(unbounded, array, SIZE_MAX / sizeof(std::uint64_t)), static_cast<error_code>(ENOMEM));
    EXPECT_EQ(unbounded.taken, 0u);
    release(array);
}

struct files_under_test {
    file_table table = {{}, {}, {}, {0x0123456789ABCDEF, 0xFEDCBA9876543210}};
    memory_budget budget = {};
    ~files_under_test() { release_files(table); }
    std::uint32_t index(std::uint64_t device, std::uint64_t inode, const std::string& name)
    {
        outcome<std::uint32_t> found = file_index(table, budget, device, inode, name);
        EXPECT_EQ(found.failure, 0u);
        return found.value;
    }
};

// A file is its device, inode and name together: any of them apart makes
// another file.
TEST(FileTable, AFileIsItsDeviceInodeAndName)
{
    files_under_test files;
    const std::uint32_t first = files.index(0xFE00, 12, "/a");
    EXPECT_EQ(files.index(0xFE00, 12, "/a"), first);
    EXPECT_NE(files.index(0xFE01, 12, "/a"), first);
    EXPECT_NE(files.index(0xFE00, 13, "/a"), first);
    EXPECT_NE(files.index(0xFE00, 12, "/a "), first);
    EXPECT_EQ(files.index(0xFE00, 12, "/a"), first);
    EXPECT_EQ(files.table.files.size, 4u);
    EXPECT_EQ(file_name(files.table, first), "/a");
}

// Many files, each asked for twice, far apart: the table grows as they
// come, and every file is still found again after it has, so that each is
// kept once, with its own name.
TEST(FileTable, ManyFilesAreFoundAgainAfterTheTableGrows)
{
    files_under_test files;
    constexpr std::uint32_t count = 1000;
    std::vector<std::uint32_t> indexes;
    for (std::uint32_t i = 0; i < count; ++i)
        indexes.push_back(files.index(0xFE00, 100 + i, "/files/" + std::to_string(i)));
    for (std::uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(files.index(0xFE00, 100 + i, "/files/" + std::to_string(i)), indexes[i]) << i;
    EXPECT_EQ(files.table.files.size, count);
    for (std::uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(file_name(files.table, indexes[i]), "/files/" + std::to_string(i));
}

// A name past the budget is refused, and the table still finds what it
// held.
TEST(FileTable, ANameThatExceedsTheBudgetIsRefused)
{
    files_under_test files;
    files.budget.bound = 1 << 16;
    const std::uint32_t kept = files.index(1, 1, "/kept");
    outcome<std::uint32_t> refused = file_index(files.table, files.budget, 1, 2, std::string(1 << 17, 'x'));
    EXPECT_EQ(refused.failure, static_cast<error_code>(ENOMEM));
    EXPECT_EQ(files.index(1, 1, "/kept"), kept);
}

}
