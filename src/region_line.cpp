#include "region_line.hpp"


namespace {

const char* access_code(std::uint32_t protect)
{
    switch (memory::access_of(protect)) {
    case memory::page_noaccess: return "----";
    case memory::page_readonly: return "R---";
    case memory::page_readwrite: return "RW--";
    case memory::page_writecopy: return "RW-P";
    case memory::page_execute: return "--X-";
    case memory::page_execute_read: return "R-X-";
    case memory::page_execute_readwrite: return "RWX-";
    case memory::page_execute_writecopy: return "RWXP";
    default: return "****";
    }
}

char state_character(std::uint32_t state)
{
    switch (state) {
    case memory::state_commit: return 'C';
    case memory::state_reserve: return 'R';
    case memory::state_free: return 'F';
    default: return '*';
    }
}

char type_character(std::uint32_t type)
{
    switch (type) {
    case memory::type_private: return 'P';
    case memory::type_mapped: return 'M';
    case memory::type_image: return 'I';
    default: return '*';
    }
}

// The six characters of the code.
char* put_protection(char* out, std::uint32_t protect)
{
    const char* access = access_code(protect);
    for (int i = 0; i < 4; ++i)
        *out++ = access[i];
    *out++ = (protect & memory::page_guard) ? 'G' : '-';
    *out++ = (protect & memory::page_nocache) ? 'N' : '-';
    return out;
}

// Sixteen upper-case digits, the most significant first.
char* put_hex16(char* out, std::uint64_t value)
{
    constexpr char digits[] = "0123456789ABCDEF";
    for (int i = 15; i >= 0; --i) {
        out[i] = digits[value & 0xF];
        value >>= 4;
    }
    return out + 16;
}

// Right-aligned in a field of five, longer numbers whole. A count is at
// most 2^24 (terabytes of a 64-bit size), so it is never negative as the
// signed low 32 bits it stands for.
char* put_count(char* out, std::uint64_t count)
{
    char digits[20];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    for (int fill = length; fill < 5; ++fill)
        *out++ = ' ';
    while (length > 0)
        *out++ = digits[--length];
    return out;
}

// The size in its largest whole unit, truncated; sizes below 1024 bytes
// keep their count in bytes, with the unit B.
char* put_size(char* out, std::uint64_t size)
{
    constexpr struct {
        int shift;
        char unit;
    } units[] = {{40, 'T'}, {30, 'G'}, {20, 'M'}, {10, 'K'}, {0, 'B'}};
    for (const auto& unit : units)
        if (size >= std::uint64_t{1} << unit.shift || unit.shift == 0) {
            out = put_count(out, size >> unit.shift);
            *out++ = unit.unit;
            break;
        }
    return out;
}

char* put_spaced(char* out, char letter)
{
    out[0] = letter;
    out[1] = ' ';
    out[2] = ' ';
    return out + 3;
}

}

std::size_t format_region_columns(const region& described, char* out)
{
    char* const first = out;
    out = put_hex16(out, described.base);
    *out++ = '-';
    out = put_hex16(out, described.base + described.size);
    *out++ = ' ';
    out = put_spaced(out, state_character(described.state));
    out = put_spaced(out, type_character(described.type));
    out = put_protection(out, described.protect);
    *out++ = ' ';
    *out++ = ' ';
    out = put_size(out, described.size);
    return static_cast<std::size_t>(out - first);
}

