// The Windows streams over a file of the test's own: the program's text
// with CR LF, wide text as UTF-8, and nothing after a failed write.
#include "platform.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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
    std::string expected;
    for (int line = 0; line < 3; ++line) {
        write_text(stream, "0000-1000 C  ");
        write_native(stream, name);
        write_text(stream, "\n\n");
        expected += "0000-1000 C  C:\\\xD0\x96\xE6\xBC\xA2 \xF0\x9F\x98\x80\r\n\r\n";
    }
    flush_text(stream);
    EXPECT_EQ(stream.error, 0u);
    EXPECT_EQ(read_back(file), expected);
    CloseHandle(file);
}

TEST(TextOutput, NothingFollowsAFailedWrite)
{
    HANDLE file = scratch_file(GENERIC_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    alignas(wchar_t) char block[16];
    text_output stream = {file, false, 0, 0, sizeof block, block};
    write_text(stream, "more than one block of text\n");
    DWORD code = stream.error;
    EXPECT_NE(code, 0u);
    write_text(stream, "and more\n");
    flush_text(stream);
    EXPECT_EQ(stream.error, code) << "the first failure is the one kept";
    CloseHandle(file);
}

}
