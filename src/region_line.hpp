// The text of one line of the page map, built from the description of a
// region alone. Nothing here calls or includes the platform.
#pragma once

#include "region.hpp"

#include <cstddef>
#include <string_view>

// Where each column of a line starts, counted from 0. The fixed columns
// take 54 characters, more only for a count of six digits or more, which
// widens the line; where the count has five digits or fewer, a name
// starts at region_column::name.
namespace region_column {
constexpr std::size_t start = 0;  // the first address, 16 hex digits
constexpr std::size_t end = 17;   // after "-": the first address past the region
constexpr std::size_t state = 34;
constexpr std::size_t type = 37;
constexpr std::size_t protection = 40;  // six places
constexpr std::size_t count = 48;       // right-aligned in five places or more
constexpr std::size_t unit = 53;
constexpr std::size_t name = 56;
}

constexpr std::size_t address_digits = 16;
constexpr std::size_t protection_places = 6;
constexpr std::size_t region_columns_longest = 64;

// Writes the fixed columns of the region, as ASCII, into out, which holds
// region_columns_longest characters, and returns their length: address
// range, state, type, protection and size, the size in whole units.
std::size_t format_region_columns(const region& described, char* out);

// What stands between the columns and the name of a mapped file.
constexpr std::string_view name_separator = "  ";
