#include "user_space.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

namespace {

void* address_of(std::uint64_t address)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}

// A page that cannot be mapped anywhere says nothing of where user space
// ends; one that can means a refused page is past the end.
error_code kernel_map_anywhere(void*, std::uint64_t page)
{
    void* anywhere = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (anywhere == MAP_FAILED || munmap(anywhere, page) != 0)
        return static_cast<error_code>(errno);
    return 0;
}

// Whether the page is mapped, as mincore sees it, into inside: 0, or the
// errno of a failure other than ENOMEM, its answer for a page that is not.
error_code mapped_there(void* wanted, std::uint64_t page, bool& inside)
{
    unsigned char resident = 0;
    inside = mincore(wanted, page, &resident) == 0;
    return inside || errno == ENOMEM ? 0 : static_cast<error_code>(errno);
}

// A page is in user space when it can be mapped there, or is mapped
// already; nothing of the program's is changed. The kernel refuses a
// page past the end with ENOMEM (EINVAL on MIPS, and under Valgrind for
// an address it keeps for itself, or EEXIST from Valgrind 3.27 on). It
// also refuses with ENOMEM where the address space is at its limit
// (RLIMIT_AS, vm.max_map_count), which map_anywhere rules out first.
// munmap and mincore cannot tell the end apart: on arm64 they ignore the
// top byte of an address, so that addresses far past the end seem to be
// in user space.
error_code kernel_can_map(void*, std::uint64_t address, std::uint64_t page, bool& inside)
{
    void* wanted = address_of(address);
    void* got = mmap(wanted, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    inside = true;
    if (got == wanted)
        return munmap(got, page) == 0 ? 0 : static_cast<error_code>(errno);
    if (got != MAP_FAILED) {
        // A kernel before 4.17 takes the address as a hint only, and maps
        // elsewhere when the page is taken or past the end; it ignores no
        // byte of an address, so mincore tells which.
        if (munmap(got, page) != 0)
            return static_cast<error_code>(errno);
        return mapped_there(wanted, page, inside);
    }
    if (errno == EEXIST) {
        // Taken, so mapped already, as mincore must agree: Valgrind
        // answers EEXIST for pages past the end of its client's space,
        // where nothing is mapped.
        return mapped_there(wanted, page, inside);
    }
    if (errno != ENOMEM && errno != EINVAL)
        return static_cast<error_code>(errno);
    inside = false;
    return 0;
}

// munmap refuses a page past the end with EINVAL, and unmaps nothing
// where nothing is mapped, which mincore tells first. On arm64 both
// ignore the top byte of an address whose bit 55 is clear, so that such
// an address far past the end may seem to be in user space; the end is
// asked of two pages, and for any end past the top byte one of the two
// answers is then wrong, never both.
error_code kernel_can_unmap(void*, std::uint64_t address, std::uint64_t page, bool& inside)
{
    void* wanted = address_of(address);
    if (error_code code = mapped_there(wanted, page, inside); code != 0 || inside)
        return code;
    inside = true;
    if (munmap(wanted, page) == 0)
        return 0;
    if (errno != EINVAL)
        return static_cast<error_code>(errno);
    inside = false;
    return 0;
}

// The end that the search found, asked again another way. The answers
// disagree where a filter of the process's system calls refuses mmap for
// pages that are in user space, or claims that pages past the end are
// taken.
error_code confirm_end(std::uint64_t end, std::uint64_t page, const page_questions& ask)
{
    bool inside = false;
    if (error_code code = ask.can_unmap(ask.context, end - page, page, inside); code != 0 || !inside)
        return code != 0 ? code : EFAULT;
    if (error_code code = ask.can_unmap(ask.context, end, page, inside); code != 0 || inside)
        return code != 0 ? code : EFAULT;
    return 0;
}

}

// A binary search over page numbers, which cannot overflow: it narrows
// the range between the highest page known to be in user space and the
// lowest known to be past its end.
outcome<std::uint64_t> search_user_space_end(std::uint64_t page, std::uint64_t known_inside,
                                             const page_questions& ask)
{
    if (page == 0 || (page & (page - 1)) != 0)
        return {0, EINVAL};
    if (error_code code = ask.map_anywhere(ask.context, page); code != 0)
        return {0, code};
    const std::uint64_t last = UINT64_MAX / page;
    bool inside = false;
    if (error_code code = ask.can_map(ask.context, last * page, page, inside); code != 0)
        return {0, code};
    if (inside) {
        // No kernel lets a process map the last page of the 64-bit space;
        // where the probe says it can, munmap must say so too.
        if (error_code code = ask.can_unmap(ask.context, last * page, page, inside); code != 0 || !inside)
            return {0, code != 0 ? code : EFAULT};
        return {last * page, 0};
    }
    std::uint64_t below = known_inside / page;
    std::uint64_t above = last;
    while (above - below > 1) {
        std::uint64_t middle = below + (above - below) / 2;
        if (error_code code = ask.can_map(ask.context, middle * page, page, inside); code != 0)
            return {0, code};
        (inside ? below : above) = middle;
    }
    if (error_code code = confirm_end(above * page, page, ask); code != 0)
        return {0, code};
    return {above * page, 0};
}

outcome<std::uint64_t> find_user_space_end(std::uint64_t page)
{
    const page_questions kernel = {nullptr, kernel_map_anywhere, kernel_can_map, kernel_can_unmap};
    int on_stack = 0;
    return search_user_space_end(page, reinterpret_cast<std::uintptr_t>(&on_stack), kernel);
}
