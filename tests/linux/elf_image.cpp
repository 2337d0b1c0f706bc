/*
 * Walks the program headers of a 64-bit ELF file, in the file's own byte order, adding up
 * page-rounded memory sizes.
 */
#include "elf_image.hpp"

#include <cstddef>

std::uint64_t image_size(std::string_view file, std::uint64_t page)
{
    if (file.size() < 64 || file.substr(0, 4) != "\x7F" "ELF" || file[4] != 2)
        return 0;
    const bool big_endian = file[5] == 2;
    auto number = [&](std::size_t at, int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            // Takes the most significant byte first; nothing here checks bounds, so callers must.
            auto byte = static_cast<unsigned char>(file[at + static_cast<std::size_t>(big_endian ? i : bytes - 1 - i)]);
            value = value << 8 | byte;
        }
        return value;
    };
    const std::uint64_t headers = number(0x20, 8), header_size = number(0x36, 2), count = number(0x38, 2);
    std::uint64_t size = 0;
    // Stops at the first header that would run past the bytes.
    for (std::uint64_t i = 0; i < count && headers + (i + 1) * header_size <= file.size(); ++i) {
        const std::size_t at = static_cast<std::size_t>(headers + i * header_size);
        // The start's offset within its page counts too: with 4096-byte pages, 0x20 bytes at
        // 0x1FF0 add 8192.
        if (number(at, 4) == 1)  // PT_LOAD
            size += (number(at + 0x28, 8) + (number(at + 0x10, 8) % page) + page - 1) / page * page;
    }
    return size;
}
