// The watch ends a walk that waits on its target too long: with status 1,
// after the whole lines the walk had written, to a file or to a stream
// that the report shares, the report on a line of its own; the time the
// walk takes over its output, whose reader may be slow, it lets be.
#include "run_program.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string stalled_walk = test_program("stalled_walk");

std::string lines(int count)
{
    std::string text;
    for (int line = 0; line < count; ++line)
        text += "0000000000010000-0000000000020000 C  M  RW----     64K\r\n";
    return text;
}

TEST(StallWatch, EndsTheRunAfterTheWholeLinesWritten)
{
    run_result run = run_program({stalled_walk});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, lines(100));
    EXPECT_EQ(run.err, "stalled\r\n");
}

TEST(StallWatch, TimeTakenOverTheOutputIsNoStall)
{
    run_result run = run_program({stalled_walk, "writes"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, lines(100));
    EXPECT_EQ(run.err, "");
}

TEST(StallWatch, OnASharedStreamTheReportFollowsTheLines)
{
    // As a shell's 2>&1 makes it: one handle for both streams.
    const std::string both = scratch_path("both.txt");
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    run_result run = run_program({std::string(system) + "\\cmd.exe", "/c", stalled_walk + " >" + both + " 2>&1"});
    EXPECT_EQ(run.status, 1);
    std::string text = read_file(both);
    EXPECT_TRUE(text == lines(100) + "stalled\r\n") << text.size() << " bytes, ending " << text.substr(text.size() - 80);
}

}
