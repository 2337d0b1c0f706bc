// The tool end to end on Linux: a target of the tests' own with a known
// layout, the whole map of a real process, the notice and the error runs.
#include "map_check.hpp"
#include "run_program.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string program = tool_program();
const std::string layout_target = test_program("layout_target");


// The report of the code, with the C library's own text for it.
void expect_report(const run_result& run, int code)
{
    ::expect_report(run, code, "\n", strerrordesc_np(code));
}

layout start_target()
{
    std::string folder = scratch_path("layout");
    mkdir(folder.c_str(), 0755);
    return start_layout({layout_target, folder});
}

TEST(PageMap, ListsTheKnownMappingsOfATarget)
{
    layout target = start_target();
    run_result run = run_program({program, target.facts.at("id")});
    stop_program(target.process);

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = lines_of(run.out, "\n");
    std::uint64_t base = target.address("base");
    std::uint64_t page = target.address("page");
    const std::string data = target.facts.at("data");
    const std::string expected[] = {
        expected_line(base, 2 * page, "C  P  RW----  " + size_column(2 * page)),
        expected_line(base + 2 * page, page, "C  P  R-----  " + size_column(page)),
        expected_line(base + 3 * page, page, "C  P  R-X---  " + size_column(page)),
        expected_line(target.address("copy"), 16 * page, "C  M  RW-P--  " + size_column(16 * page) + "  " + data),
        expected_line(target.address("shared"), 16 * page, "C  M  RW----  " + size_column(16 * page) + "  " + data),
        expected_line(target.address("readonly"), 16 * page, "C  M  R-----  " + size_column(16 * page) + "  " + data),
        expected_line(target.address("image"), 16 * page,
                      "C  I  R-X---  " + size_column(16 * page) + "  " + target.facts.at("code")),
    };
    for (const std::string& text : expected)
        EXPECT_TRUE(has_line(lines, text)) << "missing: " << text << "\nmap:\n" << run.out;

    // The reservation around them has no access and no line.
    for (const std::string& text : lines) {
        EXPECT_NE(text.rfind(hex16(base - 16 * page), 0), 0u) << text;
        EXPECT_NE(text.rfind(hex16(base + 4 * page), 0), 0u) << text;
    }
}

TEST(PageMap, WholeMapIsWellFormedAndInAddressOrder)
{
    run_result run = run_program({program});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.out, "\n");
    expect_whole_map(lines);
    EXPECT_NE(run.out.find("  " + program.substr(0, program.rfind('/'))), std::string::npos)
        << "the tool's own file is not in its map";
}

// Without address space randomisation, as a debugger starts programs, the
// tool's own stack lies at the very end of user space, where its search
// for the end meets pages already mapped: they are in user space too.
TEST(PageMap, AToolStartedWithoutRandomisationMapsToTheEnd)
{
    run_result run = run_program({test_program("hostile_target"), "unrandomised", program});
    ASSERT_EQ(run.status, 0) << run.err;
    expect_whole_map(lines_of(run.out, "\n"));
}

const char help_text[] =
    "This program dumps page map for the process.\n"
    "First Column contains address range.\n"
    "Second Column contains State of mapping. (C = Commit, F = Free, R = Reserved)\n"
    "Third Column contains Type of mapping. (I = Image, P = Private, M = Mapped, * = N/A)\n"
    "Fourth Column contains Type of protection (R = Read, W = Write, X = Execute, P = COW, G = Guard Page, "
    "N = Not Cacheable, - = N/A, * = Unknown\n"
    ")Fifth Column (if available) contains full path to the file mapped\n"
    "\n"
    "Note: Process ID can be retrieved with ps or pgrep (pgrep NAME)\n";

TEST(Notice, FollowsTheMapOfTheToolsOwnProcess)
{
    run_result bare = run_program({program});
    EXPECT_EQ(bare.status, 0);
    EXPECT_FALSE(bare.out.empty());
    EXPECT_EQ(bare.err, "\n\nUsage: " + program + " [process-id]\n" + help_text);

    // The shell's exec keeps its id, so the tool is given its own.
    run_result own = run_program({"/bin/sh", "-c", "exec \"$0\" $$", program});
    EXPECT_EQ(own.status, 0);
    EXPECT_FALSE(own.out.empty());
    EXPECT_EQ(own.err, bare.err);
}

TEST(Notice, NotForAnotherProcess)
{
    layout target = start_target();
    run_result run = run_program({program, target.facts.at("id"), "extra", "arguments"});
    stop_program(target.process);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.err, "");
}

// The report that the documents show has the form of the one the tool
// gives, with the line of the check as a word that no edit of the source
// makes wrong.
TEST(Errors, TheDocumentsShowTheReportAsItIs)
{
    run_result run = run_program({program, "4000000000"});
    std::string report = run.err.substr(0, run.err.find('\n'));
    const std::string prefix = "Error 3 in vaswalk.cpp at line no. ";
    ASSERT_EQ(report.rfind(prefix, 0), 0u) << run.err;
    ASSERT_EQ(report.find_first_not_of("0123456789", prefix.size()), report.size() - 1) << report;
    const struct {
        const char* document;
        const char* shown;
    } documents[] = {
        {"README.md", "Error 3 in vaswalk.cpp at line no. LINE.\n"},
        {"doc/vaswalk.1.in", "Error 3 in vaswalk.cpp at line no. \\fIline\\fP.\n"},
        {"doc/windows-readme.txt", "Error 87 in vaswalk.cpp at line no. LINE.\n"},
    };
    if (source_file("README.md").empty())
        GTEST_SKIP() << "VASWALK_SOURCE_DIR does not name the sources";
    for (const auto& d : documents) {
        std::string text = read_file(source_file(d.document));
        EXPECT_NE(text.find(d.shown), std::string::npos) << d.document << " does not show: " << d.shown;
        EXPECT_FALSE(std::regex_search(text, std::regex("line no\\. [0-9]"))) << d.document << " shows a line number";
    }
}

TEST(Errors, AThreadIdNamesNoProcess)
{
    layout target = start_target();
    run_result run = run_program({program, target.facts.at("thread")});
    stop_program(target.process);
    EXPECT_EQ(run.out, "");
    expect_report(run, ESRCH);
}

TEST(Errors, AProcessWithoutAnAddressSpace)
{
    // Process 2 is the kernel's thread daemon where the tests run in a
    // machine of their own; elsewhere it may be anything.
    std::string name;
    if (FILE* file = std::fopen("/proc/2/comm", "r")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, file))
            name = text;
        std::fclose(file);
    }
    if (name != "kthreadd\n")
        GTEST_SKIP() << "process 2 is no kernel thread here";
    run_result run = run_program({program, "2"});
    EXPECT_EQ(run.out, "");
    expect_report(run, ESRCH);
}

TEST(Errors, AProcessTheUserMayNotInspect)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv";
    layout target = start_target();
    run_result run = run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program,
                                  target.facts.at("id")});
    stop_program(target.process);
    EXPECT_EQ(run.out, "");
    expect_report(run, EACCES);
}

TEST(Output, AFullDiskIsAFailure)
{
    run_result run = run_program({program}, {"/dev/full", ""});
    expect_report(run, ENOSPC);
}

TEST(Output, TheReportReachesARedirectedStandardError)
{
    run_result run = run_program({program, "abc"});
    expect_report(run, ESRCH);
    run_result closed = run_program({program, "abc"}, {"", "closed"});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "");
}

}

namespace {

// memcheck's verdict on one run of the tool: no errors, nothing leaked.
void expect_clean_memory(const std::vector<std::string>& arguments)
{
#ifdef VASWALK_SANITIZE
    GTEST_SKIP() << "a sanitized build checks its memory itself";
#endif
    if (access("/usr/bin/valgrind", X_OK) != 0)
        GTEST_SKIP() << "no valgrind";
    std::string log = scratch_path("memcheck" + std::to_string(arguments.size()));
    std::vector<std::string> command = {"/usr/bin/valgrind", "--log-file=" + log, "--error-exitcode=99",
                                        "--leak-check=full", "--errors-for-leak-kinds=definite,indirect,possible",
                                        program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    run_result run = run_program(command);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(run.out.empty());
    std::FILE* file = std::fopen(log.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(file);
    // The tool's and its reader's: no error in either.
    EXPECT_NE(text.find("ERROR SUMMARY: 0 errors"), std::string::npos) << text;
    EXPECT_FALSE(std::regex_search(text, std::regex("ERROR SUMMARY: [1-9]"))) << text;
    EXPECT_NE(text.find("All heap blocks were freed"), std::string::npos) << text;
}

TEST(Memory, CleanOnItsOwnProcess)
{
    expect_clean_memory({});
}

TEST(Memory, CleanOnATarget)
{
    layout target = start_target();
    expect_clean_memory({target.facts.at("id")});
    stop_program(target.process);
}

// Past an ordinary map (16 MiB), where the tool asks the system for the
// memory it has: 70 files at the end of paths of 300 KB.
TEST(Memory, CleanOnNamesPastAnOrdinaryMap)
{
    std::string folder = scratch_path("clean-names");
    mkdir(folder.c_str(), 0755);
    layout target = start_layout({test_program("hostile_target"), "deep-distinct", folder, "1500", "70"});
    expect_clean_memory({target.facts.at("id")});
    stop_program(target.process);
}

}
