// The tool end to end under Windows: a target of the tests' own with a
// known layout, the whole map of a real process, the error runs.
#include "run_program.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string program = VASWALK_PROGRAM;

std::string narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string bytes(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), length,
                        nullptr, nullptr);
    return bytes;
}

// Every line feed of the text as the console tool writes it: after a
// carriage return.
std::string with_crlf(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

std::string system_text(DWORD code)
{
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                                      | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0)
        return {};
    std::string bytes = narrow(std::wstring(text, length));
    LocalFree(text);
    return bytes;
}

std::string hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

std::string line(std::uint64_t base, std::uint64_t size, const std::string& rest)
{
    return hex(base) + "-" + hex(base + size) + " " + rest;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without its CR LF";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

void expect_clean_line_ends(const std::string& text)
{
    EXPECT_EQ(text.find("\r\r"), std::string::npos);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
}

const std::regex line_shape(
    "([0-9A-F]{16})-([0-9A-F]{16}) [CRF*]  [PMI*]  [-R*][-W*][-X*][-P*][-G][-N]  [ 0-9]{4,}[0-9][BKMGT](  .+)?");

struct layout {
    running_program process;
    std::map<std::string, std::string> facts;
};

layout start_layout()
{
    layout target = {start_program({LAYOUT_TARGET}), {}};
    for (std::string text; (text = read_line(target.process)) != "ready";) {
        if (text.empty() || text.rfind("failed", 0) == 0)
            throw std::runtime_error("layout target: " + text);
        std::size_t space = text.find(' ');
        target.facts[text.substr(0, space)] = text.substr(space + 1);
    }
    return target;
}

std::uint64_t address(const layout& target, const std::string& name)
{
    return std::stoull(target.facts.at(name), nullptr, 16);
}

TEST(PageMap, ListsTheKnownRegionsOfATarget)
{
    layout target = start_layout();
    run_result run = run_program({program, target.facts.at("id")});
    stop_program(target.process);

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expect_clean_line_ends(run.out);
    std::vector<std::string> lines = lines_of(run.out);
    auto listed = [&](const std::string& expected) {
        for (const std::string& text : lines)
            if (text == expected)
                return true;
        return false;
    };

    std::uint64_t base = address(target, "reservation");
    const std::string expected[] = {
        line(base, 0x1000, "C  P  RW--G-      4K"),
        line(base + 0x1000, 0x1000, "C  P  ------      4K"),
        line(base + 0x2000, 0x1000, "C  P  R-----      4K"),
        line(base + 0x3000, 0x1000, "C  P  --X---      4K"),
        line(base + 0x4000, 0x1000, "C  P  R-X---      4K"),
        line(base + 0x5000, 0x2000, "C  P  RWX---      8K"),
        line(base + 0x7000, 0x1000, "C  P  RW----      4K"),
        line(address(target, "copy"), 0x10000, "C  M  RW-P--     64K  " + target.facts.at("name")),
        line(address(target, "view"), 0x10000, "C  M  RW----     64K  " + target.facts.at("name")),
    };
    for (const std::string& text : expected)
        EXPECT_TRUE(listed(text)) << "missing: " << text << "\nmap:\n" << run.out;

    // The reserved rest of the reservation has no protection and no line.
    for (const std::string& text : lines)
        EXPECT_NE(text.rfind(hex(base + 0x8000), 0), 0u) << text;
    EXPECT_NE(target.facts.at("name").find("vaswalk \xD0\x96\xE6\xBC\xA2-"), std::string::npos);
}

TEST(PageMap, WholeMapIsWellFormedAndInAddressOrder)
{
    run_result run = run_program({program});
    ASSERT_EQ(run.status, 0) << run.err;
    expect_clean_line_ends(run.out);
    std::vector<std::string> lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty());

    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    auto lower = reinterpret_cast<std::uint64_t>(system.lpMinimumApplicationAddress);
    auto upper = reinterpret_cast<std::uint64_t>(system.lpMaximumApplicationAddress);
    std::uint64_t previous_end = lower;
    bool named = false;
    for (const std::string& text : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line_shape)) << text;
        std::uint64_t start = std::stoull(match[1], nullptr, 16);
        std::uint64_t end = std::stoull(match[2], nullptr, 16);
        EXPECT_LT(start, end) << text;
        EXPECT_GE(start, previous_end) << text;
        EXPECT_LE(start, upper) << text;
        previous_end = end;
        named = named || match[3].matched;
    }
    EXPECT_GT(previous_end, upper) << "the map stops short of the upper bound";
    EXPECT_TRUE(named) << "no mapped file at all in the tool's own map";
}

const char help_text[] =
    "This program dumps page map for the process.\r\n"
    "First Column contains address range.\r\n"
    "Second Column contains State of mapping. (C = Commit, F = Free, R = Reserved)\r\n"
    "Third Column contains Type of mapping. (I = Image, P = Private, M = Mapped, * = N/A)\r\n"
    "Fourth Column contains Type of protection (R = Read, W = Write, X = Execute, P = COW, G = Guard Page, "
    "N = Not Cacheable, - = N/A, * = Unknown\r\n"
    ")Fifth Column (if available) contains full path to the file mapped\r\n"
    "\r\n"
    "Note: Process ID can be retrieved from Task Manager (taskmgr.exe)\r\n";

TEST(Notice, FollowsTheMapOfTheToolsOwnProcess)
{
    ASSERT_EQ(sizeof help_text - 1, 529u);
    run_result run = run_program({program});
    ASSERT_EQ(run.status, 0);
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.err, "\r\n\r\nUsage: " + program + " [process-id]\r\n" + help_text);
}

TEST(Notice, NotForAnotherProcess)
{
    layout target = start_layout();
    run_result run = run_program({program, target.facts.at("id"), "extra", "arguments"});
    stop_program(target.process);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.err, "");
}

DWORD open_error(DWORD id)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
    DWORD code = GetLastError();
    if (process != nullptr)
        CloseHandle(process);
    return process != nullptr ? 0 : code;
}

void expect_report(const std::string& err, DWORD code)
{
    std::smatch match;
    ASSERT_TRUE(std::regex_search(err, match, std::regex("^Error (-?[0-9]+) in vaswalk\\.cpp at line no\\. [0-9]+\\.\r\n")))
        << err;
    EXPECT_EQ(match[1], std::to_string(static_cast<std::int32_t>(code)));
    std::string message = system_text(code);
    std::string rest = err.substr(match.length(0));
    EXPECT_EQ(rest, message.empty() ? "" : "Message: " + with_crlf(message) + "\r\n");
}

class FailedOpen : public testing::TestWithParam<std::pair<std::string, DWORD>> {};

TEST_P(FailedOpen, ReportsThePlatformsCodeAndText)
{
    DWORD code = open_error(GetParam().second);
    ASSERT_NE(code, 0u);
    run_result run = run_program({program, GetParam().first});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    expect_report(run.err, code);
}

INSTANTIATE_TEST_SUITE_P(Arguments, FailedOpen, testing::ValuesIn(std::vector<std::pair<std::string, DWORD>>{
    {"abc", 0}, {"0", 0}, {"/?", 0}, {"-h", 0}, {"4294967288", 4294967288u},
    // 2^32 + the test's own id would wrap round to a real process.
    {std::to_string((1ull << 32) + GetCurrentProcessId()), 0}}));

TEST(Output, AFullDiskIsAFailure)
{
    run_result run = run_program({program}, {"Z:\\dev\\full", ""});
    EXPECT_EQ(run.status, 1);
    std::smatch match;
    EXPECT_TRUE(std::regex_search(run.err, match, std::regex("Error [0-9-]+ in vaswalk\\.cpp at line no\\. [0-9]+\\.\r\n")))
        << run.err;
}

}
