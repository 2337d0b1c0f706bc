// parse_process_id on any sequence of wide characters, against a plain
// model of the reading: spaces, one sign, digits of the scripts that
// Unicode's database lists, no value past 32 bits.
#include "process_id.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The decimal digits 0 to 9 of each script that an id may be written in,
// as Unicode's character database gives them.
const wchar_t* const scripts[] = {
    L"0123456789", L"٠١٢٣٤٥٦٧٨٩", L"۰۱۲۳۴۵۶۷۸۹", L"०१२३४५६७८९", L"০১২৩৪৫৬৭৮৯", L"੦੧੨੩੪੫੬੭੮੯",
    L"૦૧૨૩૪૫૬૭૮૯", L"୦୧୨୩୪୫୬୭୮୯", L"౦౧౨౩౪౫౬౭౮౯", L"೦೧೨೩೪೫೬೭೮೯", L"൦൧൨൩൪൫൬൭൮൯", L"๐๑๒๓๔๕๖๗๘๙",
    L"໐໑໒໓໔໕໖໗໘໙", L"༠༡༢༣༤༥༦༧༨༩", L"၀၁၂၃၄၅၆၇၈၉", L"០១២៣៤៥៦៧៨៩", L"᠐᠑᠒᠓᠔᠕᠖᠗᠘᠙", L"０１２３４５６７８９",
};

int model_digit(wchar_t c)
{
    for (const wchar_t* digits : scripts)
        for (int value = 0; value < 10; ++value)
            if (digits[value] == c)
                return value;
    return -1;
}

// White space as the reading takes it: that of the C locale and the
// no-break space below U+0100, Unicode's class above.
bool model_space(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r') || c == 0xA0 || (c > 0xFF && is_unicode_wide_space(c));
}

std::uint32_t model(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && model_space(text[i]))
        ++i;
    bool negative = i < text.size() && text[i] == L'-';
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        ++i;
    unsigned long long value = 0;
    for (; i < text.size() && model_digit(text[i]) >= 0; ++i) {
        value = value * 10 + static_cast<unsigned>(model_digit(text[i]));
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
    if (parse_process_id(text.c_str(), is_unicode_wide_space) != model(text))
        std::abort();
    return 0;
}
