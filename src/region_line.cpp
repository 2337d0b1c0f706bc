#include "region_line.hpp"

#include <bit>
#include <cstring>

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

// Eight upper-case digits of the low 32 bits, the most significant first:
// each nibble spread to a byte of its own, then made a digit.
char* put_hex8(char* out, std::uint32_t value)
{
    constexpr std::uint64_t every_byte = 0x0101010101010101ull;
    std::uint64_t x = value;
    x = ((x & 0xFFFF0000ull) << 16) | (x & 0x0000FFFFull);
    x = ((x & 0x0000FF000000FF00ull) << 8) | (x & 0x000000FF000000FFull);
    x = ((x & 0x00F000F000F000F0ull) << 4) | (x & 0x000F000F000F000Full);
    std::uint64_t letters = ((x + every_byte * 6) >> 4) & every_byte;
    x += every_byte * '0' + letters * ('A' - '0' - 10);
    // The most significant digit is the highest byte, and goes first: one
    // store where the processor keeps the highest byte first (swapped
    // before on one that keeps it last), a byte at a time on any other.
    if constexpr (std::endian::native == std::endian::little)
        x = __builtin_bswap64(x);
    if constexpr (std::endian::native == std::endian::little || std::endian::native == std::endian::big)
        std::memcpy(out, &x, sizeof x);
    else
        for (int i = 0; i < 8; ++i)
            out[i] = static_cast<char>(x >> (56 - 8 * i));
    return out + 8;
}

// Sixteen upper-case digits, the most significant first.
char* put_hex16(char* out, std::uint64_t value)
{
    return put_hex8(put_hex8(out, static_cast<std::uint32_t>(value >> 32)), static_cast<std::uint32_t>(value));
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

