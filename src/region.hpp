// One region of a process's address space, as the platform describes it,
// and the values of its state, type and protection. They are Windows' own
// values; the Linux platform gives its regions in the same terms.
#pragma once

#include <cstdint>

struct region {
    std::uint64_t base;
    std::uint64_t size;  // in bytes, a whole number of pages
    std::uint32_t state;
    std::uint32_t type;
    std::uint32_t protect;
};

namespace memory {

constexpr std::uint32_t state_commit = 0x1000;
constexpr std::uint32_t state_reserve = 0x2000;
constexpr std::uint32_t state_free = 0x10000;

constexpr std::uint32_t type_private = 0x20000;
constexpr std::uint32_t type_mapped = 0x40000;
constexpr std::uint32_t type_image = 0x1000000;

constexpr std::uint32_t page_noaccess = 0x01;
constexpr std::uint32_t page_readonly = 0x02;
constexpr std::uint32_t page_readwrite = 0x04;
constexpr std::uint32_t page_writecopy = 0x08;
constexpr std::uint32_t page_execute = 0x10;
constexpr std::uint32_t page_execute_read = 0x20;
constexpr std::uint32_t page_execute_readwrite = 0x40;
constexpr std::uint32_t page_execute_writecopy = 0x80;
constexpr std::uint32_t page_guard = 0x100;
constexpr std::uint32_t page_nocache = 0x200;
constexpr std::uint32_t page_writecombine = 0x400;

// The protection without the two bits that qualify it.
constexpr std::uint32_t access_of(std::uint32_t protect)
{
    return protect & ~(page_guard | page_nocache);
}

// A region is listed in the map when it has a protection: reserved space
// that has none is left out.
constexpr bool has_protection(std::uint32_t protect)
{
    return access_of(protect) != 0;
}

}
