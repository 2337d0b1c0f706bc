#include "utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string encode(std::wstring_view text)
{
    std::string bytes;
    std::size_t index = 0;
    while (index < text.size()) {
        char out[utf8_longest];
        std::size_t length = utf8_encode_next(text, index, out);
        bytes.append(out, length);
    }
    return bytes;
}

std::wstring decode(std::string_view bytes)
{
    std::wstring text;
    std::size_t index = 0;
    while (index < bytes.size())
        text += utf8_decode_next(bytes, index);
    return text;
}

TEST(Utf8, EncodesCharactersOfEveryLength)
{
    EXPECT_EQ(encode(L"a/b c"), "a/b c");
    EXPECT_EQ(encode(L"\x00E9"), "\xC3\xA9");
    EXPECT_EQ(encode(L"\x0416\x6F22"), "\xD0\x96\xE6\xBC\xA2");
    std::wstring pair = {wchar_t(0xD83D), wchar_t(0xDE00)};
    EXPECT_EQ(encode(pair), "\xF0\x9F\x98\x80");
}

TEST(Utf8, LoneSurrogatesKeepAFormOfTheirOwn)
{
    EXPECT_EQ(encode(std::wstring(1, wchar_t(0xD800)) + L"x"), "\xED\xA0\x80x");
    EXPECT_EQ(encode(std::wstring(1, wchar_t(0xDC00))), "\xED\xB0\x80");
    EXPECT_EQ(encode(std::wstring(1, wchar_t(0xDCFF))), "\xFF");
}

// Whatever the bytes, decoding and encoding again gives them back.
TEST(Utf8, AnyBytesSurviveTheRoundTrip)
{
    const char* cases[] = {
        "plain", "\xC3\xA9t\xC3\xA9", "\xFF\xFE", "\xC3", "\xC3(", "\xE6\xBC", "\xC0\x80",
        "\xED\xA0\x80", "\xED\xB2\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x98\x80", "\x80\x80\x80",
        "caf\xE9 (deleted)", "\xF8\x88\x80\x80\x80",
    };
    for (const char* bytes : cases)
        EXPECT_EQ(encode(decode(bytes)), bytes) << bytes;

    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    EXPECT_EQ(encode(decode(all)), all);
}

TEST(Utf8, InvalidBytesDecodeToEscapes)
{
    EXPECT_EQ(decode("a\xFF"), std::wstring({L'a', wchar_t(0xDCFF)}));
    EXPECT_EQ(decode("\xC0\x80"), std::wstring({wchar_t(0xDCC0), wchar_t(0xDC80)}));
    EXPECT_EQ(decode("\xC3\xA9"), L"\x00E9");
}

}
