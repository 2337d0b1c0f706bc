#include "process_id.hpp"

#include "platform.hpp"

namespace {

bool is_space(wchar_t c)
{
    auto code = static_cast<std::uint32_t>(c);
    if ((code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0xA0)
        return true;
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

}

std::uint32_t parse_process_id(const wchar_t* text)
{
    while (is_space(*text))
        ++text;
    bool negative = *text == L'-';
    if (*text == L'-' || *text == L'+')
        ++text;
    std::uint64_t value = 0;
    for (int digit = digit_value(*text); digit >= 0; digit = digit_value(*++text)) {
        value = value * 10 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    auto id = static_cast<std::uint32_t>(value);
    return negative ? 0u - id : id;
}
