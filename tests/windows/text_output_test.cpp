// The Windows streams over a file and a console of the test's own: the
// program's text with CR LF, wide text as UTF-8 in a file and as it is on
// a console, names whose control characters a console is shown as
// escapes, and nothing after a failed write.
#include "console_text.hpp"
#include "platform.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string read_back(HANDLE file)
{
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    std::string text(1 << 20, '\0');
    DWORD got = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
    text.resize(got);
    return text;
}

HANDLE scratch_file(DWORD access)
{
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"vas", 0, path);
    return CreateFileW(path, access, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

TEST(TextOutput, LinesEndInCarriageReturnLineFeedAndWideTextIsUtf8)
{
    HANDLE file = scratch_file(GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    alignas(wchar_t) char block[16];
    text_output stream = {file, false, 0, 0, sizeof block, block};
    std::wstring name = L"C:\\\x0416\x6F22 ";
    name += wchar_t(0xD83D);
    name += wchar_t(0xDE00);
    // Lone surrogates keep forms of their own, never another name's bytes.
    name += L" caf";
    name += wchar_t(0xDCC3);
    name += wchar_t(0xDCA9);
    name += wchar_t(0xD800);
    std::string expected;
    for (int line = 0; line < 3; ++line) {
        write_text(stream, "0000-1000 C  ");
        write_native(stream, name);
        write_text(stream, "\n\n");
        expected += "0000-1000 C  C:\\\xD0\x96\xE6\xBC\xA2 \xF0\x9F\x98\x80 caf\xED\xB3\x83\xED\xB2\xA9\xED\xA0\x80\r\n\r\n";
    }
    flush_text(stream);
    EXPECT_EQ(stream.error, 0u);
    EXPECT_EQ(read_back(file), expected);
    CloseHandle(file);
}

// Each side of each bound of UTF-8's forms, to a file.
TEST(TextOutput, WideTextIsUtf8AtEveryBoundOfItsForms)
{
    const struct {
        wchar_t unit;
        const char* bytes;
    } cases[] = {
        {0x007F, "\x7F"}, {0x0080, "\xC2\x80"}, {0x07FF, "\xDF\xBF"}, {0x0800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        HANDLE file = scratch_file(GENERIC_READ | GENERIC_WRITE);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        alignas(wchar_t) char block[64];
        text_output stream = {file, false, 0, 0, sizeof block, block};
        write_native(stream, std::wstring(1, c.unit));
        flush_text(stream);
        EXPECT_EQ(read_back(file), c.bytes) << "U+" << std::hex << static_cast<unsigned>(c.unit);
        CloseHandle(file);
    }
}

// Once a write has failed, nothing more is written: not even where the
// stream's handle would now take it (the test hands it a writable file),
// and the failure's code is the one kept.
TEST(TextOutput, NothingFollowsAFailedWrite)
{
    HANDLE read_only = scratch_file(GENERIC_READ);
    HANDLE writable = scratch_file(GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(read_only, INVALID_HANDLE_VALUE);
    ASSERT_NE(writable, INVALID_HANDLE_VALUE);
    alignas(wchar_t) char block[16];
    text_output stream = {read_only, false, 0, 0, sizeof block, block};
    write_text(stream, "more than one block of text\n");
    DWORD code = stream.error;
    EXPECT_NE(code, 0u);
    stream.handle = writable;
    write_text(stream, "and more\n");
    write_native(stream, L"and a name\n");
    flush_text(stream);
    EXPECT_EQ(stream.error, code) << "the first failure is the one kept";
    EXPECT_EQ(read_back(writable), "");
    CloseHandle(writable);
    CloseHandle(read_only);
}

// Names as a console shows them: each control character (C0, DEL, C1) and
// each character that turns the direction of text as \u and its four
// digits; all else, a backslash or a surrogate pair among them, as it is.
struct console_case {
    std::wstring name;
    std::wstring shown;
};

const std::vector<console_case> console_cases = {
    {L"forged\r\x1B[2K\x1B[1A" L"0000-1000 RW----", L"forged\\u000D\\u001B[2K\\u001B[1A0000-1000 RW----"},
    {L"report\x202Etxt.exe", L"report\\u202Etxt.exe"},
    {L"\x202A\x202B\x202C\x202D", L"\\u202A\\u202B\\u202C\\u202D"},
    {L"i\x2066" L"a\x2067" L"b\x2068" L"c\x2069", L"i\\u2066a\\u2067b\\u2068c\\u2069"},
    {L"c1\x0080\x009B\x009F del\x007F", L"c1\\u0080\\u009B\\u009F del\\u007F"},
    {L"bs\b tab\t nul\x0001", L"bs\\u0008 tab\\u0009 nul\\u0001"},
    {L"\\Device\\HarddiskVolume1\\caf\x00E9 \x6F22 \x00A0\x2065", L"\\Device\\HarddiskVolume1\\caf\x00E9 \x6F22 \x00A0\x2065"},
    {L"rlm-kernel32\x200F.dll", L"rlm-kernel32\\u200F.dll"},
    {L"lrm\x200E alm\x061C zw\x200B\x200C\x200D bom\xFEFF shy\x00AD", L"lrm\\u200E alm\\u061C zw\\u200B\\u200C\\u200D bom\\uFEFF shy\\u00AD"},
    {L"ls\x2028ps\x2029 ia\xFFF9\xFFFB", L"ls\\u2028ps\\u2029 ia\\uFFF9\\uFFFB"},
    {L"tag\xDB40\xDC01\xDB40\xDC41", L"tag\\uDB40\\uDC01\\uDB40\\uDC41"},
    {L"lone\xDCC3\xDCA9 high\xD800x end\xDBFF", L"lone\\uDCC3\\uDCA9 high\\uD800x end\\uDBFF"},
};

// A console's screen of the test's own, which the stream writes to and
// the test reads back, row by row.
class ConsoleScreen : public testing::Test {
protected:
    void SetUp() override
    {
        // Wine has a console where the process runs on a terminal, as the
        // test named console_test does; the test fails without one there.
        screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (screen_ == INVALID_HANDLE_VALUE && AllocConsole())
            screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER,
                                                nullptr);
        if (screen_ == INVALID_HANDLE_VALUE) {
            if (GetEnvironmentVariableW(L"VASWALK_NEEDS_CONSOLE", nullptr, 0) != 0)
                FAIL() << "no console screen: error " << GetLastError();
            GTEST_SKIP() << "no console screen: error " << GetLastError();
        }
        CONSOLE_SCREEN_BUFFER_INFO shape = {};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &shape));
        width_ = shape.dwSize.X;
        ASSERT_GE(width_, 60) << "a screen too narrow for the lines";
    }
    void TearDown() override
    {
        if (screen_ != INVALID_HANDLE_VALUE)
            CloseHandle(screen_);
    }
    std::wstring row(SHORT y)
    {
        std::wstring text(static_cast<std::size_t>(width_), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(screen_, text.data(), static_cast<DWORD>(width_), {0, y}, &got);
        text.resize(got);
        return text.substr(0, text.find_last_not_of(L' ') + 1);
    }
    HANDLE screen_ = INVALID_HANDLE_VALUE;
    SHORT width_ = 0;
};

TEST_F(ConsoleScreen, NamesShowTheirControlsAsEscapes)
{
    alignas(wchar_t) char block[64];
    text_output stream = {screen_, true, 0, 0, sizeof block / sizeof(wchar_t), block};
    for (const console_case& c : console_cases) {
        write_text(stream, "x  ");
        write_name(stream, c.name);
        write_text(stream, "\n");
    }
    flush_text(stream);
    ASSERT_EQ(stream.error, 0u);
    for (std::size_t i = 0; i < console_cases.size(); ++i)
        EXPECT_EQ(row(static_cast<SHORT>(i)), L"x  " + console_cases[i].shown) << i;
}

// Where only part of a text fits, the part never ends inside a surrogate
// pair nor between CR and LF: the console would get half a character, or
// a line end in two writes.
TEST(ConsolePieces, NeverCutACharacterOrALineEnd)
{
    const std::wstring pair = L"ab\xD83D\xDE00" L"cd";   // the pair at 2 and 3
    const std::wstring line_end = L"ab\r\ncd";
    const std::wstring lone = L"ab\xD83D" L"cd";         // a high surrogate alone
    struct piece_case {
        const std::wstring& text;
        std::size_t room;
        std::size_t taken;
    } cases[] = {
        {pair, 3, 2}, {pair, 2, 2}, {pair, 4, 4}, {pair, 100, 6}, {line_end, 3, 2}, {line_end, 4, 4},
        {lone, 3, 3}, {pair, 0, 0},
    };
    for (const piece_case& c : cases)
        EXPECT_EQ(whole_units(c.text.data(), c.text.size(), c.room), c.taken) << c.room;
}

}

