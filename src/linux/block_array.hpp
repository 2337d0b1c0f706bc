// Records one after another in a block of the C library's heap, which
// doubles as it grows. The memory that arrays take is counted against a
// budget they share; nothing throws, and an array that cannot grow, for
// want of memory or of budget, says ENOMEM.
#pragma once

#include "platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename T>
struct block_array {
    T* items;
    std::size_t size;
    std::size_t capacity;
};

// The most memory the arrays may take, in bytes (SIZE_MAX for no bound),
// and what they have taken.
struct memory_budget {
    std::size_t bound = SIZE_MAX;
    std::size_t taken = 0;
};

// Counts more bytes against the budget: ENOMEM, counting nothing, where
// they would take it past its bound.
inline error_code take_from_budget(memory_budget& budget, std::size_t bytes)
{
    if (bytes > budget.bound || budget.taken > budget.bound - bytes)
        return ENOMEM;
    budget.taken += bytes;
    return 0;
}

// Room for more records at the end of the array.
template <typename T>
error_code make_room(memory_budget& budget, block_array<T>& array, std::size_t more)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (array.capacity - array.size >= more)
        return 0;
    if (more > SIZE_MAX / sizeof(T) - array.size)
        return ENOMEM;
    std::size_t capacity = std::max({array.capacity * 2, array.size + more, std::size_t{16}});
    capacity = std::min(capacity, SIZE_MAX / sizeof(T));
    if (error_code code = take_from_budget(budget, (capacity - array.capacity) * sizeof(T)); code != 0)
        return code;
    void* grown = std::realloc(array.items, capacity * sizeof(T));
    if (grown == nullptr)
        return ENOMEM;
    array.items = static_cast<T*>(grown);
    array.capacity = capacity;
    return 0;
}

template <typename T>
error_code append(memory_budget& budget, block_array<T>& array, const T* items, std::size_t count)
{
    if (count == 0)
        return 0;
    if (error_code code = make_room(budget, array, count); code != 0)
        return code;
    std::memcpy(array.items + array.size, items, count * sizeof(T));
    array.size += count;
    return 0;
}

// Gives the array's memory back and leaves it empty; the budget keeps
// what it counted until it is reset.
template <typename T>
void release(block_array<T>& array)
{
    std::free(array.items);
    array = {};
}
