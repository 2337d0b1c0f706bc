#include "process_id.hpp"
#include "utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct id_case {
    std::wstring text;
    std::uint32_t id;
};

class ParseProcessId : public testing::TestWithParam<id_case> {};

// The same text, wide and in UTF-8, reads the same.
TEST_P(ParseProcessId, ReadsLikeTheRuntimesWideDecimal)
{
    EXPECT_EQ(parse_process_id(GetParam().text.c_str(), is_unicode_wide_space), GetParam().id);
    std::string bytes;
    for (std::size_t index = 0; index < GetParam().text.size();) {
        char character[utf8_longest];
        std::size_t length = utf8_encode_next(GetParam().text, index, character);
        bytes.append(character, length);
    }
    EXPECT_EQ(parse_process_id(bytes.c_str(), is_unicode_wide_space), GetParam().id) << bytes;
}

std::vector<id_case> cases()
{
    std::vector<id_case> table = {
        {L"12", 12}, {L"12abc", 12}, {L"+12", 12}, {L"-0", 0}, {L"abc", 0}, {L"", 0},
        {L" 12", 12}, {L"\t\n\v\f\r 12", 12}, {L"\x00A0" L"12", 12}, {L"1 2", 1},
        {L"-4", 4294967292u}, {L"-", 0}, {L"+", 0}, {L"+-1", 0}, {L"--1", 0}, {L"- 1", 0},
        {L"4294967295", 4294967295u}, {L"-4294967295", 1}, {L"0004", 4},
        // Values past 32 bits name no process instead of wrapping.
        {L"4294967296", 0}, {L"4294967308", 0}, {L"99999999999999999999", 0}, {L"-4294967296", 0},
        {L"/?", 0}, {L"-h", 0}, {L"0x10", 0},
        // White space above U+00FF as Unicode classes it.
        {L"\x3000" L"12", 12}, {L"\x2003" L"12", 12}, {L"\x2028\x2029" L"7", 7},
        {L"\x0085" L"12", 0}, {L"\x200B" L"12", 0},
        {L"\xFF11\xFF12", 12}, {L"1\x0662", 12}, {L"\x0669\x0A6F", 99}, {L"\x0039\x0660", 90},
        {L"\x0665\x2003" L"5", 5}, {L"\x00B2", 0}, {L"\x0BE7", 0}, {L"\xFF19\xFF1A", 9},
    };
    // Twelve, then ninety, in the digits of each script, written as they
    // are; signs beside them and digits of other scripts are none.
    const wchar_t* blocks[][2] = {
        {L"١٢", L"٩٠"}, {L"۱۲", L"۹۰"}, {L"१२", L"९०"},
        {L"১২", L"৯০"}, {L"੧੨", L"੯੦"}, {L"૧૨", L"૯૦"},
        {L"୧୨", L"୯୦"}, {L"౧౨", L"౯౦"}, {L"೧೨", L"೯೦"},
        {L"൧൨", L"൯൦"}, {L"๑๒", L"๙๐"}, {L"໑໒", L"໙໐"},
        {L"༡༢", L"༩༠"}, {L"၁၂", L"၉၀"}, {L"១២", L"៩០"},
        {L"᠑᠒", L"᠙᠐"}, {L"１２", L"９０"},
    };
    for (const auto& block : blocks) {
        table.push_back({block[0], 12});
        table.push_back({block[1], 90});
    }
    for (const wchar_t* none : {L"ٟ", L"٪", L"॥", L"๚", L"᠉", L"᠚", L"／",
                                L"：", L"௧", L"²", L"②"})
        table.push_back({none, 0});
    return table;
}

INSTANTIATE_TEST_SUITE_P(Table, ParseProcessId, testing::ValuesIn(cases()));

}
