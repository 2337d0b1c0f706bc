#include "available_memory.hpp"

#include "small_file.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint64_t unknown = UINT64_MAX;

// The texts and paths it reads, off the stack, which may be small.
struct scratch {
    char text[4096];
    char folder[4096];
    char path[4352];
    char stat[4096];
};

// The start of a small file, terminated; false where it cannot be read.
bool read_small(const char* path, char* text, std::size_t size)
{
    return read_start(AT_FDCWD, path, text, size).failure == 0;
}

// The number after "name " at the start of a line of the text.
std::uint64_t field(const char* text, std::string_view name)
{
    for (const char* line = text; line != nullptr && *line != '\0';) {
        if (std::strncmp(line, name.data(), name.size()) == 0)
            return std::strtoull(line + name.size(), nullptr, 10);
        line = std::strchr(line, '\n');
        if (line != nullptr)
            ++line;
    }
    return unknown;
}

// A file of the cgroup's folder as a number; unknown where the file
// cannot be read or holds none ("max").
std::uint64_t number_in(scratch& room, const char* name)
{
    char text[32];
    std::snprintf(room.path, sizeof room.path, "%s/%s", room.folder, name);
    if (!read_small(room.path, text, sizeof text) || text[0] < '0' || text[0] > '9')
        return unknown;
    return std::strtoull(text, nullptr, 10);
}

// What the cgroup of the folder leaves of its limit, and every cgroup
// above it up to the hierarchy's root; unknown for none.
std::uint64_t left_in(scratch& room, const char* root, const char* cgroup, const char* limit_file,
                      const char* usage_file, std::string_view cache_field)
{
    char* folder = room.folder;
    std::snprintf(folder, sizeof room.folder, "%s%s", root, cgroup);
    std::uint64_t least = unknown;
    for (;;) {
        std::uint64_t limit = number_in(room, limit_file);
        std::uint64_t usage = number_in(room, usage_file);
        std::snprintf(room.path, sizeof room.path, "%s/memory.stat", folder);
        std::uint64_t cache = read_small(room.path, room.stat, sizeof room.stat) ? field(room.stat, cache_field) : unknown;
        if (limit != unknown && usage != unknown) {
            std::uint64_t used = cache != unknown && cache < usage ? usage - cache : usage;
            least = std::min(least, limit > used ? limit - used : 0);
        }
        char* slash = std::strrchr(folder, '/');
        if (slash == nullptr || static_cast<std::size_t>(slash - folder) < std::strlen(root))
            return least;
        *slash = '\0';
    }
}

}

std::uint64_t available_memory()
{
    auto* room = static_cast<scratch*>(std::malloc(sizeof(scratch)));
    if (room == nullptr)
        return 0;
    std::uint64_t least = unknown;
    char* text = room->text;
    if (read_small("/proc/meminfo", text, sizeof room->text)) {
        std::uint64_t kib = field(text, "MemAvailable:");
        if (kib != unknown)
            least = kib * 1024;
    }
    // "0::PATH" for cgroup v2, "ID:...memory...:PATH" for v1's memory
    // controller.
    if (read_small("/proc/self/cgroup", text, sizeof room->text)) {
        for (char* line = text; *line != '\0';) {
            char* end = std::strchr(line, '\n');
            if (end != nullptr)
                *end = '\0';
            char* first = std::strchr(line, ':');
            char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
            if (second != nullptr) {
                std::string_view controllers(first + 1, static_cast<std::size_t>(second - first - 1));
                const char* path = std::strcmp(second + 1, "/") == 0 ? "" : second + 1;
                if (std::string_view(line, static_cast<std::size_t>(first - line)) == "0" && controllers.empty())
                    least = std::min(least, left_in(*room, "/sys/fs/cgroup", path, "memory.max", "memory.current", "file "));
                bool memory = false;
                for (std::size_t at = 0; at <= controllers.size();) {
                    std::size_t comma = std::min(controllers.find(',', at), controllers.size());
                    memory = memory || controllers.substr(at, comma - at) == "memory";
                    at = comma + 1;
                }
                if (memory)
                    least = std::min(least, left_in(*room, "/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                                    "memory.usage_in_bytes", "total_cache "));
            }
            if (end == nullptr)
                break;
            line = end + 1;
        }
    }
    std::free(room);
    return least == unknown ? 0 : least;
}
