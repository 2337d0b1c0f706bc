// The Windows API's wide text as UTF-8 and back, for the Windows tests and
// their targets: as the system converts, each lone surrogate to U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::string narrow(std::wstring_view text);
std::wstring widen(std::string_view text);
