// Any bytes come back unchanged from wide text: decoded, then encoded.
#include "utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::wstring text;
    for (std::size_t index = 0; index < bytes.size();)
        text += utf8_decode_next(bytes, index);
    std::string again;
    for (std::size_t index = 0; index < text.size();) {
        char out[utf8_longest];
        again.append(out, utf8_encode_next(text, index, out));
    }
    if (again != bytes)
        std::abort();
    return 0;
}
