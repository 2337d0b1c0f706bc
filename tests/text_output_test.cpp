// The text output on a platform of the test's own: what bytes each kind
// of piece becomes, and that nothing follows a failed write.
#include "text_output.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for the platform beneath the text output: the functions below send what a stream
// writes into one shared record, which the tests then compare with the text they wrote. Since
// every test uses that record, each resets it first, then sets its line end, console or room,
// opens a stream, writes and usually flushes before it looks.
struct fake_platform {
    std::string line_end = "\n";
    bool console = false;
    std::size_t room = std::string::npos;  // bytes the output takes before one write fails
    bool failed = false;
    std::string written;
    std::wstring console_text;
    int writes = 0;
} platform;

}

bool is_console(standard_stream) { return platform.console; }

error_code write_console(standard_stream, std::wstring_view text)
{
    platform.console_text += text;
    return 0;
}

// One write fails part way, as on a pipe that is full for a moment; the
// writes after it succeed, so any that the output makes show as a hole.
error_code write_bytes(standard_stream, std::string_view bytes)
{
    // Counted before the outcome is known, so the write that fails counts too.
    ++platform.writes;
    std::size_t taken = bytes.size();
    if (!platform.failed && platform.written.size() + bytes.size() > platform.room) {
        // With room for 10 bytes, 8 written and 5 more offered, 2 are taken and the caller gets
        // the error. The failed flag then lifts the limit for good.
        taken = platform.room - platform.written.size();
        platform.failed = true;
    }
    platform.written.append(bytes.substr(0, taken));
    return taken == bytes.size() ? 0 : 28;
}

// The view points into the shared record, so a test sets the line end before it opens a stream and
// leaves it alone until the last write.
std::string_view line_end_bytes() { return platform.line_end; }

namespace {

struct piece_case {
    const char* what;
    std::wstring text;
    std::string line_end;
    std::string bytes;
};

class Pieces : public testing::TestWithParam<piece_case> {};

TEST_P(Pieces, BecomeTheirBytes)
{
    platform = {};
    platform.line_end = GetParam().line_end;
    text_stream stream = open_text_stream(standard_stream::output);
    write_text(stream, GetParam().text);
    flush_text(stream);
    EXPECT_EQ(stream.error, 0u);
    EXPECT_EQ(platform.written, GetParam().bytes);
}

// A line feed, alone or after a carriage return, becomes the platform's line end, while a lone
// carriage return stays. The pair D83D DE00 joins into one character of four bytes; the lone unit
// DCFF turns back into the single byte FF.
INSTANTIATE_TEST_SUITE_P(Table, Pieces, testing::ValuesIn(std::vector<piece_case>{
    {"ascii", L"abc  /x", "\n", "abc  /x"},
    {"line end on Linux", L"abc\r\n", "\n", "abc\n"},
    {"line end on Windows", L"abc\r\n", "\r\n", "abc\r\n"},
    {"a lone line feed", L"a\nb", "\r\n", "a\r\nb"},
    {"a lone carriage return", L"a\rb", "\n", "a\rb"},
    {"a line end inside", L"a\r\nb\r\n", "\n", "a\nb\n"},
    {"two and three bytes", L"\x00E9\x6F22\r\n", "\n", "\xC3\xA9\xE6\xBC\xA2\n"},
    {"a pair of surrogates", std::wstring(L"x") + wchar_t(0xD83D) + wchar_t(0xDE00), "\n", "x\xF0\x9F\x98\x80"},
    {"an escaped byte", std::wstring(L"x") + wchar_t(0xDCFF), "\n", "x\xFF"},
    {"a control character", L"\x01\x7F", "\n", "\x01\x7F"},
}), case_name());

TEST(TextOutput, AsciiPiecesAndWidePiecesMeet)
{
    platform = {};
    platform.line_end = "\r\n";
    text_stream stream = open_text_stream(standard_stream::output);
    write_ascii(stream, "0000-1000 C  ");
    write_text(stream, L"\x0416\r\n");
    write_ascii(stream, "x\r\n");
    flush_text(stream);
    EXPECT_EQ(platform.written, "0000-1000 C  \xD0\x96\r\nx\r\n");
    // One write for three pieces shows that both kinds share one buffer, which also keeps them in
    // order.
    EXPECT_EQ(platform.writes, 1) << "standard output is written in blocks";
}

TEST(TextOutput, LargeOutputGoesInWholeBlocks)
{
    platform = {};
    text_stream stream = open_text_stream(standard_stream::output);
    std::string expected;
    for (int line = 0; line < 5000; ++line) {
        write_ascii(stream, "0123456789012345678901234567890123456789\r\n");
        expected += "0123456789012345678901234567890123456789\n";
    }
    flush_text(stream);
    EXPECT_EQ(platform.written, expected);
    // The 5000 lines of 41 bytes make 205000 bytes; the division rounds up, as the flush writes
    // the last, partly filled block.
    EXPECT_EQ(platform.writes, static_cast<int>((expected.size() + sizeof stream.buffer - 1) / sizeof stream.buffer));
}

TEST(TextOutput, NothingFollowsAFailedWrite)
{
    platform = {};
    platform.room = 100000;
    text_stream stream = open_text_stream(standard_stream::output);
    std::string expected;
    for (int line = 0; line < 10000; ++line) {
        write_text(stream, L"a line of wide text, of printable ASCII\r\n");
        expected += "a line of wide text, of printable ASCII\n";
    }
    flush_text(stream);
    EXPECT_EQ(stream.error, 28u);
    EXPECT_EQ(platform.written, expected.substr(0, 100000));
    // The first block fits in the 100000 bytes and the second crosses the limit, which holds for a
    // buffer of more than 50000 and at most 100000 bytes.
    EXPECT_EQ(platform.writes, 2);
}

TEST(TextOutput, StandardErrorIsWrittenPieceByPiece)
{
    platform = {};
    text_stream stream = open_text_stream(standard_stream::error);
    write_text(stream, L"Error 3\r\n");
    // Checked without a flush: a piece for standard error must be out when the call returns.
    EXPECT_EQ(platform.written, "Error 3\n");
    write_ascii(stream, "more");
    EXPECT_EQ(platform.writes, 2);
}

TEST(TextOutput, AConsoleTakesTheWideTextAsItIs)
{
    platform = {};
    platform.console = true;
    text_stream stream = open_text_stream(standard_stream::output);
    write_ascii(stream, "0000 C\r\n");
    write_text(stream, L"\x6F22\r\n");
    flush_text(stream);
    // The carriage returns stay although the line end here is a lone line feed.
    EXPECT_EQ(platform.console_text, L"0000 C\r\n\x6F22\r\n");
    EXPECT_EQ(platform.written, "");
}

}
