// The program over a scripted platform: the lines it writes for the
// regions it is given, its reports and its notice.
#include "case_name.hpp"
#include "map_check.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

namespace {

run_result run_script(const std::string& text, std::vector<std::string> command = {})
{
    static int runs = 0;
    std::string script = scratch_path("script" + std::to_string(++runs));
    std::ofstream(script) << text;
    setenv("VASWALK_SCRIPT", script.c_str(), 1);
    command.push_back(test_program("vaswalk_scripted"));
    return run_program(command);
}

// The same program with its files limited to that many bytes, standard
// error's too.
std::vector<std::string> limited_to(std::size_t bytes)
{
    return {test_program("hostile_target"), "limit", "fsize", std::to_string(bytes)};
}

TEST(Walk, EachRegionIsALineWithItsNameAsGiven)
{
    run_result run = run_script(
        "target 7\n"
        "region 14000 2000 1000 204 20000\n"
        "region 16000 1000 1000 404 40000 /dev/wc\n"
        "region 17000 1000 1000 302 1000000 /a path/with  spaces \xFF\xC3 and bytes\n"
        "region 18000 8000 10000 1 0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "0000000000014000-0000000000016000 C  P  RW---N      8K\n"
              "0000000000016000-0000000000017000 C  M  ****--      4K  /dev/wc\n"
              "0000000000017000-0000000000018000 C  I  R---GN      4K  /a path/with  spaces \xFF\xC3 and bytes\n"
              "0000000000018000-0000000000020000 F  *  ------     32K\n");
    EXPECT_EQ(run.err, "");
}

TEST(Walk, NoRegionsNoLines)
{
    run_result run = run_script("target 7\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// Each failure ends the run at once with the report of its code; what the
// map had before it is written, and nothing after it.
struct fatal_case {
    const char* what;
    std::string script;
    std::size_t output_limit;  // 0 for none
    const char* code;
    std::string out;
};

class FatalPath : public testing::TestWithParam<fatal_case> {};

TEST_P(FatalPath, ReportsTheCodeAndKeepsTheLinesBefore)
{
    const fatal_case& c = GetParam();
    run_result run = run_script("target 7\n" + c.script, c.output_limit ? limited_to(c.output_limit)
                                                                       : std::vector<std::string>{});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_pattern(c.code, "\n", "scripted failure [0-9]+"))))
        << run.err;
}

const std::string two_regions = "region 10000 2000 1000 2 20000\nregion 12000 1000 1000 4 40000 /a\n";
const std::string two_lines = "0000000000010000-0000000000012000 C  P  R-----      8K\n"
                              "0000000000012000-0000000000013000 C  M  RW----      4K  /a\n";

// Far more lines than one block of output holds, and their map.
struct long_map {
    std::string script;
    std::string lines;
};

long_map many_regions()
{
    long_map map;
    for (std::uint64_t base = 0x10000; base < 0x10000000; base += 0x10000) {
        map.script += "region " + hex16(base) + " 10000 1000 4 20000\n";
        map.lines += expected_line(base, 0x10000, "C  P  RW----     64K") + "\n";
    }
    return map;
}
const long_map large = many_regions();

INSTANTIATE_TEST_SUITE_P(Table, FatalPath, testing::ValuesIn(std::vector<fatal_case>{
    {"a failed query", two_regions + "fail-query 1E7\n", 0, "487", two_lines},
    {"a code with the top bit set", "fail-query 80000005\n", 0, "-2147483643", ""},
    {"no memory for the walk", two_regions + "fail-start 8\n", 0, "8", ""},
    {"no memory for the output's block", two_regions + "fail-memory C\n", 0, "12", ""},
    // A file that takes no more: exactly what fitted, the beginning of the
    // map, within a line and blocks after the first.
    {"a failed write", two_regions, 0x50, "27", two_lines.substr(0, 0x50)},
    {"a failed write after blocks", large.script, 0x30001, "27", large.lines.substr(0, 0x30001)},
}), case_name());

TEST(Walk, OnlyARunOnItsOwnProcessExplainsItself)
{
    const char* layout = "region 10000 1000 1000 2 20000\n";
    run_result own = run_script(layout);
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.err.rfind("\n\nUsage: vaswalk [process-id]\nThis program dumps page map", 0), 0u) << own.err;
    EXPECT_EQ(own.err.substr(own.err.size() - 33), "\n\nNote: ids come from the script\n");
    run_result other = run_script(std::string("target 2\n") + layout);
    EXPECT_EQ(other.err, "");
    EXPECT_EQ(own.out, other.out);
}

}
