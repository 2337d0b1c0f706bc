// The end of user space as the running kernel has it, found in the
// program's own address space the same way on every architecture.
#pragma once

#include <cstdint>

// The first address above the highest page that a process can map, into
// end: 0, or the errno of the probe that failed, or EFAULT where the
// kernel's answers about the end disagree. page is the page size, a
// power of two. Where user space would reach the last page of the 64-bit
// space, end is that page's address, the highest end a range can have.
int find_user_space_end(std::uint64_t page, std::uint64_t& end);
