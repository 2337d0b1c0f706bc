// What a POSIX system's descriptors are written with, for the streams
// and for what one process of the tool hands another.
#pragma once

#include "platform.hpp"

#include <string_view>

// All the bytes, however many writes they take: 0, or the code of the
// write that failed (EIO for one that wrote nothing).
[[nodiscard]] error_code write_all(int descriptor, std::string_view bytes);
