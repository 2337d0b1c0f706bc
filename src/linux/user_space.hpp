// The end of user space as the running kernel has it, found in the
// program's own address space the same way on every architecture: a
// search over what the kernel answers about single pages, which the
// kernel's answers drive here and a test's own answers may drive too.
#pragma once

#include "platform.hpp"

#include <cstdint>

// What the search asks about one page of page bytes at address: each
// question sets inside and gives 0, or the errno of a call that failed
// for another reason than the answer.
struct page_questions {
    void* context;
    // Whether a page can be mapped at all, anywhere (inside unused).
    error_code (*map_anywhere)(void* context, std::uint64_t page);
    // Whether the page can be mapped there, or is mapped already.
    error_code (*can_map)(void* context, std::uint64_t address, std::uint64_t page, bool& inside);
    // Whether munmap takes the page as one of user space.
    error_code (*can_unmap)(void* context, std::uint64_t address, std::uint64_t page, bool& inside);
};

// The first address above the highest page that can be mapped, searched
// between the page at known_inside, which is in user space, and the last
// page of the 64-bit space, then confirmed by can_unmap: the page below
// the end is in user space and the page at it is not. page is a power of
// two (else EINVAL). Where user space would reach the last page of the
// 64-bit space, the end is that page's address, the highest end a range
// can have. EFAULT where the answers about the end disagree; the failure
// of a question as it gave it.
outcome<std::uint64_t> search_user_space_end(std::uint64_t page, std::uint64_t known_inside,
                                             const page_questions& ask);

// The same, asked of the running kernel, from a page of the stack.
outcome<std::uint64_t> find_user_space_end(std::uint64_t page);
