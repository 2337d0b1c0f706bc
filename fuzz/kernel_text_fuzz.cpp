// Any text, however read() cuts it, scans to the same fields and stat as
// the text whole; the first byte says where the cuts fall.
#include "kernel_text.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view names[] = {"VmSize:", "Tgid:", "MemAvailable:", "inactive_file ", "total_active_file "};
constexpr std::size_t count = sizeof names / sizeof names[0];

// Feeds both scanners the same pieces; what they have read so far lives in fields_scan and stat
// between calls, so the caller passes zeroed results.
void scan(std::string_view text, std::size_t piece, number_field (&fields)[count], stat_scan& stat)
{
    field_scan fields_scan = {names, fields, count, {}, 0};
    for (std::size_t at = 0; at < text.size(); at += piece) {
        std::string_view part(text.data() + at, std::min(piece, text.size() - at));
        scan_fields(fields_scan, part);
        scan_stat(stat, part);
    }
    // Runs once, after the last piece, because no single piece can tell that the text is over.
    end_fields(fields_scan);
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Pieces of 1 to 17 bytes: a first byte of 20 gives 20 % 17 + 1 = 4.
    std::size_t piece = data[0] % 17 + 1;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    number_field whole[count] = {}, cut[count] = {};
    stat_scan whole_stat = {}, cut_stat = {};
    // A piece longer than the text makes one pass over all of it.
    scan(text, text.size() + 1, whole, whole_stat);
    scan(text, piece, cut, cut_stat);
    // Values are compared even for fields not found, so both scans must leave those alike too.
    for (std::size_t i = 0; i < count; ++i)
        if (whole[i].found != cut[i].found || whole[i].value != cut[i].value)
            std::abort();
    if (whole_stat.state != cut_stat.state || whole_stat.last != cut_stat.last
        || std::memcmp(whole_stat.numbers, cut_stat.numbers, sizeof whole_stat.numbers) != 0)
        std::abort();
    // A path without its flag is a failure; a flag with an empty path is accepted.
    cgroup_paths paths = find_cgroup_paths(text);
    if ((!paths.v2.empty() && !paths.has_v2) || (!paths.v1_memory.empty() && !paths.has_v1_memory))
        std::abort();
    return 0;
}
