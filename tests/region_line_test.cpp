// The fixed columns of a region line, built from the region alone: each
// table gives the columns it changes and the whole text where the shape
// is the point.
#include "region_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// The text is built from the returned length, so the buffer needs no terminating zero.
std::string columns_of(const region& described)
{
    char text[region_columns_longest];
    return std::string(text, format_region_columns(described, text));
}

struct protection_case {
    std::uint32_t protect;
    const char* code;
};

class ProtectionCode : public testing::TestWithParam<protection_case> {};

TEST_P(ProtectionCode, IsSixCharactersFromTheTable)
{
    // Only the protection varies; the other values are plain ones, with a size of 4K that keeps
    // the count within its five places.
    std::string line = columns_of({0x10000, 0x1000, 0x1000, 0x20000, GetParam().protect});
    EXPECT_EQ(line.substr(region_column::protection, protection_places), GetParam().code) << std::hex
                                                                                           << GetParam().protect;
    // Without a name the line ends right after the unit.
    EXPECT_EQ(line.size(), region_column::unit + 1);
}

// The low byte picks the first four letters, and only as a whole value: 0x06 is 0x02 and 0x04
// together and gives stars, as does 0x00. 0x100 adds G and 0x200 adds N, so 0x304 is "RW--GN". Any
// other higher bit, as in 0x404 or 0x80000002, turns the first four into stars but leaves G and N
// as they are.
INSTANTIATE_TEST_SUITE_P(Table, ProtectionCode, testing::ValuesIn(std::initializer_list<protection_case>{
    {0x01, "------"}, {0x02, "R-----"}, {0x04, "RW----"}, {0x08, "RW-P--"},
    {0x10, "--X---"}, {0x20, "R-X---"}, {0x40, "RWX---"}, {0x80, "RWXP--"},
    {0x104, "RW--G-"}, {0x204, "RW---N"}, {0x304, "RW--GN"}, {0x404, "****--"},
    {0x140, "RWX-G-"}, {0x100, "****G-"}, {0x00, "****--"}, {0x06, "****--"},
    {0x302, "R---GN"}, {0x401, "****--"}, {0x80000002, "****--"}, {0xFFFFFFFF, "****GN"},
}));

struct letter_case {
    std::uint32_t value;
    char state;
    char type;
};

class Letters : public testing::TestWithParam<letter_case> {};

TEST_P(Letters, ComparedWhole)
{
    // The same value serves as state and as type, so each row also shows that a value of one
    // column means nothing in the other.
    std::string line = columns_of({0x10000, 0x1000, GetParam().value, GetParam().value, 0x02});
    EXPECT_EQ(line[region_column::state], GetParam().state) << std::hex << GetParam().value;
    EXPECT_EQ(line[region_column::type], GetParam().type) << std::hex << GetParam().value;
}

// Combined values must not match by their bits: 0x3000 holds both 0x1000 and 0x2000 yet gives a
// star, and 0x60000 does the same for the type.
INSTANTIATE_TEST_SUITE_P(Table, Letters, testing::ValuesIn(std::initializer_list<letter_case>{
    {0x1000, 'C', '*'}, {0x2000, 'R', '*'}, {0x10000, 'F', '*'}, {0x3000, '*', '*'},
    {0x20000, '*', 'P'}, {0x40000, '*', 'M'}, {0x1000000, '*', 'I'}, {0x60000, '*', '*'},
    {0, '*', '*'}, {0x1001000, '*', '*'}, {0xFFFFFFFF, '*', '*'},
}));

struct size_case {
    std::uint64_t size;
    const char* column;  // the count, right-aligned, and its unit
};

class SizeScaling : public testing::TestWithParam<size_case> {};

TEST_P(SizeScaling, TruncatesToTheLargestUnit)
{
    // The base is 0, so even the largest size gives an end that does not wrap.
    std::string line = columns_of({0, GetParam().size, 0x1000, 0x20000, 0x02});
    EXPECT_EQ(line.substr(region_column::count), GetParam().column) << std::hex << GetParam().size;
}

// The rows sit on both sides of each change of unit: 1023 stays in bytes and 1024 is 1K; 0xFFFFF
// is one byte short of a megabyte and gives 1023K. Nothing is rounded up, so 0x180000, one and a
// half megabytes, is 1M. T is the last unit, so the largest size needs eight digits and outgrows
// the five places.
INSTANTIATE_TEST_SUITE_P(Table, SizeScaling, testing::ValuesIn(std::initializer_list<size_case>{
    {0, "    0B"}, {1, "    1B"}, {1023, " 1023B"},
    {1024, "    1K"}, {0x1000, "    4K"}, {0xFFFFF, " 1023K"},
    {0x100000, "    1M"}, {0x180000, "    1M"}, {0x3FFFFFFF, " 1023M"},
    {0x40000000, "    1G"}, {0xFFFFFFFFFF, " 1023G"},
    {0x10000000000, "    1T"}, {0x3FFFFFFFFFF, "    3T"}, {0x7FF00000000 - 0x80000000, "    7T"},
    {0xFFFFFFFFFFFFFFFF, "16777215T"},
}));

struct columns_case {
    region described;
    const char* text;
};

class RegionColumns : public testing::TestWithParam<columns_case> {};

TEST_P(RegionColumns, ExactToTheColumn)
{
    // The whole string is compared, so a shifted column or a trailing blank fails as well as a
    // wrong letter.
    EXPECT_EQ(columns_of(GetParam().described), GetParam().text);
}

// Each row can be checked by hand: 0x10000 plus 0x10000 ends at 0x20000, and the size is 64K. The
// end follows the exact size even where the count is cut: 0xABCDEF000 plus 0x3FFFFFFFFFF ends at
// 0x40ABCDEEFFF, though the count says only 3T.
INSTANTIATE_TEST_SUITE_P(Samples, RegionColumns, testing::ValuesIn(std::initializer_list<columns_case>{
    {{0x10000, 0x10000, 0x1000, 0x40000, 0x04}, "0000000000010000-0000000000020000 C  M  RW----     64K"},
    {{0x20000, 0x1000, 0x1000, 0x20000, 0x02}, "0000000000020000-0000000000021000 C  P  R-----      4K"},
    {{0x21000, 0x3000, 0x1000, 0x20000, 0x104}, "0000000000021000-0000000000024000 C  P  RW--G-     12K"},
    {{0x400000, 0x1000, 0x1000, 0x1000000, 0x02}, "0000000000400000-0000000000401000 C  I  R-----      4K"},
    {{0x80000000, 0x7FF00000000 - 0x80000000, 0x10000, 0, 0x01},
     "0000000080000000-000007FF00000000 F  *  ------      7T"},
    {{0x7FF612340000, 0x2000, 0x1000, 0x1000000, 0x20}, "00007FF612340000-00007FF612342000 C  I  R-X---      8K"},
    // Every digit of both addresses, on any byte order.
    {{0x0123456789ABC000, 0x1000, 0x1000, 0x20000, 0x04}, "0123456789ABC000-0123456789ABD000 C  P  RW----      4K"},
    {{0xFEDCBA9876543000, 0x1000, 0x1000, 0x20000, 0x04}, "FEDCBA9876543000-FEDCBA9876544000 C  P  RW----      4K"},
    // Counts of six digits and more widen the line; nothing is cut.
    {{0, 0xFFFFFFFFFFFFF000, 0x2000, 0x20000, 0x04}, "0000000000000000-FFFFFFFFFFFFF000 R  P  RW----  16777215T"},
    {{0, 99999ull << 40, 0x1000, 0x20000, 0x40}, "0000000000000000-01869F0000000000 C  P  RWX---  99999T"},
    {{0, 123456ull << 40, 0x1000, 0x20000, 0x40}, "0000000000000000-01E2400000000000 C  P  RWX---  123456T"},
    {{0xABCDEF000, 0x3FFFFFFFFFF, 0x1000, 0x20000, 0x40}, "0000000ABCDEF000-0000040ABCDEEFFF C  P  RWX---      3T"},
    {{0x1000, 512, 0x1000, 0x20000, 0x04}, "0000000000001000-0000000000001200 C  P  RW----    512B"},
    // The end column is base plus size, wrapping like the address does.
    {{0xFFFFFFFFFFFFF000, 0x1000, 0x1000, 0x20000, 0x204}, "FFFFFFFFFFFFF000-0000000000000000 C  P  RW---N      4K"},
}));


// Where the manual page says a name starts (for cut), it starts there.
TEST(Columns, TheManualPageGivesTheColumnOfTheName)
{
    const char* sources = std::getenv("VASWALK_SOURCE_DIR");
    // The tests can run without the source tree, so an unset or empty variable skips this one
    // instead of failing it.
    if (sources == nullptr || *sources == '\0')
        GTEST_SKIP() << "VASWALK_SOURCE_DIR does not name the sources";
    std::ifstream file(std::string(sources) + "/doc/vaswalk.1.in");
    std::ostringstream text;
    text << file.rdbuf();
    // The iterators below point into this string, so it has to be a named object that outlives the
    // loop.
    const std::string manual = text.str();
    // Two wordings are accepted, each with its own group for the number. The second expects the
    // backslashes that the manual's source writes before its hyphens.
    static const std::regex column(R"(starts at column\s+([0-9]+)|cut \\-c ([0-9]+)\\-)");
    int found = 0;
    for (std::sregex_iterator at(manual.begin(), manual.end(), column), last; at != last; ++at, ++found) {
        // Only the group of the wording that matched is set, so the number is taken from whichever
        // that is.
        std::string number = (*at)[1].matched ? (*at)[1].str() : (*at)[2].str();
        // The manual counts columns from 1, as cut does, while region_column counts from 0 as a
        // string index.
        EXPECT_EQ(std::stoul(number), region_column::name + 1) << (*at)[0];
    }
    // Without this a page that could not be read, or was reworded, would pass with nothing
    // compared.
    EXPECT_GT(found, 0) << "the manual page names no column";
}

}
