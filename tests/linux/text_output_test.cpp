// The Linux streams over descriptors of the test's own: pieces of any
// size arrive whole and in order, and nothing follows a failed write.
#include "platform.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

std::string drain(int descriptor)
{
    std::string text;
    char piece[4096];
    for (ssize_t got = 0; (got = read(descriptor, piece, sizeof piece)) > 0;)
        text.append(piece, static_cast<std::size_t>(got));
    return text;
}

TEST(TextOutput, PiecesOfAnySizeArriveWholeAndInOrder)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    char block[100];
    text_output stream = {fileno(file), 0, 0, sizeof block, block, false};
    std::string expected;
    for (std::size_t length : {0u, 1u, 99u, 100u, 101u, 250u, 7u}) {
        std::string name(length, static_cast<char>('a' + length % 26));
        name += "\xFF\xC3";  // bytes as they are, UTF-8 or not
        write_text(stream, "0000-1000  ");
        write_native(stream, name);
        write_text(stream, "\n");
        expected += "0000-1000  " + name + "\n";
    }
    flush_text(stream);
    EXPECT_EQ(stream.error, 0u);
    std::rewind(file);
    EXPECT_EQ(drain(fileno(file)), expected);
    std::fclose(file);
}

// A full pipe fails the write part way; once its reader has drained it,
// it would take writes again, so any the stream made would show as a
// hole in the text.
TEST(TextOutput, NothingFollowsAFailedWrite)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);  // a page, whatever the page size
    std::vector<char> block(1 << 16);
    text_output stream = {ends[1], 0, 0, block.size(), block.data(), false};
    std::string expected;
    for (int line = 0; line < 1000000 && stream.error == 0; ++line) {
        std::string text = "line " + std::to_string(line) + " of a map far larger than a pipe holds\n";
        write_text(stream, text);
        expected += text;
    }
    EXPECT_EQ(stream.error, static_cast<error_code>(EAGAIN));
    std::string got = drain(ends[0]);
    write_text(stream, "more\n");
    write_native(stream, "more\n");
    flush_text(stream);
    got += drain(ends[0]);
    close(ends[0]);
    close(ends[1]);
    EXPECT_LT(got.size(), expected.size());
    EXPECT_EQ(expected.compare(0, got.size(), got), 0) << "not an exact prefix";
}

}
