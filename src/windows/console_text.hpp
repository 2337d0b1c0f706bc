// How the console stream cuts wide text into the pieces it holds and
// writes, apart so that its test can reach it.
#pragma once

#include <cstddef>

// How many of the length units of text to take where room units fit:
// all where they fit, else room, or one less where room would cut a
// surrogate pair or a CR LF in two.
std::size_t whole_units(const wchar_t* text, std::size_t length, std::size_t room);
