/*
 * Checks how the text of /proc maps becomes mappings with attributes and names, and how a walk
 * turns those mappings into regions. Text goes in through add_maps_text, in one piece or many, and
 * finish_maps ends it; after that attributes_of, name_of and the walk read the finished
 * process_maps, and release_maps gives its memory back. Attributes are asked for only once the
 * text is complete, because a later line can change the type of an earlier mapping. Most tests
 * hold the map in parsed_maps, which makes these calls in order; the test of split text makes them
 * itself. Lines that are malformed or bring nothing new are expected to add no mapping and still
 * to return 0.
 */
#include "case_name.hpp"
#include "proc_maps.hpp"
#include "region.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The map of a whole text at once, its memory given back at the end.
struct parsed_maps {
    process_maps maps = {};
    explicit parsed_maps(std::string_view text)
    {
        // These are EXPECT and not ASSERT because a fatal assertion returns from its function,
        // which GoogleTest does not allow in a constructor. A failure here is recorded and the
        // test goes on with whatever was parsed.
        EXPECT_EQ(add_maps_text(maps, text), 0u);
        // A last line without a line end is still pending after add_maps_text, which cannot know
        // whether more of it will come. This call completes it, so it must follow the last piece
        // of text and precede any look at the mappings.
        EXPECT_EQ(finish_maps(maps), 0u);
    }
    // Runs as well when an ASSERT leaves the test early, so a failed test gives its memory back
    // too.
    ~parsed_maps() { release_maps(maps); }
    // The destructor calls release_maps, so one object owns the map. Without copies there is no
    // second destructor to release the same map again.
    parsed_maps(const parsed_maps&) = delete;
    parsed_maps& operator=(const parsed_maps&) = delete;
};

// One line of the text and what must come of it. The line is written without its line end, which
// the test adds. A protect of 0 goes with state_reserve, for a mapping without any access; a type
// of 0 stands for a mapping that is neither image, private nor mapped, as [vvar] and [vsyscall]
// are. The name is empty for anonymous memory and for names in brackets.
struct maps_case {
    std::string line;
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t state;
    std::uint32_t type;
    std::uint32_t protect;
    std::string name;
};

class MapsLine : public testing::TestWithParam<maps_case> {};

TEST_P(MapsLine, GivesTheRegionAndItsName)
{
    // A line of its own, once with its line end and once without.
    for (const std::string& text : {GetParam().line + "\n", GetParam().line}) {
        parsed_maps parsed(text);
        const process_maps& maps = parsed.maps;
        // Fatal, since the next line reads items[0], which is not there if the line was turned
        // down.
        ASSERT_EQ(maps.mappings.size, 1u) << text;
        const mapping& entry = maps.mappings.items[0];
        // The whole map is passed beside the entry because the type can depend on other mappings
        // of the same file: a part that is only readable is an image if another part is
        // executable.
        region_attributes attributes = attributes_of(maps, entry);
        EXPECT_EQ(entry.start, GetParam().start);
        EXPECT_EQ(entry.end, GetParam().end);
        EXPECT_EQ(attributes.state, GetParam().state) << text;
        EXPECT_EQ(attributes.type, GetParam().type) << text;
        EXPECT_EQ(attributes.protect, GetParam().protect) << text;
        EXPECT_EQ(name_of(maps, entry), GetParam().name) << text;
    }
}

// Type and protection depend on each other. The same rw-p gives private and page_readwrite with
// inode 0 and no file, but mapped and page_writecopy with inode 1234, since a write there goes to
// a private copy. An s in place of the p keeps page_readwrite. [vdso] counts as an image though it
// has no inode, so its rw-p becomes page_writecopy. Write access alone is shown as page_readwrite.
// Names are kept byte for byte: a blank at the end, the four characters \012 and bytes that are
// not UTF-8 all stay.
INSTANTIATE_TEST_SUITE_P(Table, MapsLine, testing::ValuesIn(std::vector<maps_case>{
    {"55d1c4a00000-55d1c4a21000 rw-p 00000000 00:00 0                          [heap]",
     0x55d1c4a00000, 0x55d1c4a21000, memory::state_commit, memory::type_private, memory::page_readwrite, ""},
    {"7ffc1000-7ffc2000 rw-p 00000000 00:00 0                          [stack]",
     0x7ffc1000, 0x7ffc2000, memory::state_commit, memory::type_private, memory::page_readwrite, ""},
    {"7f0000000000-7f0000001000 r--p 00000000 00:00 0 ", 0x7f0000000000, 0x7f0000001000, memory::state_commit,
     memory::type_private, memory::page_readonly, ""},
    {"7f0000000000-7f0000001000 rw-p 00000000 00:00 0                          [anon:x]",
     0x7f0000000000, 0x7f0000001000, memory::state_commit, memory::type_private, memory::page_readwrite, ""},
    {"7f0000000000-7f0000004000 ---p 00000000 00:00 0", 0x7f0000000000, 0x7f0000004000, memory::state_reserve,
     memory::type_private, 0, ""},
    {"7f0000000000-7f0000001000 -w-p 00000000 00:00 0", 0x7f0000000000, 0x7f0000001000, memory::state_commit,
     memory::type_private, memory::page_readwrite, ""},
    {"7f0000000000-7f0000001000 --xp 00000000 00:00 0", 0x7f0000000000, 0x7f0000001000, memory::state_commit,
     memory::type_private, memory::page_execute, ""},
    {"7f0000000000-7f0000001000 rwxp 00000000 00:00 0", 0x7f0000000000, 0x7f0000001000, memory::state_commit,
     memory::type_private, memory::page_execute_readwrite, ""},
    // A private file mapping with no executable part is a mapped view,
    // copy-on-write where it is writable.
    {"7f1000000000-7f1000002000 rw-p 00001000 fe:00 1234   /tmp/a file with spaces ",
     0x7f1000000000, 0x7f1000002000, memory::state_commit, memory::type_mapped, memory::page_writecopy, "/tmp/a file with spaces "},
    {"7f1000000000-7f1000002000 r--p 00000000 fe:00 1234   /tmp/gone (deleted)", 0x7f1000000000,
     0x7f1000002000, memory::state_commit, memory::type_mapped, memory::page_readonly, "/tmp/gone (deleted)"},
    {"7f1000000000-7f1000002000 r--p 00000000 fe:00 1234   /tmp/new\\012line", 0x7f1000000000,
     0x7f1000002000, memory::state_commit, memory::type_mapped, memory::page_readonly, "/tmp/new\\012line"},
    {"7f1000000000-7f1000002000 r--p 00000000 fe:00 1234   /tmp/caf\xE9\xFF\xC3", 0x7f1000000000,
     0x7f1000002000, memory::state_commit, memory::type_mapped, memory::page_readonly, "/tmp/caf\xE9\xFF\xC3"},
    {"7f1000000000-7f1000002000 ---p 00000000 fe:00 1234   /tmp/lib.so", 0x7f1000000000,
     0x7f1000002000, memory::state_reserve, memory::type_mapped, 0, "/tmp/lib.so"},
    // Shared mappings are mapped views whatever they show, never copy-on-write.
    {"7f2000000000-7f2000010000 rw-s 00000000 00:05 77   /dev/zero (deleted)", 0x7f2000000000,
     0x7f2000010000, memory::state_commit, memory::type_mapped, memory::page_readwrite, "/dev/zero (deleted)"},
    {"7f2000000000-7f2000010000 rw-s 00000000 00:01 77   /memfd:pool (deleted)", 0x7f2000000000,
     0x7f2000010000, memory::state_commit, memory::type_mapped, memory::page_readwrite, "/memfd:pool (deleted)"},
    {"7f2000000000-7f2000010000 r-xs 00000000 00:1a 9   /dev/shm/ring", 0x7f2000000000, 0x7f2000010000,
     memory::state_commit, memory::type_mapped, memory::page_execute_read, "/dev/shm/ring"},
    // Files that have no path keep the name the kernel gives them.
    {"7f2000000000-7f2000001000 rw-s 00000000 00:0f 3021   anon_inode:[io_uring]", 0x7f2000000000,
     0x7f2000001000, memory::state_commit, memory::type_mapped, memory::page_readwrite, "anon_inode:[io_uring]"},
    {"7f2000000000-7f2000001000 r--s 00000000 00:08 163865   socket:[163865]", 0x7f2000000000,
     0x7f2000001000, memory::state_commit, memory::type_mapped, memory::page_readonly, "socket:[163865]"},
    {"7f2000000000-7f2000010000 rw-s 00000000 00:01 77   [anon_shmem:x]", 0x7f2000000000,
     0x7f2000010000, memory::state_commit, memory::type_mapped, memory::page_readwrite, ""},
    // Pseudo-names are no files.
    {"7ffd1000-7ffd3000 r-xp 00000000 00:00 0                          [vdso]", 0x7ffd1000, 0x7ffd3000,
     memory::state_commit, memory::type_image, memory::page_execute_read, ""},
    {"7ffd1000-7ffd3000 rw-p 00000000 00:00 0                          [vdso]", 0x7ffd1000, 0x7ffd3000,
     memory::state_commit, memory::type_image, memory::page_writecopy, ""},
    {"7ffd4000-7ffd8000 r--p 00000000 00:00 0                          [vvar]", 0x7ffd4000, 0x7ffd8000,
     memory::state_commit, 0, memory::page_readonly, ""},
    {"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]",
     0xffffffffff600000, 0xffffffffff601000, memory::state_commit, 0, memory::page_execute, ""},
    // Eight-digit addresses, wide device numbers, long inodes.
    {"00400000-00452000 r--p 00000000 103:02 18446744073709551615  /usr/bin/x", 0x400000, 0x452000,
     memory::state_commit, memory::type_mapped, memory::page_readonly, "/usr/bin/x"},
    {"00400000-00452000 r--p 00000000 fffff:ff 1  /usr/bin/x", 0x400000, 0x452000, memory::state_commit,
     memory::type_mapped, memory::page_readonly, "/usr/bin/x"},
}));

// A file is told by device and inode as well as by path. The fourth line has the path of the first
// three but inode 11, and no executable mapping of its own, so it stays a mapped view.
TEST(Maps, FilesWithAnExecutableMappingAreImages)
{
    parsed_maps parsed(
        "5600000000-5600001000 r--p 00000000 fe:00 10  /usr/bin/tool\n"
        "5600001000-5600002000 r-xp 00001000 fe:00 10  /usr/bin/tool\n"
        "5600002000-5600003000 rw-p 00002000 fe:00 10  /usr/bin/tool\n"
        "5600003000-5600004000 rw-p 00000000 fe:00 11  /usr/bin/tool\n"
        "5600004000-5600005000 rwxp 00000000 fe:01 10  /jit\n"
        "5600005000-5600006000 r--p 00000000 fe:01 10  /jit");
    const process_maps& maps = parsed.maps;
    ASSERT_EQ(maps.mappings.size, 6u);
    // Type and protection for each line, in the order of the text. The first line is an image
    // because of the second, which comes after it, and the last because of the rwxp line before
    // it. That rwxp line is private to a file, hence page_execute_writecopy and not
    // page_execute_readwrite.
    const std::uint32_t expected[][2] = {{memory::type_image, memory::page_readonly}, {memory::type_image, memory::page_execute_read},
                                 {memory::type_image, memory::page_writecopy}, {memory::type_mapped, memory::page_writecopy},
                                 {memory::type_image, memory::page_execute_writecopy}, {memory::type_image, memory::page_readonly}};
    for (std::size_t i = 0; i < maps.mappings.size; ++i) {
        region_attributes attributes = attributes_of(maps, maps.mappings.items[i]);
        EXPECT_EQ(attributes.type, expected[i][0]) << i;
        EXPECT_EQ(attributes.protect, expected[i][1]) << i;
    }
    // The file with inode 11 is kept apart from the one with inode 10, yet must still give the
    // path they have in common.
    EXPECT_EQ(name_of(maps, maps.mappings.items[3]), "/usr/bin/tool");
}

TEST(Maps, LinesMaySpanPiecesOfText)
{
    std::string text =
        "1000-2000 r--p 00000000 fe:00 10  /a\n"
        "2000-3000 rw-p 00000000 00:00 0 \n"
        "3000-4000 r--p 00000000 fe:00 12  /b b\n";
    // Pieces of one character cut the text at every place, inside addresses, names and line ends;
    // longer ones move the cuts about. The text has 109 characters, so pieces of 7 take 16 calls,
    // the last with the 4 that remain, as substr stops at the end.
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        process_maps maps = {};
        for (std::size_t at = 0; at < text.size(); at += piece)
            ASSERT_EQ(add_maps_text(maps, std::string_view(text).substr(at, piece)), 0u);
        ASSERT_EQ(finish_maps(maps), 0u);
        ASSERT_EQ(maps.mappings.size, 3u) << piece;
        EXPECT_EQ(maps.mappings.items[1].start, 0x2000u);
        EXPECT_EQ(name_of(maps, maps.mappings.items[0]), "/a");
        EXPECT_EQ(name_of(maps, maps.mappings.items[2]), "/b b");
        // Every round parses into a new map, so this one is released before the next piece length
        // is tried.
        release_maps(maps);
    }
}

// A mapping that grew between two reads of the text comes again, from
// below the end of the line before it: only its new part is kept, and a
// line wholly inside the one before adds nothing.
TEST(Maps, LinesThatComeAgainKeepOnlyTheirNewPart)
{
    // Traced: 1000-3000 is kept whole. 1000-5000 starts below 3000, so 3000-5000 is left of it,
    // with its own rw-p. 2000-4000 ends below 5000 and is dropped. 5000-6000 starts just where the
    // last one ended and is kept whole. 0000-1000 lies below everything so far and is dropped,
    // which leaves three.
    parsed_maps parsed(
        "1000-3000 r--p 00000000 00:00 0\n"
        "1000-5000 rw-p 00000000 00:00 0\n"
        "2000-4000 r--p 00000000 00:00 0\n"
        "5000-6000 r--p 00000000 00:00 0\n"
        "0000-1000 r--p 00000000 00:00 0\n");
    const process_maps& maps = parsed.maps;
    ASSERT_EQ(maps.mappings.size, 3u);
    EXPECT_EQ(maps.mappings.items[0].start, 0x1000u);
    EXPECT_EQ(maps.mappings.items[0].end, 0x3000u);
    EXPECT_EQ(maps.mappings.items[1].start, 0x3000u);
    EXPECT_EQ(maps.mappings.items[1].end, 0x5000u);
    EXPECT_EQ(attributes_of(maps, maps.mappings.items[1]).protect, memory::page_readwrite);
    EXPECT_EQ(maps.mappings.items[2].start, 0x5000u);
}

// Addresses are read eight digits at a time where there are eight: any
// case of letters, any number of digits, and no digit that is not one.
TEST(Maps, AddressesOfEveryShape)
{
    // The digit counts lie on both sides of eight: 7 and 8, 8 and 9, 12, and the full 16 of a
    // 64-bit address. The last line also has an offset of a single digit.
    const std::pair<const char*, std::uint64_t> valid[] = {
        {"7F0000ABCDEF-7F0000ABD000 r--p 00000000 00:00 0", 0x7F0000ABCDEF},
        {"7f0000abcdef-7f0000abd000 r--p 00000000 00:00 0", 0x7F0000ABCDEF},
        {"ffffffff-100000000 r--p 00000000 00:00 0", 0xFFFFFFFF},
        {"1234567-12345678 r--p 00000000 00:00 0", 0x1234567},
        {"aBcDeF0123456789-fffffffffffffff0 r--p 0 00:00 0", 0xABCDEF0123456789},
    };
    for (const auto& [line, start] : valid) {
        parsed_maps parsed(line);
        const process_maps& maps = parsed.maps;
        ASSERT_EQ(maps.mappings.size, 1u) << line;
        EXPECT_EQ(maps.mappings.items[0].start, start) << line;
    }
    // The wrong characters are neighbours of the digits in ASCII, where a range check that is off
    // by one would let them in: the colon follows 9, @ and the backquote stand before A and a, and
    // G and g follow F and f. The last line has its fault in the offset, which also costs the
    // whole line. The parse still returns 0, as parsed_maps checks.
    for (const char* line : {"0040g000-00452000 r--p 00000000 00:00 0", "00400:00-00452000 r--p 00000000 00:00 0",
                             "00400`00-00452000 r--p 00000000 00:00 0", "0040@000-00452000 r--p 00000000 00:00 0",
                             "00400000-0045200G r--p 00000000 00:00 0", "00400000-00452000 r--p 0000000x 00:00 0"})
        EXPECT_TRUE(parsed_maps(line).maps.mappings.size == 0) << line;
}

TEST(Maps, EmptyTextHasNoMappings)
{
    EXPECT_TRUE(parsed_maps("").maps.mappings.size == 0);
    // A line end by itself is an empty line, which is neither a mapping nor an error.
    EXPECT_TRUE(parsed_maps("\n").maps.mappings.size == 0);
}

// Mappings of a few files that alternate, as a process with many small
// views of them has: each file is kept once, and every mapping names its
// own file exactly.
TEST(Maps, FilesThatAlternateAreKeptOnceWithTheirOwnNames)
{
    // The first two names run to 5003 characters, so that long paths are stored and compared
    // whole. The third shares its device and inode with the first and differs from it by path
    // alone.
    const std::string names[] = {"/a/" + std::string(5000, 'x'), "/b/" + std::string(5000, 'y'), "/a/same inode"};
    std::string text;
    for (int i = 0; i < 300; ++i) {
        // Holds only the part before the name, at most 37 characters here; the long name is
        // appended to the string afterwards.
        char line[64];
        // The inodes run 1, 2, 1 and repeat, so names 0 and 2 both have inode 1. Mapping 3, for
        // instance, is 13000-14000 with inode 1 and the name of x's.
        std::snprintf(line, sizeof line, "%x-%x r--p 00000000 fe:00 %d  ", 0x10000 + i * 0x1000, 0x11000 + i * 0x1000,
                      i % 3 == 2 ? 1 : i % 3 + 1);
        text += line + names[i % 3] + "\n";
    }
    parsed_maps parsed(text);
    const process_maps& maps = parsed.maps;
    ASSERT_EQ(maps.mappings.size, 300u);
    // Three files for 300 mappings: a file seen again is found although others came between, and
    // two paths with one inode are not merged.
    EXPECT_EQ(maps.files.files.size, 3u);
    for (std::size_t i = 0; i < maps.mappings.size; ++i)
        ASSERT_EQ(name_of(maps, maps.mappings.items[i]), names[i % 3]) << i;
}

// The walk over a map: each mapping and each gap a region, in address
// order, from the lower bound to the end of user space; regions without
// access have no line, and nothing past the end is one.
struct walk_case {
    const char* what;
    std::string text;
    // The walk starts at lower and upper is the last address that belongs to it, so an upper of
    // 0x2ffff lets the last region end at 30000.
    std::uint64_t lower;
    std::uint64_t upper;
    std::string regions;  // "base-end state" for each, one after another
    bool from_lowest_mapping = false;  // the walk as the tool starts it, else from lower exactly
};

class MapWalk : public testing::TestWithParam<walk_case> {};

TEST_P(MapWalk, GivesEveryRegionOnce)
{
    parsed_maps parsed(GetParam().text);
    const process_maps& maps = parsed.maps;
    // walk_from starts at the lowest mapping if that lies below lower, else at lower: with a
    // mapping at 1000 and a lower of 0x10000 it starts at 1000. The plain map_walk starts at lower
    // even in the middle of a mapping, so a lower of 0x11000 gives 11000-12000 from the mapping
    // 10000-12000.
    map_walk at = GetParam().from_lowest_mapping ? walk_from(maps, GetParam().lower, GetParam().upper)
                                                 : map_walk{0, GetParam().lower, GetParam().upper};
    std::string regions;
    region found = {};
    // Must come back empty for a gap, even right after a mapping with a name; a name left over
    // would show as a colon behind the F.
    std::string_view name;
    // Each call moves the walk on and returns false at its end. The limit of 100 steps, far above
    // the regions of any case, turns a walk that never ends into a failed comparison and not a
    // hung test.
    for (int steps = 0; next_map_region(maps, at, found, name) && steps < 100; ++steps) {
        char text[80];
        // The name is a string_view and need not end in a null character, so its length is passed
        // with it. Any state other than free is written as C.
        std::snprintf(text, sizeof text, "%llx-%llx %c%s%.*s ", static_cast<unsigned long long>(found.base),
                      static_cast<unsigned long long>(found.base + found.size),
                      found.state == memory::state_free ? 'F' : 'C', name.empty() ? "" : ":",
                      static_cast<int>(name.size()), name.data());
        regions += text;
    }
    EXPECT_EQ(regions, GetParam().regions);
}

// The middle mapping has no access, so it appears in no expected walk. It is not free either: the
// gap after it begins at 13000, not at 12000.
const std::string three_mappings =
    "10000-12000 r--p 00000000 fe:00 10  /a\n"
    "12000-13000 ---p 00000000 00:00 0\n"
    "20000-21000 rw-p 00000000 00:00 0  [heap]\n";

// An upper of 0x20fff is the last byte of the last mapping, so no gap follows it. Equal bounds
// give nothing, even at 0x20000, where a mapping starts. In the last case the first line starts
// above its own end and adds no mapping; the walk ends at fffffffffffff000, one past its upper
// bound, close to the top of 64 bits but without wrapping to 0.
INSTANTIATE_TEST_SUITE_P(Table, MapWalk, testing::ValuesIn(std::vector<walk_case>{
    {"gaps and mappings", three_mappings, 0x1000, 0x2ffff,
     "1000-10000 F 10000-12000 C:/a 13000-20000 F 20000-21000 C 21000-30000 F "},
    {"the lower bound inside a mapping", three_mappings, 0x11000, 0x20fff, "11000-12000 C:/a 13000-20000 F 20000-21000 C "},
    {"the last mapping at the end", three_mappings, 0x1000, 0x20fff,
     "1000-10000 F 10000-12000 C:/a 13000-20000 F 20000-21000 C "},
    {"nothing past the end", three_mappings + "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0  [vsyscall]\n",
     0x20000, 0x3ffff, "20000-21000 C 21000-40000 F "},
    {"no room between the bounds", three_mappings, 0x20000, 0x20000, ""},
    {"a mapping below the lower bound", "1000-3000 r--p 00000000 00:00 0\n" + three_mappings, 0x10000, 0x1ffff,
     "1000-3000 C 3000-10000 F 10000-12000 C:/a 13000-20000 F ", true},
    {"a mapping at 0", "0-2000 r--p 00000000 00:00 0\n", 0x1000, 0x3fff, "0-2000 C 2000-4000 F ", true},
    {"mappings above the lower bound", three_mappings, 0x1000, 0x20fff,
     "1000-10000 F 10000-12000 C:/a 13000-20000 F 20000-21000 C ", true},
    {"an empty map", "", 0x1000, 0xffff, "1000-10000 F "},
    {"user space up to the last page but one", "fffffffffffff000-ffffffffffffe000 r--p 0 00:00 0\n"
     "ffffffffffffd000-ffffffffffffe000 r--p 00000000 00:00 0\n", 0xffffffffffffc000, 0xffffffffffffefff,
     "ffffffffffffc000-ffffffffffffd000 F ffffffffffffd000-ffffffffffffe000 C ffffffffffffe000-fffffffffffff000 F "},
}), case_name());

}
