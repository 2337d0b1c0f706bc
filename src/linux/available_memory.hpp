// The memory that the system has for the program now, as Linux tells it.
#pragma once

#include "kernel_text.hpp"

// In bytes: the least of the memory available to new work in
// /proc/meminfo and, for the program's memory cgroup and each cgroup
// above it that has a limit, what it leaves of that limit (cgroup_room:
// cgroup v2 under /sys/fs/cgroup, v1 under /sys/fs/cgroup/memory). Not
// found where none of them can be read; found and 0 where nothing is
// left.
number_field available_memory();
