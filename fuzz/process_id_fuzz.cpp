// parse_process_id on any sequence of wide characters, against a plain
// model of the reading: spaces, one sign, digits of the listed blocks, no
// value past 32 bits.
#include "process_id.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int model_digit(std::uint32_t c)
{
    const std::uint32_t zeros[] = {0x30, 0x660, 0x6F0, 0x966, 0x9E6, 0xA66, 0xAE6, 0xB66, 0xC66,
                                   0xCE6, 0xD66, 0xE50, 0xED0, 0xF20, 0x1040, 0x17E0, 0x1810, 0xFF10};
    for (std::uint32_t zero : zeros)
        if (c - zero < 10)
            return static_cast<int>(c - zero);
    return -1;
}

bool model_space(std::uint32_t c)
{
    const std::uint32_t spaces[] = {0x9, 0xA, 0xB, 0xC, 0xD, 0x20, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002,
                                    0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                    0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (std::uint32_t space : spaces)
        if (c == space)
            return true;
    return false;
}

std::uint32_t model(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && model_space(static_cast<std::uint32_t>(text[i])))
        ++i;
    bool negative = i < text.size() && text[i] == L'-';
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        ++i;
    unsigned long long value = 0;
    for (; i < text.size() && model_digit(static_cast<std::uint32_t>(text[i])) >= 0; ++i) {
        value = value * 10 + static_cast<unsigned>(model_digit(static_cast<std::uint32_t>(text[i])));
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    std::uint32_t id = static_cast<std::uint32_t>(value);
    return negative ? 0u - id : id;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Two bytes a character, so that every block and space is in reach.
    std::wstring text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        wchar_t c = static_cast<wchar_t>(data[i] | data[i + 1] << 8);
        if (c == 0)
            break;
        text += c;
    }
    if (parse_process_id(text.c_str()) != model(text))
        std::abort();
    return 0;
}
