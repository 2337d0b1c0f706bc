// The region line for any field values and any name: the columns keep
// their fixed shape and the name piece loses nothing.
#include "region_line.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

bool is_hex(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 28)
        return 0;
    std::uint64_t base, length;
    std::uint32_t state, type, protect;
    std::memcpy(&base, data, 8);
    std::memcpy(&length, data + 8, 8);
    std::memcpy(&state, data + 16, 4);
    std::memcpy(&type, data + 20, 4);
    std::memcpy(&protect, data + 24, 4);

    std::wstring line = region_columns(base, length, state, type, protect);
    check(line.size() >= 54);
    for (int i = 0; i < 16; ++i)
        check(is_hex(line[i]) && is_hex(line[17 + i]));
    check(line[16] == L'-' && line[33] == L' ' && line.substr(35, 2) == L"  " && line.substr(38, 2) == L"  ");
    check(std::wstring(L"CRF*").find(line[34]) != std::wstring::npos);
    check(std::wstring(L"PMI*").find(line[37]) != std::wstring::npos);
    std::wstring code = line.substr(40, 6);
    wchar_t buffer[protection_buffer_size] = {};
    check(code == protection_code(protect, buffer) && buffer[6] == 0);
    check(code[4] == ((protect & 0x100) ? L'G' : L'-') && code[5] == ((protect & 0x200) ? L'N' : L'-'));
    check(line.substr(46, 2) == L"  ");
    check(std::wstring(L"BKMGT").find(line.back()) != std::wstring::npos);
    std::wstring count = line.substr(48, line.size() - 49);
    std::size_t digits = count.find_first_not_of(L' ');
    check(digits != std::wstring::npos && count.find_first_not_of(L"0123456789", digits) == std::wstring::npos);

    std::wstring name;
    for (std::size_t i = 28; i + 1 < size; i += 2)
        name += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
    std::wstring piece = name_piece(name);
    check(piece.size() == name.size() + 2 && piece.compare(0, 2, L"  ") == 0 && piece.compare(2, std::wstring::npos, name) == 0);
    return 0;
}
