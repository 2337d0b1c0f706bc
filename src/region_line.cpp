#include "region_line.hpp"

namespace {

const wchar_t* access_code(std::uint32_t protect)
{
    switch (memory::access_of(protect)) {
    case memory::page_noaccess: return L"----";
    case memory::page_readonly: return L"R---";
    case memory::page_readwrite: return L"RW--";
    case memory::page_writecopy: return L"RW-P";
    case memory::page_execute: return L"--X-";
    case memory::page_execute_read: return L"R-X-";
    case memory::page_execute_readwrite: return L"RWX-";
    case memory::page_execute_writecopy: return L"RWXP";
    default: return L"****";
    }
}

// Sixteen upper-case digits, the most significant first.
wchar_t* put_hex16(wchar_t* out, std::uint64_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 60; shift >= 0; shift -= 4)
        *out++ = static_cast<wchar_t>(digits[(value >> shift) & 0xF]);
    return out;
}

// Right-aligned in a field of five, longer numbers whole. A count is at
// most 2^24 (terabytes of a 64-bit size), so it is never negative as the
// signed low 32 bits it stands for.
wchar_t* put_count(wchar_t* out, std::uint64_t count)
{
    wchar_t digits[20];
    int length = 0;
    do {
        digits[length++] = static_cast<wchar_t>(L'0' + count % 10);
        count /= 10;
    } while (count != 0);
    for (int fill = length; fill < 5; ++fill)
        *out++ = L' ';
    while (length > 0)
        *out++ = digits[--length];
    return out;
}

wchar_t* put_spaced(wchar_t* out, wchar_t letter)
{
    *out++ = letter;
    *out++ = L' ';
    *out++ = L' ';
    return out;
}

}

wchar_t state_letter(std::uint32_t state)
{
    switch (state) {
    case memory::state_commit: return L'C';
    case memory::state_reserve: return L'R';
    case memory::state_free: return L'F';
    default: return L'*';
    }
}

wchar_t type_letter(std::uint32_t type)
{
    switch (type) {
    case memory::type_private: return L'P';
    case memory::type_mapped: return L'M';
    case memory::type_image: return L'I';
    default: return L'*';
    }
}

wchar_t* protection_code(std::uint32_t protect, wchar_t* buffer)
{
    const wchar_t* access = access_code(protect);
    for (int i = 0; i < 4; ++i)
        buffer[i] = access[i];
    buffer[4] = (protect & memory::page_guard) ? L'G' : L'-';
    buffer[5] = (protect & memory::page_nocache) ? L'N' : L'-';
    buffer[6] = L'\0';
    return buffer;
}

scaled_size scale_region_size(std::uint64_t size)
{
    constexpr struct {
        int shift;
        wchar_t unit;
    } units[] = {{40, L'T'}, {30, L'G'}, {20, L'M'}, {10, L'K'}};
    for (const auto& unit : units)
        if (size >= std::uint64_t{1} << unit.shift)
            return {size >> unit.shift, unit.unit};
    return {size, L'B'};
}

std::size_t format_region_columns(const region& described, wchar_t* out)
{
    wchar_t* const first = out;
    out = put_hex16(out, described.base);
    *out++ = L'-';
    out = put_hex16(out, described.base + described.size);
    *out++ = L' ';
    out = put_spaced(out, state_letter(described.state));
    out = put_spaced(out, type_letter(described.type));
    wchar_t protection[protection_buffer_size];
    for (const wchar_t* code = protection_code(described.protect, protection); *code != 0; ++code)
        *out++ = *code;
    *out++ = L' ';
    *out++ = L' ';
    scaled_size scaled = scale_region_size(described.size);
    out = put_count(out, scaled.count);
    *out++ = scaled.unit;
    return static_cast<std::size_t>(out - first);
}

std::wstring region_columns(std::uint64_t base, std::uint64_t size,
                            std::uint32_t state, std::uint32_t type,
                            std::uint32_t protect)
{
    wchar_t text[region_columns_longest];
    return std::wstring(text, format_region_columns({base, size, state, type, protect}, text));
}

std::wstring name_piece(std::wstring_view name)
{
    std::wstring text = name_separator;
    text += name;
    return text;
}
