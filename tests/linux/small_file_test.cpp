// The kernel's files read whole, however long, short of their bound, and
// scanned a piece at a time across the pieces' ends.
#include "small_file.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string scratch_file(const std::string& name, const std::string& text)
{
    const char* folder = std::getenv("TMPDIR");
    // A name stands for one path, so a second call with it overwrites the first file.
    std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/vaswalk-small-file-" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before anyone reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(SmallFile, IsReadWholeShortOfAMebibyte)
{
    // The sizes lie on either side of 4096 and of the bound: 1048575 bytes are read, 1048576 are
    // refused with E2BIG.
    const struct {
        std::size_t size;
        error_code failure;
    } cases[] = {{0, 0}, {1, 0}, {4095, 0}, {4096, 0}, {4097, 0}, {100000, 0}, {(1 << 20) - 1, 0},
                 {1 << 20, E2BIG}, {3 << 20, E2BIG}};
    for (const auto& c : cases) {
        std::string text(c.size, 'x');
        // Letters at uneven distances make a shifted or repeated piece show: offset 4093 gets 'l',
        // 8186 gets 'w', and each mark sits 3 bytes earlier in its 4096 bytes than the one before.
        for (std::size_t at = 0; at < text.size(); at += 4093)
            text[at] = static_cast<char>('a' + at % 26);
        std::string path = scratch_file("whole", text);
        outcome<whole_text> read = read_whole(AT_FDCWD, path.c_str());
        std::remove(path.c_str());
        EXPECT_EQ(read.failure, c.failure) << c.size;
        if (read.failure != 0)
            continue;
        EXPECT_EQ(read.value.size, c.size);
        EXPECT_TRUE(std::string(read.value.text, read.value.size) == text) << c.size;
        // The zero byte lies past the counted size, so the block holds size + 1 bytes. The caller
        // owns it and gives it back with free.
        EXPECT_EQ(read.value.text[read.value.size], '\0');
        std::free(read.value.text);
    }
    EXPECT_EQ(read_whole(AT_FDCWD, "/nonexistent/vaswalk").failure, static_cast<error_code>(ENOENT));
}

// A field after lines longer than a piece of the read, on its edge.
TEST(SmallFile, FieldsAreFoundAcrossThePiecesOfTheRead)
{
    // The field's line ended, and the file's last line without its end.
    for (std::string_view end : {"\n", ""}) {
        for (std::size_t before : {4090u, 4095u, 4096u, 10000u}) {
            std::string path
                = scratch_file("fields", "Groups:\t" + std::string(before, '1') + "\nVmSize:\t 42 kB" + std::string(end));
            constexpr std::string_view name = "VmSize:";
            // Made anew as not found in each round, so a result of the round before cannot pass
            // for this one. The scan holds the addresses of name and field, which must outlive it.
            number_field field = {false, 0};
            field_scan scan = {&name, &field, 1, {}, 0};
            EXPECT_EQ(scan_file(AT_FDCWD, path.c_str(), scan), 0u);
            std::remove(path.c_str());
            EXPECT_TRUE(field.found) << before << " " << end.size();
            EXPECT_EQ(field.value, 42u) << before << " " << end.size();
        }
    }
    number_field field = {false, 0};
    constexpr std::string_view name = "VmSize:";
    field_scan scan = {&name, &field, 1, {}, 0};
    EXPECT_EQ(scan_file(AT_FDCWD, "/nonexistent/vaswalk", scan), static_cast<error_code>(ENOENT));
}

}
