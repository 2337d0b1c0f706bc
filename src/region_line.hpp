// The text of one line of the page map, built from the description of a
// region alone. Nothing here calls or includes the platform.
#pragma once

#include "region.hpp"

#include <cstddef>
#include <string_view>

// The fixed columns: 54 characters, more only for a count of six digits
// or more.
constexpr std::size_t region_columns_longest = 64;

// Writes the fixed columns of the region, as ASCII, into out, which holds
// region_columns_longest characters, and returns their length: address
// range, state, type, protection and size, the size in whole units.
std::size_t format_region_columns(const region& described, char* out);

// What stands between the columns and the name of a mapped file.
constexpr std::string_view name_separator = "  ";
