// The size of a program's image against what the kernel mapped of this
// very program: every page from its ELF header, where the linker starts
// it, to _end, past its uninitialised data, that /proc/self/maps shows.
#include "elf_image.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

extern "C" const char __ehdr_start[];
extern "C" const char _end[];

// Uninitialised data that takes whole pages past the file's, up to 64 KiB
// pages: the image is more than the file's bytes mapped.
char uninitialised[256 * 1024];

namespace {

const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));

std::string bytes_of(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(ElfImage, IsWhatTheKernelMappedOfTheProgram)
{
    const std::uint64_t start = reinterpret_cast<std::uintptr_t>(__ehdr_start) / page * page;
    const std::uint64_t end = (reinterpret_cast<std::uintptr_t>(_end) + page - 1) / page * page;
    std::uint64_t mapped = 0;
    std::istringstream maps(bytes_of("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        std::uint64_t from = 0, to = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64, &from, &to), 2) << line;
        if (std::max(from, start) < std::min(to, end))
            mapped += std::min(to, end) - std::max(from, start);
    }
    EXPECT_NE(mapped, 0u);
    EXPECT_EQ(image_size(bytes_of("/proc/self/exe"), page), mapped);
}

// The program's own bytes, of which the ELF header alone is given: its
// program headers, which follow it, are past the end.
TEST(ElfImage, NoHeaderPastTheEndOfTheBytesCounts)
{
    const std::string program = bytes_of("/proc/self/exe");
    EXPECT_EQ(image_size(std::string_view(program.data(), 64), page), 0u);
}

}
