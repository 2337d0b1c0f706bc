// UTF-8 for the program's wide text.
//
// A pair of surrogates encodes as the character it stands for, and a
// surrogate that is no part of a pair as its own three bytes, as the
// generalised UTF-8 of 16-bit text does: every valid text encodes as its
// UTF-8, and no two texts encode as the same bytes. Bytes that are not
// valid UTF-8 decode each to U+DC80..U+DCFF, which no valid UTF-8 spells.
#pragma once

#include <cstddef>
#include <string_view>

constexpr std::size_t utf8_longest = 4;

// Writes the character at text[index] into out, moves index past it and
// returns the number of bytes written.
std::size_t utf8_encode_next(std::wstring_view text, std::size_t& index, char* out);

// Reads the character at bytes[index] and moves index past it.
wchar_t utf8_decode_next(std::string_view bytes, std::size_t& index);
