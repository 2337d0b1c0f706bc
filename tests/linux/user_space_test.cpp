// The end of user space: the search, driven by answers of the test's own
// (a kernel, or a filter of system calls, that answers this way), and the
// end it finds on the kernel the test runs on.
#include "user_space.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.hpp"
#include "map_check.hpp"

#include <cerrno>
#include <cstdint>

namespace {

constexpr std::uint64_t last_page = 0xFFFFFFFFFFFFF000;

// A kernel whose mmap maps the pages below map_end and whose munmap takes
// those below unmap_end; one question fails with failure at failing_at.
struct scripted_kernel {
    std::uint64_t map_end;
    std::uint64_t unmap_end;
    error_code anywhere_failure;
    std::uint64_t failing_at;
    error_code failure;
};

error_code scripted_anywhere(void* context, std::uint64_t)
{
    return static_cast<scripted_kernel*>(context)->anywhere_failure;
}

error_code scripted_map(void* context, std::uint64_t address, std::uint64_t, bool& inside)
{
    const auto& kernel = *static_cast<scripted_kernel*>(context);
    inside = address < kernel.map_end || kernel.map_end == last_page;
    return kernel.failure != 0 && address == kernel.failing_at ? kernel.failure : 0;
}

error_code scripted_unmap(void* context, std::uint64_t address, std::uint64_t, bool& inside)
{
    const auto& kernel = *static_cast<scripted_kernel*>(context);
    inside = address < kernel.unmap_end || kernel.unmap_end == last_page;
    return 0;
}

struct search_case {
    const char* what;
    std::uint64_t page;
    scripted_kernel kernel;
    std::uint64_t end;  // where the search must end, or 0
    error_code failure;
};

class Search : public testing::TestWithParam<search_case> {};

TEST_P(Search, EndsWhereBothAnswersAgree)
{
    const search_case& c = GetParam();
    scripted_kernel kernel = c.kernel;
    const page_questions ask = {&kernel, scripted_anywhere, scripted_map, scripted_unmap};
    outcome<std::uint64_t> end = search_user_space_end(c.page, 0x7FFC00000000 + 0x123, ask);
    EXPECT_EQ(end.failure, c.failure);
    EXPECT_EQ(end.value, c.end);
}

constexpr std::uint64_t end_47 = 0x7FFFFFFFF000;
constexpr std::uint64_t end_56 = 0xFFFFFFFFFFF000;

INSTANTIATE_TEST_SUITE_P(UserSpace, Search, testing::ValuesIn(std::vector<search_case>{
    {"x86_64", 4096, {end_47, end_47, 0, 0, 0}, end_47, 0},
    {"five levels of page tables", 4096, {end_56, end_56, 0, 0, 0}, end_56, 0},
    {"pages of 64 KiB", 65536, {1ull << 52, 1ull << 52, 0, 0, 0}, 1ull << 52, 0},
    {"the page above the known one", 4096, {0x7FFC00001000, 0x7FFC00001000, 0, 0, 0}, 0x7FFC00001000, 0},
    {"the whole 64 bit space", 4096, {last_page, last_page, 0, 0, 0}, last_page, 0},
    {"munmap takes the page at the end", 4096, {end_47, end_47 + 4096, 0, 0, 0}, 0, EFAULT},
    {"munmap refuses the page below the end", 4096, {end_47, end_47 - 4096, 0, 0, 0}, 0, EFAULT},
    {"munmap refuses the last page that mmap takes", 4096, {last_page, end_56, 0, 0, 0}, 0, EFAULT},
    {"no page can be mapped anywhere", 4096, {end_47, end_47, ENOMEM, 0, 0}, 0, ENOMEM},
    {"a probe fails for another reason", 4096, {end_47, end_47, 0, last_page, EPERM}, 0, EPERM},
    {"a page size of 0", 0, {end_47, end_47, 0, 0, 0}, 0, EINVAL},
    {"a page size of 3", 3, {end_47, end_47, 0, 0, 0}, 0, EINVAL},
    {"a page size of 4097", 4097, {end_47, end_47, 0, 0, 0}, 0, EINVAL},
}), case_name());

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

// The kernel's own answers: the end is the one the architecture gives,
// the page below it can be mapped there (or is mapped already), the page
// at it is refused as past the end (ENOMEM; EINVAL on MIPS).
TEST(UserSpace, EndsAboveTheHighestPageThatMaps)
{
    outcome<std::uint64_t> end = find_user_space_end(page);
    ASSERT_EQ(end.failure, 0u);
    EXPECT_EQ(end.value, architecture_end(page));
    int below = map_there(end.value - page);
    EXPECT_TRUE(below == 0 || below == EEXIST) << below;
    int at_end = map_there(end.value);
    EXPECT_TRUE(at_end == ENOMEM || at_end == EINVAL) << at_end;
}

}
