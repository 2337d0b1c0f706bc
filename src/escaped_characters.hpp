// The characters that a name may not show raw on a terminal. Nothing here
// calls or includes the platform.
#pragma once

#include <cstdint>

// Whether the code point is of Unicode's general category Cc (C0, DEL,
// C1), Cf (format: the direction marks and overrides, the zero-width
// characters, the byte order mark, the tags), Zl or Zp (the line and
// paragraph separators): characters that move the cursor, reorder or join
// what a terminal shows, or show as nothing, so that a name holding them
// could pass for another.
bool escaped_on_a_terminal(std::uint32_t code_point);
