#include "available_memory.hpp"

#include "small_file.hpp"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The files of one hierarchy's memory cgroups, and the fields of their
// memory.stat that count the file pages the kernel can give back.
struct hierarchy {
    const char* root;
    const char* limit;
    const char* usage;
    std::string_view reclaimable[2];
};

constexpr hierarchy version_2 = {"/sys/fs/cgroup", "memory.max", "memory.current", {"inactive_file ", "active_file "}};
constexpr hierarchy version_1 = {"/sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes",
                                 {"total_inactive_file ", "total_active_file "}};

// The paths it makes, off the stack, which may be small.
struct scratch {
    char folder[4096 + 64];
    char path[4096 + 128];
};

// A file of the cgroup's folder that holds one number; not found where
// the file cannot be read or holds none ("max").
number_field number_in(scratch& room, const char* name)
{
    char text[32];
    std::snprintf(room.path, sizeof room.path, "%s/%s", room.folder, name);
    if (read_start(AT_FDCWD, room.path, text, sizeof text).failure != 0)
        return {false, 0};
    return leading_number(text);
}

number_field reclaimable_in(scratch& room, const hierarchy& files)
{
    number_field fields[2] = {};
    field_scan scan = {files.reclaimable, fields, 2, {}, 0};
    std::snprintf(room.path, sizeof room.path, "%s/memory.stat", room.folder);
    if (scan_file(AT_FDCWD, room.path, scan) != 0 || !fields[0].found || !fields[1].found)
        return {false, 0};
    return {true, fields[0].value + fields[1].value};
}

// What the cgroup at the path leaves, and every cgroup above it up to
// the hierarchy's root: the least; not found for none.
number_field left_in(scratch& room, const hierarchy& files, std::string_view cgroup)
{
    std::snprintf(room.folder, sizeof room.folder, "%s%.*s", files.root, static_cast<int>(cgroup.size()), cgroup.data());
    const std::size_t root = std::strlen(files.root);
    number_field least = {false, 0};
    for (;;) {
        number_field room_left = cgroup_room(number_in(room, files.limit), number_in(room, files.usage),
                                             reclaimable_in(room, files));
        least = least_known(least, room_left);
        char* slash = std::strrchr(room.folder, '/');
        if (slash == nullptr || static_cast<std::size_t>(slash - room.folder) < root)
            return least;
        *slash = '\0';
    }
}

}

number_field available_memory()
{
    number_field least = {false, 0};
    number_field kib = {false, 0};
    constexpr std::string_view available = "MemAvailable:";
    field_scan scan = {&available, &kib, 1, {}, 0};
    if (scan_file(AT_FDCWD, "/proc/meminfo", scan) == 0 && kib.found)
        least = {true, kib.value * 1024};

    outcome<whole_text> cgroups = read_whole(AT_FDCWD, "/proc/self/cgroup");
    auto* room = static_cast<scratch*>(std::malloc(sizeof(scratch)));
    if (cgroups.failure == 0 && room != nullptr) {
        cgroup_paths paths = find_cgroup_paths(std::string_view(cgroups.value.text, cgroups.value.size));
        if (paths.has_v2)
            least = least_known(least, left_in(*room, version_2, paths.v2));
        if (paths.has_v1_memory)
            least = least_known(least, left_in(*room, version_1, paths.v1_memory));
    }
    std::free(room);
    if (cgroups.failure == 0)
        std::free(cgroups.value.text);
    return least;
}
