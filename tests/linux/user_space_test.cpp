// The end of user space that the probe finds, checked against the kernel
// the test runs on: the page below it can be mapped there (or is mapped
// already), the page at it is refused as past the end (ENOMEM; EINVAL on
// MIPS).
#include "user_space.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace {

const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));

// 0 when the page at address was mapped there (and is unmapped again),
// else the errno of the refusal.
int map_there(std::uint64_t address)
{
    void* wanted = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    void* got = mmap(wanted, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED)
        return errno;
    munmap(got, page);
    return got == wanted ? 0 : EEXIST;
}

TEST(UserSpace, EndsAboveTheHighestPageThatMaps)
{
    std::uint64_t end = 0;
    ASSERT_EQ(find_user_space_end(page, end), 0);
    EXPECT_EQ(end % page, 0u);
    int below = map_there(end - page);
    EXPECT_TRUE(below == 0 || below == EEXIST) << below;
    int at_end = map_there(end);
    EXPECT_TRUE(at_end == ENOMEM || at_end == EINVAL) << at_end;
}

TEST(UserSpace, RefusesAPageSizeThatIsNoPowerOfTwo)
{
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{3}, page + 1}) {
        std::uint64_t end = 1;
        EXPECT_EQ(find_user_space_end(size, end), EINVAL) << size;
        EXPECT_EQ(end, 1u);
    }
}

}
