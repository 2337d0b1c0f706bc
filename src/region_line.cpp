#include "region_line.hpp"

namespace {

// Copies of the platform's values, so that this unit needs no platform header.
constexpr std::uint32_t MEM_COMMIT = 0x1000;
constexpr std::uint32_t MEM_RESERVE = 0x2000;
constexpr std::uint32_t MEM_FREE = 0x10000;
constexpr std::uint32_t MEM_PRIVATE = 0x20000;
constexpr std::uint32_t MEM_MAPPED = 0x40000;
constexpr std::uint32_t MEM_IMAGE = 0x1000000;

constexpr std::uint32_t PAGE_NOACCESS = 0x01;
constexpr std::uint32_t PAGE_READONLY = 0x02;
constexpr std::uint32_t PAGE_READWRITE = 0x04;
constexpr std::uint32_t PAGE_WRITECOPY = 0x08;
constexpr std::uint32_t PAGE_EXECUTE = 0x10;
constexpr std::uint32_t PAGE_EXECUTE_READ = 0x20;
constexpr std::uint32_t PAGE_EXECUTE_READWRITE = 0x40;
constexpr std::uint32_t PAGE_EXECUTE_WRITECOPY = 0x80;
constexpr std::uint32_t PAGE_GUARD = 0x100;
constexpr std::uint32_t PAGE_NOCACHE = 0x200;

const wchar_t* access_code(std::uint32_t protect)
{
    switch (protect & ~(PAGE_GUARD | PAGE_NOCACHE)) {
    case PAGE_NOACCESS: return L"----";
    case PAGE_READONLY: return L"R---";
    case PAGE_READWRITE: return L"RW--";
    case PAGE_WRITECOPY: return L"RW-P";
    case PAGE_EXECUTE: return L"--X-";
    case PAGE_EXECUTE_READ: return L"R-X-";
    case PAGE_EXECUTE_READWRITE: return L"RWX-";
    case PAGE_EXECUTE_WRITECOPY: return L"RWXP";
    default: return L"****";
    }
}

// Two digits a byte, from the most significant byte down.
wchar_t* put_hex16(wchar_t* out, std::uint64_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 56; shift >= 0; shift -= 8) {
        unsigned byte = static_cast<unsigned>(value >> shift) & 0xFF;
        *out++ = static_cast<wchar_t>(digits[byte >> 4]);
        *out++ = static_cast<wchar_t>(digits[byte & 0xF]);
    }
    return out;
}

// The count as a signed decimal of its low 32 bits, right-aligned in five.
wchar_t* put_count(wchar_t* out, std::uint64_t count)
{
    std::int64_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(count));
    std::uint64_t magnitude = value < 0 ? -static_cast<std::uint64_t>(value) : value;
    wchar_t digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[length++] = L'-';
    for (int fill = length; fill < 5; ++fill)
        *out++ = L' ';
    while (length > 0)
        *out++ = digits[--length];
    return out;
}

}

wchar_t state_letter(std::uint32_t state)
{
    switch (state) {
    case MEM_COMMIT: return L'C';
    case MEM_RESERVE: return L'R';
    case MEM_FREE: return L'F';
    default: return L'*';
    }
}

wchar_t type_letter(std::uint32_t type)
{
    switch (type) {
    case MEM_PRIVATE: return L'P';
    case MEM_MAPPED: return L'M';
    case MEM_IMAGE: return L'I';
    default: return L'*';
    }
}

wchar_t* protection_code(std::uint32_t protect, wchar_t* buffer)
{
    const wchar_t* access = access_code(protect);
    for (int i = 0; i < 4; ++i)
        buffer[i] = access[i];
    buffer[4] = (protect & PAGE_GUARD) ? L'G' : L'-';
    buffer[5] = (protect & PAGE_NOCACHE) ? L'N' : L'-';
    return buffer;
}

scaled_size scale_region_size(std::uint64_t size)
{
    if (size >= 0x10000000000ull)
        return {size >> 40, L'T'};
    if (size >= 0x40000000ull)
        return {size >> 30, L'G'};
    if (size >= 0x100000ull)
        return {size >> 20, L'M'};
    if (size >= 0x400ull)
        return {size >> 10, L'K'};
    return {size, L'B'};
}

std::wstring region_columns(std::uint64_t base, std::uint64_t size,
                            std::uint32_t state, std::uint32_t type,
                            std::uint32_t protect)
{
    wchar_t protection[protection_buffer_size] = {};
    scaled_size scaled = scale_region_size(size);

    wchar_t text[64];
    wchar_t* out = put_hex16(text, base);
    *out++ = L'-';
    out = put_hex16(out, base + size);
    *out++ = L' ';
    *out++ = state_letter(state);
    *out++ = L' ';
    *out++ = L' ';
    *out++ = type_letter(type);
    *out++ = L' ';
    *out++ = L' ';
    for (const wchar_t* code = protection_code(protect, protection); *code != 0; ++code)
        *out++ = *code;
    *out++ = L' ';
    *out++ = L' ';
    out = put_count(out, scaled.count);
    *out++ = scaled.unit;
    return std::wstring(text, out);
}

std::wstring name_piece(std::wstring_view name)
{
    std::wstring text;
    text.reserve(name.size() + 2);
    text += L"  ";
    text += name;
    return text;
}
