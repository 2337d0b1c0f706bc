// The walk's rules, on a scripted platform under the unchanged program.
#include "case_name.hpp"
#include "map_check.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

namespace {

struct scripted_run {
    run_result result;
    std::string log;
};

scripted_run run_script(const std::string& text)
{
    static int runs = 0;
    std::string script = scratch_path("script" + std::to_string(++runs));
    std::string log = scratch_path("log" + std::to_string(runs));
    std::ofstream(script) << text;
    setenv("VASWALK_SCRIPT", script.c_str(), 1);
    setenv("VASWALK_LOG", log.c_str(), 1);
    scripted_run run = {run_program({VASWALK_SCRIPTED}), {}};
    std::ifstream file(log);
    run.log.assign(std::istreambuf_iterator<char>(file), {});
    return run;
}

std::string letters(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(Walk, RegionsWithoutProtectionGiveNoLineAndTheWalkGoesOn)
{
    scripted_run run = run_script(
        "target 7\n"
        "bounds 10000 1F000\n"
        "region 10000 1000 1000 0 20000\n"
        "region 11000 1000 1000 100 20000\n"
        "region 12000 1000 1000 200 20000\n"
        "region 13000 1000 2000 300 20000\n"
        "region 14000 2000 1000 204 20000\n"
        "region 16000 1000 1000 404 40000 /dev/wc\n"
        "region 17000 1000 1000 302 1000000\n"
        "region 18000 8000 10000 1 0\n");
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.out,
              "0000000000014000-0000000000016000 C  P  RW---N      8K\n"
              "0000000000016000-0000000000017000 C  M  ****--      4K  /dev/wc\n"
              "0000000000017000-0000000000018000 C  I  R---GN      4K\n"
              "0000000000018000-0000000000020000 F  *  ------     32K\n");
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.log,
              "open 7\nalloc 1040\n"
              "query 10000\nquery 11000\nquery 12000\nquery 13000\nquery 14000\n"
              "name 14000\nquery 16000\nname 16000\nquery 17000\nname 17000\nquery 18000\nname 18000\n"
              "write 229\nfree0\nclose0\n");
}

TEST(Walk, NoQueryWhenTheLowerBoundIsNotBelowTheUpper)
{
    for (const char* bounds : {"bounds 20000 20000\n", "bounds 30000 20000\n"}) {
        scripted_run run = run_script(std::string("target 7\n") + bounds + "region 10000 100000 1000 4 20000\n");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(run.log, "open 7\nalloc 1040\nfree0\nclose0\n");
    }
}

TEST(Walk, TheRegionThatHoldsTheUpperBoundIsListed)
{
    scripted_run run = run_script(
        "target 7\nbounds 10000 17FFF\n"
        "region 10000 4000 1000 2 20000\n"
        "region 14000 10000 1000 4 20000\n");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out,
              "0000000000010000-0000000000014000 C  P  R-----     16K\n"
              "0000000000014000-0000000000024000 C  P  RW----     64K\n");
}

// Each failure ends the run at once with the report of its code; what the
// map had before it is written, and nothing after it.
struct fatal_case {
    const char* what;
    std::string script;
    const char* code;
    std::string out;
};

class FatalPath : public testing::TestWithParam<fatal_case> {};

TEST_P(FatalPath, ReportsTheCodeAndKeepsTheLinesBefore)
{
    const fatal_case& c = GetParam();
    scripted_run run = run_script("target 7\nbounds 10000 40000\n" + c.script);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_TRUE(std::regex_match(run.result.err, std::regex(report_pattern(c.code, "\n", "scripted failure [0-9]+"))))
        << run.result.err;
    EXPECT_EQ(run.log.find("free"), std::string::npos) << "the fatal path releases nothing";
    EXPECT_EQ(run.log.find("close"), std::string::npos);
}

const std::string two_regions = "region 10000 2000 1000 2 20000\nregion 12000 1000 1000 4 40000 /a\n";
const std::string two_lines = "0000000000010000-0000000000012000 C  P  R-----      8K\n"
                              "0000000000012000-0000000000013000 C  M  RW----      4K  /a\n";

INSTANTIATE_TEST_SUITE_P(Table, FatalPath, testing::ValuesIn(std::vector<fatal_case>{
    {"a failed query", two_regions + "fail-query 1E7\n", "487", two_lines},
    {"a code with the top bit set", "fail-query 80000005\n", "-2147483643", ""},
    {"no name buffer", "region 10000 30000 1000 4 20000\nfail-alloc 8\n", "8", ""},
    {"no larger name buffer", two_regions + "region 13000 1000 1000 2 40000\nlong 13000 500\nlongest 4000\n"
                                            "fail-alloc C 2\n", "12", two_lines},
    {"a failed write", "bounds 10000 13000\n" + two_regions + "fail-write 1C 40\n", "28", two_lines.substr(0, 0x40)},
}), case_name());

TEST(Walk, NothingIsWrittenAfterAFailedWrite)
{
    // Many more lines than one block of output holds.
    std::string script = "target 7\nbounds 10000 10000000\nfail-write 1C 30000\n";
    for (std::uint64_t base = 0x10000; base < 0x10000000; base += 0x10000)
        script += "region " + hex16(base) + " 10000 1000 4 20000\n";
    scripted_run run = run_script(script);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out.size(), 0x30000u);
    std::size_t writes = 0;
    for (std::size_t at = 0; (at = run.log.find("write ", at)) != std::string::npos; ++at)
        ++writes;
    EXPECT_EQ(writes, 4u) << "the walk went on writing after the failure";
}

TEST(Walk, ALongNameGrowsTheBufferAndIsWrittenWhole)
{
    scripted_run run = run_script(
        "target 7\nbounds 10000 14000\n"
        "region 10000 1000 1000 2 40000\n"
        "long 10000 1F40\n"
        "region 11000 1000 1000 2 40000 /short\n"
        "region 12000 1000 1000 2 40000\n"
        "long 12000 40F\n"
        "region 13000 1000 1000 2 40000\n"
        "long 13000 3000\n"
        "longest 2800\n");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.out,
              "0000000000010000-0000000000011000 C  M  R-----      4K  " + letters(8000) + "\n"
              "0000000000011000-0000000000012000 C  M  R-----      4K  /short\n"
              "0000000000012000-0000000000013000 C  M  R-----      4K  " + letters(1039) + "\n"
              "0000000000013000-0000000000014000 C  M  R-----      4K  " + letters(0x2800) + "\n");
    EXPECT_EQ(run.log.find("dirty"), std::string::npos) << "the buffer was not zero again:\n" << run.log;
    // It only ever grows, doubling up to the longest name and two more.
    std::regex allocations("alloc ([0-9]+)\n");
    std::string sizes;
    for (std::sregex_iterator it(run.log.begin(), run.log.end(), allocations), end; it != end; ++it)
        sizes += (*it)[1].str() + " ";
    EXPECT_EQ(sizes, "1040 2080 4160 8320 10242 ");
}

TEST(Walk, TheBufferIsZeroAgainBetweenNames)
{
    scripted_run run = run_script(
        "target 7\nbounds 10000 13000\n"
        "region 10000 1000 1000 2 40000 /a/much/longer/name/than/the/next\n"
        "region 11000 1000 1000 2 40000 /b\n"
        "region 12000 1000 1000 2 20000\n");
    ASSERT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out,
              "0000000000010000-0000000000011000 C  M  R-----      4K  /a/much/longer/name/than/the/next\n"
              "0000000000011000-0000000000012000 C  M  R-----      4K  /b\n"
              "0000000000012000-0000000000013000 C  P  R-----      4K\n");
    EXPECT_EQ(run.log.find("dirty"), std::string::npos) << run.log;
}

TEST(Walk, OnlyARunOnItsOwnProcessExplainsItself)
{
    const char* layout = "bounds 10000 11000\nregion 10000 1000 1000 2 20000\n";
    scripted_run own = run_script(layout);
    EXPECT_EQ(own.result.status, 0);
    EXPECT_EQ(own.result.err.rfind("\n\nUsage: vaswalk [process-id]\nThis program dumps page map", 0), 0u)
        << own.result.err;
    scripted_run other = run_script(std::string("target 2\n") + layout);
    EXPECT_EQ(other.result.err, "");
    EXPECT_EQ(own.result.out, other.result.out);
}

}
