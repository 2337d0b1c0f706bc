// The text of one line of the page map, built from the description of a
// region alone. Nothing here calls or includes the platform.
#pragma once

#include "region.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Holds the six characters of a protection code and its terminator.
constexpr int protection_buffer_size = 10;

struct scaled_size {
    std::uint64_t count;
    wchar_t unit;
};

wchar_t state_letter(std::uint32_t state);
wchar_t type_letter(std::uint32_t type);

// Builds the code, terminated, into a buffer of protection_buffer_size and
// returns the buffer.
wchar_t* protection_code(std::uint32_t protect, wchar_t* buffer);

// Sizes below 1024 bytes keep their count in bytes, with the unit B.
scaled_size scale_region_size(std::uint64_t size);

// The fixed columns: 54 characters, more only for a count of six digits
// or more.
constexpr std::size_t region_columns_longest = 64;

// Writes the fixed columns into out, which holds region_columns_longest
// characters, and returns their length. They are ASCII, and written as
// bytes: the wide text of region_columns is made from the same bytes.
std::size_t format_region_columns(const region& described, char* out);

std::wstring region_columns(std::uint64_t base, std::uint64_t size,
                            std::uint32_t state, std::uint32_t type,
                            std::uint32_t protect);

// The name piece is the separator, then the name exactly as given.
constexpr wchar_t name_separator[] = L"  ";
std::wstring name_piece(std::wstring_view name);

constexpr wchar_t line_end[] = L"\r\n";

// The separator and the line end as the bytes that follow the columns.
constexpr std::string_view name_separator_ascii = "  ";
constexpr std::string_view line_end_ascii = "\r\n";
