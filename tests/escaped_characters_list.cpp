// Prints, in hexadecimal, a line for each code point that a name may not
// show raw on a terminal, for check_escaped_characters.py.
#include "escaped_characters.hpp"

#include <cstdio>

int main()
{
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c)
        if (escaped_on_a_terminal(c))
            std::printf("%X\n", static_cast<unsigned>(c));
    return 0;
}
