/*
 * Turns the text of an id argument into a 32-bit number, with one parser behind both readers. Each
 * reader hands parse a function that yields the next character and then L'\0' at the end; zero is
 * neither space nor digit, so it stops either loop. Text without a leading digit after the
 * optional sign gives 0.
 */
#include "process_id.hpp"

#include "utf8.hpp"

#include <string_view>

namespace {

bool is_space(wchar_t c, wide_space_test is_wide_space)
{
    auto code = static_cast<std::uint32_t>(c);
    if ((code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0xA0)
        return true;
    // Up to U+00FF the list above decides alone, so U+0085 is no space whatever the platform's
    // test says.
    return code > 0xFF && is_wide_space(c);
}

// The first digit, zero, of each block of ten decimal digits.
constexpr std::uint32_t digit_zeros[] = {
    0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66,
    0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10,
};

int digit_value(wchar_t c)
{
    auto code = static_cast<std::uint32_t>(c);
    for (std::uint32_t zero : digit_zeros)
        if (code >= zero && code <= zero + 9)
            return static_cast<int>(code - zero);
    return -1;
}

// next() gives the characters one by one, and L'\0' after the last.
template <typename Next>
std::uint32_t parse(Next next, wide_space_test is_wide_space)
{
    wchar_t c = next();
    while (is_space(c, is_wide_space))
        c = next();
    bool negative = c == L'-';
    if (c == L'-' || c == L'+')
        c = next();
    std::uint64_t value = 0;
    for (int digit = digit_value(c); digit >= 0; digit = digit_value(next())) {
        value = value * 10 + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so value times ten cannot overflow 64 bits: 4294967296 gives 0
        // at its last digit.
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    auto id = static_cast<std::uint32_t>(value);
    // Negation wraps modulo 2^32: "-5" gives 4294967291.
    return negative ? 0u - id : id;
}

}

std::uint32_t parse_process_id(const wchar_t* text, wide_space_test is_wide_space)
{
    // The pointer stays on the terminator, so a further call gives L'\0' again.
    return parse([&text] { return *text != L'\0' ? *text++ : L'\0'; }, is_wide_space);
}

std::uint32_t parse_process_id(const char* text, wide_space_test is_wide_space)
{
    std::string_view bytes(text);
    std::size_t index = 0;
    return parse([&] { return index < bytes.size() ? utf8_decode_next(bytes, index) : L'\0'; }, is_wide_space);
}

bool is_unicode_wide_space(wchar_t c)
{
    constexpr std::uint32_t spaces[] = {0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                        0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (std::uint32_t space : spaces)
        if (static_cast<std::uint32_t>(c) == space)
            return true;
    return false;
}
