// The reading of the id argument.
#pragma once

#include <cstdint>

// Reads a decimal integer as the platform's runtime library reads a wide
// one: white space, one sign, then digits of any of the listed blocks of
// ten. Digits whose value passes 32 bits give 0, an id that no process
// has, rather than wrapping round to the id of some other process.
std::uint32_t parse_process_id(const wchar_t* text);

// The same for an argument in UTF-8.
std::uint32_t parse_process_id(const char* text);
