// Valid UTF-8 comes back unchanged from wide text, and any wide text,
// encoded, reads back whole with a decoder of the generalised form, which
// takes the three bytes of a lone surrogate as that surrogate: no two
// texts encode as the same bytes.
#include "utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The generalised UTF-8 that the encoder writes, read back: the encoder's
// output is always well formed, so each lead byte gives the length.
std::wstring read_generalised(std::string_view bytes)
{
    std::wstring text;
    for (std::size_t at = 0; at < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i)
            c = c << 6 | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
        at += length;
        if (c >= 0x10000 && sizeof(wchar_t) == 2) {
            text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<wchar_t>(c);
        }
    }
    return text;
}

std::string encode(std::wstring_view text)
{
    std::string bytes;
    for (std::size_t index = 0; index < text.size();) {
        char out[utf8_longest];
        bytes.append(out, utf8_encode_next(text, index, out));
    }
    return bytes;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::wstring text;
    bool valid = true;
    for (std::size_t index = 0; index < bytes.size();) {
        wchar_t c = utf8_decode_next(bytes, index);
        valid = valid && !(c >= 0xDC80 && c <= 0xDCFF);
        text += c;
    }
    if (valid && encode(text) != bytes)
        std::abort();

    // The same bytes as 16-bit units, surrogates alone and in pairs among
    // them.
    std::wstring units;
    for (std::size_t at = 0; at + 1 < size; at += 2)
        units += static_cast<wchar_t>(data[at] | data[at + 1] << 8);
    std::wstring again = read_generalised(encode(units));
    std::wstring expected;
    for (std::size_t at = 0; at < units.size(); ++at) {
        std::uint32_t c = static_cast<std::uint32_t>(units[at]);
        if (sizeof(wchar_t) == 4 && c >= 0xD800 && c <= 0xDBFF && at + 1 < units.size()
            && units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF) {
            expected += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (units[at + 1] - 0xDC00));
            ++at;
        } else {
            expected += units[at];
        }
    }
    if (again != expected)
        std::abort();
    return 0;
}
