// Targets that change under the walk or vanish, and arguments of every
// shape: no crash, no hang, no malformed line, no false success.
#include "map_check.hpp"
#include "run_program.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string program = VASWALK_PROGRAM;

std::string no_process_report()
{
    return report_pattern(std::to_string(ESRCH), "\n", regex_escape(strerrordesc_np(ESRCH)));
}

// A map that ends early must have ended through the region query's report.
void expect_map_or_report(const run_result& run)
{
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
    std::vector<std::string> lines = lines_of(run.out, "\n");
    if (run.status == 0) {
        EXPECT_EQ(run.err, "");
        expect_whole_map(lines, 0x1000, 0x7FFFFFFFEFFF);
    } else {
        EXPECT_TRUE(std::regex_match(run.err, std::regex(no_process_report()))) << run.err;
    }
}

TEST(Hostile, ATargetThatMapsAndUnmapsWhileWalked)
{
    layout target = start_layout({HOSTILE_TARGET, "churn"});
    for (int walk = 0; walk < 100; ++walk) {
        run_result run = run_program({program, target.facts.at("id")});
        expect_map_or_report(run);
        EXPECT_EQ(run.status, 0) << run.err;
        if (testing::Test::HasFailure())
            break;
    }
    stop_program(target.process);
}

TEST(Hostile, ATargetThatEndsDuringTheWalk)
{
    for (int delay : {0, 100, 300, 1000, 3000, 10000}) {
        SCOPED_TRACE(delay);
        layout target = start_layout({HOSTILE_TARGET, "brief", std::to_string(delay)});
        run_result run = run_program({program, target.facts.at("id")});
        expect_map_or_report(run);
        stop_program(target.process);
    }
}

TEST(Hostile, SixtyThousandRegionsWithLongNames)
{
    std::string folder = scratch_path("many");
    mkdir(folder.c_str(), 0755);
    const long count = 60000;
    layout target = start_layout({HOSTILE_TARGET, "many", folder, std::to_string(count), "1000"});
    run_result run = run_program({program, target.facts.at("id")});
    stop_program(target.process);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.out, "\n");
    expect_whole_map(lines, 0x1000, 0x7FFFFFFFEFFF);

    const std::string path = target.facts.at("path");
    ASSERT_EQ(path.size(), 1000u);
    std::uint64_t base = target.address("base");
    long named = 0;
    for (const std::string& text : lines)
        if (text.size() > 56 && text.compare(56, std::string::npos, path) == 0) {
            std::uint64_t at = base + static_cast<std::uint64_t>(named) * 0x1000;
            EXPECT_EQ(text, expected_line(at, 0x1000, named % 2 ? "C  M  RW-P--      4K  " + path
                                                              : "C  M  R-----      4K  " + path));
            if (++named > count || testing::Test::HasFailure())
                break;
        }
    EXPECT_EQ(named, count);
}

enum class outcome { no_process, target };

struct argument_case {
    const char* what;
    std::string argument;
    outcome expected;
};

// Writes the id in the digits of a block of ten whose zero is given.
std::string in_digits(long id, char32_t zero)
{
    std::string text;
    for (char c : std::to_string(id)) {
        char32_t digit = zero + static_cast<char32_t>(c - '0');
        if (digit < 0x80) {
            text += static_cast<char>(digit);
        } else if (digit < 0x800) {
            text += static_cast<char>(0xC0 | digit >> 6);
            text += static_cast<char>(0x80 | (digit & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | digit >> 12);
            text += static_cast<char>(0x80 | (digit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (digit & 0x3F));
        }
    }
    return text;
}

TEST(Arguments, EveryShapeEndsAsItShould)
{
    layout target = start_layout({HOSTILE_TARGET, "churn"});
    long id = std::stol(target.facts.at("id"));
    std::string digits = std::to_string(id);
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);

    std::vector<argument_case> cases = {
        {"empty", "", outcome::no_process},
        {"white space only", " \t\n", outcome::no_process},
        {"a sign only", "-", outcome::no_process},
        {"ten thousand digits", std::string(10000, '7'), outcome::no_process},
        {"digits then junk", digits + "junk", outcome::target},
        {"digits after white space", " \t" + digits, outcome::target},
        {"a plus sign", "+" + digits, outcome::target},
        {"white space above U+00FF", "\xE3\x80\x80\xE2\x80\x83" + digits, outcome::target},
        {"mixed blocks", in_digits(id, U'\u0660').substr(0, 2) + digits.substr(1), outcome::target},
        {"control characters", "\x01\x02" + digits, outcome::no_process},
        {"an escape before", "\x1B[0m" + digits, outcome::no_process},
        {"bytes that are not UTF-8", "\xFF\xFE" + digits, outcome::no_process},
        {"not UTF-8 after the digits", digits + "\xFF", outcome::target},
        {"a long argument", digits + std::string(100000, 'x'), outcome::target},
        {"a long junk argument", std::string(100000, '\xFF'), outcome::no_process},
        {"an ended process", std::to_string(child), outcome::no_process},
        {"zero", "0", outcome::no_process},
        {"minus one", "-1", outcome::no_process},
        {"the largest id", "4294967295", outcome::no_process},
        {"past 32 bits", std::to_string((1ull << 32) + static_cast<unsigned long long>(id)), outcome::no_process},
    };
    for (char32_t zero : {U'\u0660', U'\u06F0', U'\u0966', U'\u09E6', U'\u0A66', U'\u0AE6', U'\u0B66', U'\u0C66',
                          U'\u0CE6', U'\u0D66', U'\u0E50', U'\u0ED0', U'\u0F20', U'\u1040', U'\u17E0', U'\u1810',
                          U'\uFF10'})
        cases.push_back({"a block of digits", in_digits(id, zero), outcome::target});

    for (const argument_case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.argument.substr(0, 40));
        run_result run = run_program({program, c.argument});
        if (c.expected == outcome::target) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            expect_whole_map(lines_of(run.out, "\n"), 0x1000, 0x7FFFFFFFEFFF);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(std::regex_match(run.err, std::regex(no_process_report()))) << run.err;
        }
    }
    stop_program(target.process);
}

}
