#include "region_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct protection_case {
    std::uint32_t protect;
    const wchar_t* code;
};

class ProtectionCode : public testing::TestWithParam<protection_case> {};

TEST_P(ProtectionCode, IsSixCharactersFromTheTable)
{
    wchar_t buffer[protection_buffer_size] = {};
    wchar_t* code = protection_code(GetParam().protect, buffer);
    EXPECT_EQ(code, buffer);
    EXPECT_EQ(std::wstring(code), GetParam().code) << std::hex << GetParam().protect;
}

INSTANTIATE_TEST_SUITE_P(Table, ProtectionCode, testing::ValuesIn(std::initializer_list<protection_case>{
    {0x01, L"------"}, {0x02, L"R-----"}, {0x04, L"RW----"}, {0x08, L"RW-P--"},
    {0x10, L"--X---"}, {0x20, L"R-X---"}, {0x40, L"RWX---"}, {0x80, L"RWXP--"},
    {0x104, L"RW--G-"}, {0x204, L"RW---N"}, {0x304, L"RW--GN"}, {0x404, L"****--"},
    {0x140, L"RWX-G-"}, {0x100, L"****G-"}, {0x00, L"****--"}, {0x06, L"****--"},
    {0x302, L"R---GN"}, {0x401, L"****--"}, {0x80000002, L"****--"}, {0xFFFFFFFF, L"****GN"},
}));

struct letter_case {
    std::uint32_t value;
    wchar_t state;
    wchar_t type;
};

class Letters : public testing::TestWithParam<letter_case> {};

TEST_P(Letters, ComparedWhole)
{
    EXPECT_EQ(state_letter(GetParam().value), GetParam().state) << std::hex << GetParam().value;
    EXPECT_EQ(type_letter(GetParam().value), GetParam().type) << std::hex << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Table, Letters, testing::ValuesIn(std::initializer_list<letter_case>{
    {0x1000, L'C', L'*'}, {0x2000, L'R', L'*'}, {0x10000, L'F', L'*'}, {0x3000, L'*', L'*'},
    {0x20000, L'*', L'P'}, {0x40000, L'*', L'M'}, {0x1000000, L'*', L'I'}, {0x60000, L'*', L'*'},
    {0, L'*', L'*'}, {0x1001000, L'*', L'*'}, {0xFFFFFFFF, L'*', L'*'},
}));

struct size_case {
    std::uint64_t size;
    std::uint64_t count;
    wchar_t unit;
};

class SizeScaling : public testing::TestWithParam<size_case> {};

TEST_P(SizeScaling, TruncatesToTheLargestUnit)
{
    scaled_size scaled = scale_region_size(GetParam().size);
    EXPECT_EQ(scaled.count, GetParam().count) << std::hex << GetParam().size;
    EXPECT_EQ(scaled.unit, GetParam().unit) << std::hex << GetParam().size;
}

INSTANTIATE_TEST_SUITE_P(Table, SizeScaling, testing::ValuesIn(std::initializer_list<size_case>{
    {0, 0, L'B'}, {1, 1, L'B'}, {1023, 1023, L'B'},
    {1024, 1, L'K'}, {0x1000, 4, L'K'}, {0xFFFFF, 1023, L'K'},
    {0x100000, 1, L'M'}, {0x180000, 1, L'M'}, {0x3FFFFFFF, 1023, L'M'},
    {0x40000000, 1, L'G'}, {0xFFFFFFFFFF, 1023, L'G'},
    {0x10000000000, 1, L'T'}, {0x3FFFFFFFFFF, 3, L'T'}, {0x7FF00000000 - 0x80000000, 7, L'T'},
    {0xFFFFFFFFFFFFFFFF, 0xFFFFFF, L'T'},
}));

struct columns_case {
    std::uint64_t base;
    std::uint64_t size;
    std::uint32_t state;
    std::uint32_t type;
    std::uint32_t protect;
    const wchar_t* text;
};

class RegionColumns : public testing::TestWithParam<columns_case> {};

TEST_P(RegionColumns, ExactToTheColumn)
{
    const columns_case& c = GetParam();
    EXPECT_EQ(region_columns(c.base, c.size, c.state, c.type, c.protect), c.text);
}

INSTANTIATE_TEST_SUITE_P(Samples, RegionColumns, testing::ValuesIn(std::initializer_list<columns_case>{
    {0x10000, 0x10000, 0x1000, 0x40000, 0x04, L"0000000000010000-0000000000020000 C  M  RW----     64K"},
    {0x20000, 0x1000, 0x1000, 0x20000, 0x02, L"0000000000020000-0000000000021000 C  P  R-----      4K"},
    {0x21000, 0x3000, 0x1000, 0x20000, 0x104, L"0000000000021000-0000000000024000 C  P  RW--G-     12K"},
    {0x400000, 0x1000, 0x1000, 0x1000000, 0x02, L"0000000000400000-0000000000401000 C  I  R-----      4K"},
    {0x80000000, 0x7FF00000000 - 0x80000000, 0x10000, 0, 0x01,
     L"0000000080000000-000007FF00000000 F  *  ------      7T"},
    // Counts of six digits and more widen the line; nothing is cut.
    {0, 0xFFFFFFFFFFFFF000, 0x2000, 0x20000, 0x04, L"0000000000000000-FFFFFFFFFFFFF000 R  P  RW----  16777215T"},
    {0, 99999ull << 40, 0x1000, 0x20000, 0x40, L"0000000000000000-01869F0000000000 C  P  RWX---  99999T"},
    {0, 123456ull << 40, 0x1000, 0x20000, 0x40, L"0000000000000000-01E2400000000000 C  P  RWX---  123456T"},
    {0xABCDEF000, 0x3FFFFFFFFFF, 0x1000, 0x20000, 0x40, L"0000000ABCDEF000-0000040ABCDEEFFF C  P  RWX---      3T"},
    {0x1000, 512, 0x1000, 0x20000, 0x04, L"0000000000001000-0000000000001200 C  P  RW----    512B"},
    // The end column is base plus size, wrapping like the address does.
    {0xFFFFFFFFFFFFF000, 0x1000, 0x1000, 0x20000, 0x204, L"FFFFFFFFFFFFF000-0000000000000000 C  P  RW---N      4K"},
}));

TEST(RegionColumns, FixedShape)
{
    std::wstring line = region_columns(0x7FF612340000, 0x2000, 0x1000, 0x1000000, 0x20);
    ASSERT_EQ(line.size(), 54u);
    EXPECT_EQ(line.substr(0, 16), L"00007FF612340000");
    EXPECT_EQ(line[16], L'-');
    EXPECT_EQ(line.substr(17, 16), L"00007FF612342000");
    EXPECT_EQ(line.substr(33), L" C  I  R-X---      8K");
}

TEST(NamePiece, TwoSpacesThenTheNameWhole)
{
    EXPECT_EQ(name_piece(L"\\Device\\HarddiskVolume1\\Tools\\example.exe"),
              L"  \\Device\\HarddiskVolume1\\Tools\\example.exe");
    std::wstring name = L"C:\\\x0416\x6F22 %s %n\\a";
    name += wchar_t(0xD83D);
    name += wchar_t(0xDE00);
    EXPECT_EQ(name_piece(name), L"  " + name);
    EXPECT_EQ(name_piece(L""), L"  ");
}

TEST(LineEnd, IsCarriageReturnLineFeed)
{
    EXPECT_EQ(std::wstring(line_end), std::wstring({L'\r', L'\n'}));
}

}
