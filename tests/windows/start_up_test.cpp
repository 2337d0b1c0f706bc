// What the Windows platform classes as white space above U+00FF, where
// the id's leading white space is skipped: every character that Windows
// marks C1_SPACE, the separators of lines and paragraphs among them, and
// none that is not.
#include "platform.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WideSpace, IsWhatWindowsMarksAsSpace)
{
    const struct {
        wchar_t c;
        bool space;
    } cases[] = {
        {0x2028, true},  // line separator
        {0x2029, true},  // paragraph separator
        {0x3000, true},  // ideographic space
        {0x2003, true},  // em space
        {0x0100, false},
        {0xFF10, false},  // fullwidth digit zero
        {0x200B, false},  // zero width space, a format character
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_wide_space(c.c), c.space) << "U+" << std::hex << static_cast<unsigned>(c.c);
}

}
