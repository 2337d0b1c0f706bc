#include "process_id.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct id_case {
    std::wstring text;
    std::uint32_t id;
};

class ParseProcessId : public testing::TestWithParam<id_case> {};

TEST_P(ParseProcessId, ReadsLikeTheRuntimesWideDecimal)
{
    EXPECT_EQ(parse_process_id(GetParam().text.c_str()), GetParam().id);
}

// The first digit of each block of ten, then 1 and 2 from it.
std::wstring twelve(wchar_t zero)
{
    return {wchar_t(zero + 1), wchar_t(zero + 2)};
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
        // White space above U+00FF as the platform classes it.
        {L"\x3000" L"12", 12}, {L"\x2003" L"12", 12}, {L"\x2028\x2029" L"7", 7},
        {L"\x0085" L"12", 0}, {L"\x200B" L"12", 0},
        {L"\xFF11\xFF12", 12}, {L"1\x0662", 12}, {L"\x0669\x0A6F", 99}, {L"\x0039\x0660", 90},
        {L"\x0665\x2003" L"5", 5}, {L"\x00B2", 0}, {L"\x0BE7", 0}, {L"\xFF19\xFF1A", 9},
    };
    for (wchar_t zero : {0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66, 0x0CE6,
                         0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10}) {
        table.push_back({twelve(zero), 12});
        table.push_back({std::wstring(1, wchar_t(zero + 9)) + std::wstring(1, zero), 90});
        table.push_back({std::wstring(1, wchar_t(zero - 1)), 0});
        table.push_back({std::wstring(1, wchar_t(zero + 10)), 0});
    }
    return table;
}

INSTANTIATE_TEST_SUITE_P(Table, ParseProcessId, testing::ValuesIn(cases()));

}
