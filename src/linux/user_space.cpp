#include "user_space.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

namespace {

// Whether the page at address is in user space, into inside: 0, or the
// errno of a call that failed for another reason. A page is in user space
// when it can be mapped there, or is mapped already; nothing of the
// program's is changed. The kernel refuses a page past the end with
// ENOMEM (EINVAL on MIPS, and under Valgrind for an address it keeps for
// itself). It also refuses with ENOMEM where the address space is at its
// limit (RLIMIT_AS, vm.max_map_count), which the search rules out first.
// munmap and mincore cannot tell the end apart: on arm64 they ignore the
// top byte of an address, so that addresses far past the end seem to be
// in user space.
int probe_page(std::uint64_t address, std::uint64_t page, bool& inside)
{
    void* wanted = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    void* got = mmap(wanted, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    inside = true;
    if (got == wanted)
        return munmap(got, page) == 0 ? 0 : errno;
    if (got != MAP_FAILED) {
        // A kernel before 4.17 takes the address as a hint only, and maps
        // elsewhere when the page is taken or past the end; it ignores no
        // byte of an address, so mincore tells which.
        if (munmap(got, page) != 0)
            return errno;
        unsigned char resident = 0;
        if (mincore(wanted, page, &resident) == 0)
            return 0;
        if (errno != ENOMEM)
            return errno;
        inside = false;
        return 0;
    }
    if (errno == EEXIST)
        return 0;
    if (errno != ENOMEM && errno != EINVAL)
        return errno;
    inside = false;
    return 0;
}

// Whether munmap takes the page as one of user space: it refuses a page
// past the end with EINVAL, and unmaps nothing where nothing is mapped,
// which mincore tells first. 0, or the errno of a call that failed for
// another reason. On arm64 both ignore the top byte of an address whose
// bit 55 is clear, so that such an address far past the end may seem to
// be in user space; the end is asked of two pages, and for any end past
// the top byte one of the two answers is then wrong, never both.
int unmapped_page_in_user_space(std::uint64_t address, std::uint64_t page, bool& inside)
{
    void* wanted = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    unsigned char resident = 0;
    inside = true;
    if (mincore(wanted, page, &resident) == 0)
        return 0;
    if (errno != ENOMEM)
        return errno;
    if (munmap(wanted, page) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    inside = false;
    return 0;
}

// The end that the search found, asked again another way: the page below
// it is in user space and the page at it is not. EFAULT when the answers
// disagree, as where a filter of the process's system calls refuses
// mmap for pages that are in user space, or claims that pages past the
// end are taken.
int confirm_end(std::uint64_t end, std::uint64_t page)
{
    bool inside = false;
    int code = unmapped_page_in_user_space(end - page, page, inside);
    if (code != 0 || !inside)
        return code != 0 ? code : EFAULT;
    code = unmapped_page_in_user_space(end, page, inside);
    if (code != 0 || inside)
        return code != 0 ? code : EFAULT;
    return 0;
}

}

// A binary search over page numbers, which cannot overflow: the page of a
// variable on the stack is in user space, and the search narrows the
// range between the highest page known to be in it and the lowest known
// to be past its end.
int find_user_space_end(std::uint64_t page, std::uint64_t& end)
{
    if (page == 0 || (page & (page - 1)) != 0)
        return EINVAL;
    // A page that cannot be mapped anywhere says nothing of where user
    // space ends; one that can means a refused page is past the end.
    void* anywhere = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (anywhere == MAP_FAILED || munmap(anywhere, page) != 0)
        return errno;
    const std::uint64_t last = UINT64_MAX / page;
    bool inside = false;
    int code = probe_page(last * page, page, inside);
    if (code != 0)
        return code;
    if (inside) {
        // No kernel lets a process map the last page of the 64-bit space;
        // where the probe says it can, munmap must say so too.
        code = unmapped_page_in_user_space(last * page, page, inside);
        if (code != 0 || !inside)
            return code != 0 ? code : EFAULT;
        end = last * page;
        return 0;
    }
    int on_stack = 0;
    std::uint64_t below = reinterpret_cast<std::uintptr_t>(&on_stack) / page;
    std::uint64_t above = last;
    while (above - below > 1) {
        std::uint64_t middle = below + (above - below) / 2;
        code = probe_page(middle * page, page, inside);
        if (code != 0)
            return code;
        (inside ? below : above) = middle;
    }
    code = confirm_end(above * page, page);
    if (code != 0)
        return code;
    end = above * page;
    return 0;
}
