/*
 * Converts one character at a time between wide text and UTF-8, each function advancing the
 * caller's index past what it used. Neither checks the index on entry, so it must be below the
 * size of the text.
 */
#include "utf8.hpp"

#include <cstdint>
#include <cwchar>

namespace {

bool is_high_surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}

std::size_t utf8_encode_next(std::wstring_view text, std::size_t& index, char* out)
{
    std::uint32_t c = static_cast<std::uint32_t>(text[index++]);
    if (is_high_surrogate(c) && index < text.size()
        && is_low_surrogate(static_cast<std::uint32_t>(text[index]))) {
        std::uint32_t low = static_cast<std::uint32_t>(text[index++]);
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    // Only a wchar_t wider than 16 bits can hold such a value; it goes out as U+FFFD.
    if (c > 0x10FFFF)
        c = 0xFFFD;

    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // A lone surrogate also takes this branch: U+DC80 becomes ED B2 80.
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Surrogates and code points past U+10FFFF are invalid, as are overlong
// forms; each byte of an invalid sequence decodes on its own. A character
// outside the range of a 16-bit wchar_t keeps its bytes as escapes.
wchar_t utf8_decode_next(std::string_view bytes, std::size_t& index)
{
    unsigned char lead = static_cast<unsigned char>(bytes[index]);
    if (lead < 0x80) {
        ++index;
        return static_cast<wchar_t>(lead);
    }

    std::size_t length = 0;
    std::uint32_t c = 0;
    std::uint32_t lowest = 0;
    // Other leads leave length at 0 and so count as invalid: continuation bytes, C0 and C1, which
    // could only start overlong forms, and F5 upwards, past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, lowest = 0x10000;
    }

    // The size is tested before the loop, so a sequence cut off by the end is never read past it.
    bool valid = length != 0 && bytes.size() - index >= length;
    for (std::size_t i = 1; valid && i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[index + i]);
        valid = is_continuation(byte);
        c = (c << 6) | (byte & 0x3F);
    }
    // The lowest value catches overlong forms the lead lets through: E0 80 AF gives 0x2F, below
    // 0x800.
    valid = valid && c >= lowest && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)
        && c <= static_cast<std::uint32_t>(WCHAR_MAX);
    if (!valid) {
        // Only the lead is used up, so the next byte gets a fresh start: E2 41 gives U+DCE2, then
        // "A".
        ++index;
        return static_cast<wchar_t>(0xDC00 + lead);
    }
    index += length;
    return static_cast<wchar_t>(c);
}
