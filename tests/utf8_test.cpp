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

std::wstring units(std::initializer_list<unsigned> values)
{
    std::wstring text;
    for (unsigned value : values)
        text += static_cast<wchar_t>(value);
    return text;
}

// The first and last code point of each length, and a pair of surrogates.
TEST(Utf8, EncodesCharactersOfEveryLength)
{
    EXPECT_EQ(encode(L"a/b c"), "a/b c");
    EXPECT_EQ(encode(units({0x7F})), "\x7F");
    EXPECT_EQ(encode(units({0x80})), "\xC2\x80");
    EXPECT_EQ(encode(units({0x7FF})), "\xDF\xBF");
    EXPECT_EQ(encode(units({0x800})), "\xE0\xA0\x80");
    EXPECT_EQ(encode(units({0xFFFF})), "\xEF\xBF\xBF");
    EXPECT_EQ(encode(L"\x0416\x6F22"), "\xD0\x96\xE6\xBC\xA2");
    EXPECT_EQ(encode(units({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
    EXPECT_EQ(encode(units({0xD800, 0xDC00})), "\xF0\x90\x80\x80");
    EXPECT_EQ(encode(units({0xDBFF, 0xDFFF})), "\xF4\x8F\xBF\xBF");
}

// Each surrogate that is no part of a pair keeps its own three bytes, so
// that no text of 16-bit units encodes as the bytes of another.
TEST(Utf8, LoneSurrogatesKeepAFormOfTheirOwn)
{
    EXPECT_EQ(encode(units({0xD800, 'x'})), "\xED\xA0\x80x");
    EXPECT_EQ(encode(units({0xDC00})), "\xED\xB0\x80");
    EXPECT_EQ(encode(units({0xDC80})), "\xED\xB2\x80");
    EXPECT_EQ(encode(units({0xDCFF})), "\xED\xB3\xBF");
    EXPECT_EQ(encode(units({0xDFFF, 0xD800})), "\xED\xBF\xBF\xED\xA0\x80");
    const std::wstring forged = L"C:\\x\\caf" + units({0xDCC3, 0xDCA9}) + L".dll";
    EXPECT_NE(encode(forged), encode(L"C:\\x\\caf\x00E9.dll"));
    EXPECT_EQ(encode(forged), "C:\\x\\caf\xED\xB3\x83\xED\xB2\xA9.dll");
}

// Valid UTF-8 comes back as it was through wide text.
TEST(Utf8, ValidTextSurvivesTheRoundTrip)
{
    const char* cases[] = {"plain", "\xC3\xA9t\xC3\xA9", "\xE6\xBC\xA2", "\xEF\xBF\xBF", "caf\xC3\xA9 (deleted)"};
    for (const char* bytes : cases)
        EXPECT_EQ(encode(decode(bytes)), bytes) << bytes;
    // A character past U+FFFF is one wide character where they are 32
    // bits wide.
    if (sizeof(wchar_t) == 4) {
        EXPECT_EQ(encode(decode("\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF")), "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
    }
}

// Each byte of a sequence that is not valid UTF-8 reads on its own, as
// U+DC00 plus the byte: overlong forms, surrogates, code points past
// U+10FFFF, cut sequences, stray continuation bytes.
TEST(Utf8, InvalidBytesDecodeToEscapes)
{
    EXPECT_EQ(decode("a\xFF"), units({'a', 0xDCFF}));
    EXPECT_EQ(decode("\xC0\xB1"), units({0xDCC0, 0xDCB1}));
    EXPECT_EQ(decode("\xC1\xBF"), units({0xDCC1, 0xDCBF}));
    EXPECT_EQ(decode("\xE0\x80\xB1"), units({0xDCE0, 0xDC80, 0xDCB1}));
    EXPECT_EQ(decode("\xE0\x9F\xBF"), units({0xDCE0, 0xDC9F, 0xDCBF}));
    EXPECT_EQ(decode("\xED\xA0\x80"), units({0xDCED, 0xDCA0, 0xDC80}));
    EXPECT_EQ(decode("\xF4\x90\x80\x80"), units({0xDCF4, 0xDC90, 0xDC80, 0xDC80}));
    EXPECT_EQ(decode("\xC3"), units({0xDCC3}));
    EXPECT_EQ(decode("\xC3("), units({0xDCC3, '('}));
    EXPECT_EQ(decode("\x80"), units({0xDC80}));
    EXPECT_EQ(decode("\xC3\xA9"), L"\x00E9");
    EXPECT_EQ(decode("\xE0\xA0\x80"), units({0x800}));
}

}
