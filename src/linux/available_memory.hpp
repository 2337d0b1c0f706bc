// The memory that the system has for the program now, as Linux tells it.
#pragma once

#include <cstdint>

// In bytes: the least of the memory available to new work in
// /proc/meminfo and, for the program's memory cgroup and each cgroup
// above it that has a limit, that limit less what the cgroup uses apart
// from its page cache (cgroup v2 under /sys/fs/cgroup, v1 under
// /sys/fs/cgroup/memory). 0 where none of them can be read.
std::uint64_t available_memory();
