// The reading of the id argument.
#pragma once

#include <cstdint>

// Whether a character above U+00FF is white space: the platform's own
// classes (is_wide_space in platform.hpp), which differ between them.
using wide_space_test = bool (*)(wchar_t c);

// Reads a decimal integer as the platform's runtime library reads a wide
// one: white space, one sign, then digits of any of the listed blocks of
// ten. Digits whose value passes 32 bits give 0, an id that no process
// has, rather than wrapping round to the id of some other process.
std::uint32_t parse_process_id(const wchar_t* text, wide_space_test is_wide_space);

// The same for an argument in UTF-8.
std::uint32_t parse_process_id(const char* text, wide_space_test is_wide_space);

// Unicode's White_Space above U+00FF, the class of a platform whose
// runtime library takes it from Unicode.
bool is_unicode_wide_space(wchar_t c);
