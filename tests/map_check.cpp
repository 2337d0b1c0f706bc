#include "map_check.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <stdexcept>

std::string hex16(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

std::string expected_line(std::uint64_t base, std::uint64_t size, const std::string& rest)
{
    return hex16(base) + "-" + hex16(base + size) + " " + rest;
}

std::vector<std::string> lines_of(const std::string& text, const std::string& line_end)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(line_end, start);
        EXPECT_NE(end, std::string::npos) << "a line without its line end: " << text.substr(start, 200);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a stray line end in: " << line;
        lines.push_back(line);
        start = end + line_end.size();
    }
    return lines;
}

std::string report_pattern(const std::string& code, const std::string& line_end, const std::string& message)
{
    std::string pattern = "Error " + code + " in vaswalk\\.cpp at line no\\. [0-9]+\\." + line_end;
    return message.empty() ? pattern : pattern + "Message: " + message + line_end;
}

std::string regex_escape(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

void expect_report(const run_result& run, long long code, const std::string& line_end, const std::string& message)
{
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(std::regex_match(run.err, std::regex(report_pattern(std::to_string(code), line_end, regex_escape(message)))))
        << run.err;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& text : lines)
        if (text == line)
            return true;
    return false;
}

std::uint64_t expect_map_prefix(const std::vector<std::string>& lines, std::uint64_t lower, std::uint64_t upper)
{
    static const std::regex shape("([0-9A-F]{16})-([0-9A-F]{16}) [CRF*]  [PMI*]  [-R*][-W*][-X*][-P*][-G][-N]  "
                                  "[ 0-9]{4}[0-9]+[BKMGT](  .+)?");
    std::uint64_t previous_end = 0;
    bool first = true;
    for (const std::string& text : lines) {
        std::smatch match;
        if (!std::regex_match(text, match, shape)) {
            ADD_FAILURE() << "malformed: " << text;
            return 0;
        }
        std::uint64_t start = std::stoull(match[1], nullptr, 16);
        std::uint64_t end = std::stoull(match[2], nullptr, 16);
        EXPECT_LT(start, end) << text;
        if (first)
            EXPECT_GE(start, lower & ~0xFFFull) << text;
        else
            EXPECT_GE(start, previous_end) << text;
        EXPECT_LE(start, upper) << text;
        previous_end = end;
        first = false;
    }
    return previous_end;
}

void expect_whole_map(const std::vector<std::string>& lines, std::uint64_t lower, std::uint64_t upper)
{
    ASSERT_FALSE(lines.empty());
    std::uint64_t end = expect_map_prefix(lines, lower, upper);
    if (end != 0) {
        EXPECT_GT(end, upper) << "the map stops short of the upper bound";
    }
}

std::uint64_t layout::address(const std::string& name) const
{
    return std::stoull(facts.at(name), nullptr, 16);
}

layout start_layout(const std::vector<std::string>& arguments)
{
    layout target = {start_program(arguments), {}};
    for (std::string text; (text = read_line(target.process)) != "ready";) {
        if (text.empty() || text.rfind("failed", 0) == 0)
            throw std::runtime_error("layout target: " + text);
        std::size_t space = text.find(' ');
        target.facts[text.substr(0, space)] = text.substr(space + 1);
    }
    return target;
}
