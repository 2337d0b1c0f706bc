// The maps parser on any text, fed in pieces of any size: it never
// crashes, the mappings it keeps ascend without overlap, and each file's
// name comes through byte for byte.
#include "proc_maps.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

// The map of a whole text at once; memory does not run out here.
process_maps parse_maps(std::string_view text)
{
    process_maps maps = {};
    check(add_maps_text(maps, text) == 0 && finish_maps(maps) == 0);
    return maps;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::size_t piece = data[0] % 64 + 1;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    process_maps maps = {};
    for (std::size_t at = 0; at < text.size(); at += piece)
        check(add_maps_text(maps, text.substr(at, piece)) == 0);
    check(finish_maps(maps) == 0);

    process_maps whole = parse_maps(text);
    check(whole.mappings.size == maps.mappings.size);

    std::uint64_t previous_end = 0;
    for (std::size_t i = 0; i < maps.mappings.size; ++i) {
        const mapping& entry = maps.mappings.items[i];
        check(entry.start < entry.end);
        check(entry.start >= previous_end);
        previous_end = entry.end;
        check(entry.start == whole.mappings.items[i].start && entry.end == whole.mappings.items[i].end);
        std::string_view name = name_of(maps, entry);
        check(name == name_of(whole, whole.mappings.items[i]));
        // A name is a piece of one line of the text, as it stood there.
        if (!name.empty()) {
            check(name.find('\n') == std::string_view::npos);
            check(text.find(name) != std::string_view::npos);
        }
    }
    release_maps(maps);
    release_maps(whole);
    return 0;
}
