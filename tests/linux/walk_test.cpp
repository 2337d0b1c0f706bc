// The walk's rules, on a scripted platform under the unchanged program.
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

std::string report(const std::string& code)
{
    return "Error " + code + " in vaswalk\\.cpp at line no\\. [0-9]+\\.\nMessage: scripted failure [0-9]+\n";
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
              "open 7\nalloc 4160\n"
              "query 10000\nquery 11000\nquery 12000\nquery 13000\nquery 14000\n"
              "name 14000\nquery 16000\nname 16000\nquery 17000\nname 17000\nquery 18000\nname 18000\n"
              "free0\nclose0\n");
}

TEST(Walk, NoQueryWhenTheLowerBoundIsNotBelowTheUpper)
{
    for (const char* bounds : {"bounds 20000 20000\n", "bounds 30000 20000\n"}) {
        scripted_run run = run_script(std::string("target 7\n") + bounds + "region 10000 100000 1000 4 20000\n");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(run.log, "open 7\nalloc 4160\nfree0\nclose0\n");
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

TEST(Walk, AFailedQueryEndsTheRunAndKeepsTheLinesBefore)
{
    scripted_run run = run_script(
        "target 7\nbounds 10000 40000\n"
        "region 10000 2000 1000 2 20000\n"
        "fail-query 1E7\n");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, "0000000000010000-0000000000012000 C  P  R-----      8K\n");
    EXPECT_TRUE(std::regex_match(run.result.err, std::regex(report("487")))) << run.result.err;
    EXPECT_EQ(run.log.find("free"), std::string::npos) << "the fatal path releases nothing";
}

TEST(Walk, ACodeWithTheTopBitSetPrintsNegative)
{
    scripted_run run = run_script("target 7\nbounds 10000 40000\nfail-query 80000005\n");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(std::regex_match(run.result.err, std::regex(report("-2147483643")))) << run.result.err;
}

TEST(Walk, AFailedNameBufferEndsTheRunBeforeAnyOutput)
{
    scripted_run run = run_script("target 7\nbounds 10000 40000\nregion 10000 30000 1000 4 20000\nfail-heap 8\n");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, "");
    EXPECT_TRUE(std::regex_match(run.result.err, std::regex(report("8")))) << run.result.err;
    EXPECT_EQ(run.log, "open 7\nalloc 4160\n");
}

TEST(Walk, ANameThatFillsTheBufferEndsInsideIt)
{
    scripted_run run = run_script(
        "target 7\nbounds 10000 12000\n"
        "region 10000 1000 1000 2 40000\n"
        "fill 10000\n"
        "region 11000 1000 1000 2 40000 /short\n");
    ASSERT_EQ(run.result.status, 0);
    std::string cut;
    for (int i = 0; i < 1039; ++i)
        cut += static_cast<char>('a' + i % 26);
    EXPECT_EQ(run.result.out,
              "0000000000010000-0000000000011000 C  M  R-----      4K  " + cut + "\n"
              "0000000000011000-0000000000012000 C  M  R-----      4K  /short\n");
    EXPECT_EQ(run.log.find("dirty"), std::string::npos) << "the buffer was not zero again:\n" << run.log;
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
