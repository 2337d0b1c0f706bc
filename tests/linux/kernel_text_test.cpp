// The kernel's small files read a piece at a time: fields found whatever
// comes before them and however read() cuts the text, and the memory a
// cgroup leaves from what its files say.
#include "kernel_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text in pieces of the size given (0: whole), as read() may give it.
std::vector<std::string_view> pieces(std::string_view text, std::size_t size)
{
    // The views point into the caller's text, so that text must outlive them. An empty text gives
    // no piece at all, and a scan over it then sees only its closing call.
    std::vector<std::string_view> cut;
    // Size 0 steps over the whole text at once, which also keeps the loop from standing still on a
    // step of 0. The last piece may be shorter, since substr stops at the end: 10 characters in
    // sevens give 7 and 3.
    for (std::size_t at = 0; at < text.size(); at += size == 0 ? text.size() : size)
        cut.push_back(text.substr(at, size == 0 ? text.size() : size));
    return cut;
}

// Runs one scan over the cut text and returns the fields in the order of the names, so that result
// i belongs to name i.
std::vector<number_field> fields_of(std::string_view text, const std::vector<std::string_view>& names, std::size_t size)
{
    // The vector gets its full size here because the scan below keeps a raw pointer to its
    // elements. Growing it later could move them and leave that pointer dangling.
    std::vector<number_field> fields(names.size(), number_field{false, 0});
    field_scan scan = {names.data(), fields.data(), names.size(), {}, 0};
    for (std::string_view piece : pieces(text, size))
        scan_fields(scan, piece);
    // Must come after the last piece and before the fields are read: a last line such as "b 2",
    // with no line feed, is complete only once the scan is told that the text has ended.
    end_fields(scan);
    return fields;
}

// A status file as Linux 6 writes it, with the groups given.
std::string status_text(int groups)
{
    // The Groups line is what makes a status file long. Each group takes seven characters, six
    // digits and a space, so 65,536 of them put 458,752 bytes between Tgid and VmSize, far more
    // than one piece of 4096.
    std::string text = "Name:\tmover\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t4242\nNgid:\t0\nPid:\t4242\n"
                       "PPid:\t1\nTracerPid:\t0\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nFDSize:\t64\nGroups:\t";
    for (int group = 0; group < groups; ++group)
        text += std::to_string(100000 + group) + " ";
    // VmPeak stands just before VmSize with a nearby but different number, so a result of 12340
    // shows that the right line was read. Spaces as well as a tab come before these numbers.
    text += "\nNStgid:\t4242\nNSpid:\t4242\nNSpgid:\t4242\nNSsid:\t1\nKthread:\t0\nVmPeak:\t   12345 kB\n"
            "VmSize:\t   12340 kB\nVmLck:\t       0 kB\nVmRSS:\t    1000 kB\nThreads:\t1\n";
    return text;
}

const char meminfo[] = "MemTotal:       24678060 kB\nMemFree:        23444620 kB\nMemAvailable:   24224076 kB\n"
                       "Buffers:           52316 kB\nCached:           991620 kB\n";

// A cgroup v1 memory.stat: the hierarchy's totals after the group's own.
const char v1_stat[] = "cache 15515648\nrss 1200128\nshmem 13783040\nmapped_file 11026432\ninactive_file 843776\n"
                       "active_file 888832\ntotal_cache 969502720\ntotal_shmem 13783040\n"
                       "total_inactive_file 459739136\ntotal_active_file 496001024\n";
// A cgroup v2 memory.stat.
const char v2_stat[] = "anon 1052672\nfile 314572800\nkernel 1363968\nshmem 304087040\nfile_mapped 0\n"
                       "inactive_anon 305139712\nactive_anon 0\ninactive_file 7340032\nactive_file 3145728\n";

}

TEST(Fields, AreFoundWhateverComesBeforeAndHoweverTheTextIsCut)
{
    const struct {
        const char* what;
        std::string text;
        // Each name carries its own ending, a colon or a space, so VmSizeX is no match for
        // "VmSize:". The ending does not help at the front: "active_file " is also the tail of
        // "inactive_file ", which is why a name counts only at the start of a line.
        std::vector<std::string_view> names;
        // In the order of the names. A field that says 0 is {true, 0}, while one that is absent or
        // has no number is {false, 0}.
        std::vector<number_field> expected;
    } cases[] = {
        {"a status without groups", status_text(0), {"Tgid:", "VmSize:"}, {{true, 4242}, {true, 12340}}},
        {"a status of 300 groups", status_text(300), {"Tgid:", "VmSize:"}, {{true, 4242}, {true, 12340}}},
        {"a status of 65,536 groups", status_text(65536), {"VmSize:"}, {{true, 12340}}},
        {"meminfo", meminfo, {"MemAvailable:", "MemTotal:"}, {{true, 24224076}, {true, 24678060}}},
        {"MemAvailable 0", "MemTotal: 100 kB\nMemAvailable:       0 kB\n", {"MemAvailable:"}, {{true, 0}}},
        {"no MemAvailable (before Linux 3.14)", "MemTotal: 100 kB\nMemFree: 50 kB\n", {"MemAvailable:"}, {{false, 0}}},
        {"v1 totals, not the group's own", v1_stat, {"total_inactive_file ", "total_active_file "},
         {{true, 459739136}, {true, 496001024}}},
        {"v2, a name only at a line's start", v2_stat, {"inactive_file ", "active_file "}, {{true, 7340032}, {true, 3145728}}},
        {"the last line without a line feed", "a 1\nb 2", {"b "}, {{true, 2}}},
        {"a field with no number", "memory.max max\nVmSize:\tmax\n", {"VmSize:"}, {{false, 0}}},
        {"the first of two", "VmSize: 1\nVmSize: 2\n", {"VmSize:"}, {{true, 1}}},
        {"a longer name is another", "VmSizeX: 1\nVmSize: 2\n", {"VmSize:"}, {{true, 2}}},
        {"a name alone", "VmSize:\n", {"VmSize:"}, {{false, 0}}},
        {"a line longer than a field's start", std::string(1000, 'x') + " 5\nVmSize: 3\n", {"VmSize:"}, {{true, 3}}},
    };
    // Size 1 cuts inside every name and number, 7 cuts at places that shift from line to line, and
    // 4096 leaves the short texts whole but splits the long status files.
    for (const auto& c : cases)
        for (std::size_t size : {0, 1, 7, 4096}) {
            std::vector<number_field> got = fields_of(c.text, c.names, size);
            for (std::size_t i = 0; i < c.names.size(); ++i) {
                EXPECT_EQ(got[i].found, c.expected[i].found) << c.what << ", " << c.names[i] << ", pieces of " << size;
                // The value is compared even where nothing is found, so a field not found must
                // still hold 0.
                EXPECT_EQ(got[i].value, c.expected[i].value) << c.what << ", " << c.names[i] << ", pieces of " << size;
            }
        }
}

// The name in parentheses may itself hold parentheses, spaces and line feeds. In "(a) b) (R 1 2)"
// a scan that settled on the first closing parenthesis would take b for the state, so whatever was
// gathered after an earlier one must not remain.
TEST(Stat, FieldsAreThoseAfterTheLastParenthesis)
{
    // A stat of Linux 6, fields 1 to 52.
    const std::string fields = " R 3802 3802 1579 0 -1 4194304 102 0 0 0 0 0 0 0 20 0 1 0 71527 3133440 413 "
                               "18446744073709551615 94795116101632 94795116121513 140734280348848 0 0 0 0 0 0 0 0 0 "
                               "17 10 0 0 0 0 0 94795116137520 94795116139136 94796175384576 140734280349865 "
                               "140734280349885 140734280349885 140734280351723 0\n";
    const struct {
        const char* what;
        std::string text;
        char state;
        // The number of the last field seen, counting the process id as 1, the name as 2 and the
        // state as 3. The zombie's line has 21 numbers after its state, hence 24.
        int last;
    } cases[] = {
        {"a plain name", "3804 (cat)" + fields, 'R', 52},
        {"a name of parentheses and spaces", "3804 (a) b) (R 1 2)" + fields, 'R', 52},
        {"a name with a line feed", "3804 (x\ny)" + fields, 'R', 52},
        {"a zombie of an old kernel", "12 (z) Z 1 12 12 0 -1 4 0 0 0 0 0 0 0 0 20 0 1 0 5 0 0\n", 'Z', 24},
        {"no parenthesis", "3804 cat R 1 2\n", '\0', 0},
    };
    for (const auto& c : cases)
        for (std::size_t size : {0, 1, 5}) {
            // Starts zeroed, and the text without a parenthesis must leave the state and the last
            // field that way.
            stat_scan scan = {};
            for (std::string_view piece : pieces(c.text, size))
                scan_stat(scan, piece);
            EXPECT_EQ(scan.state, c.state) << c.what << ", pieces of " << size;
            EXPECT_EQ(scan.last, c.last) << c.what << ", pieces of " << size;
            // The numbers below belong to the full line of 52 fields, so the shorter texts skip
            // them. The array is indexed by field number, not from 0: numbers[4] is field 4.
            if (c.last == 52) {
                EXPECT_EQ(scan.numbers[3], 0u) << c.what;  // the state, no number
                EXPECT_EQ(scan.numbers[4], 3802u) << c.what;  // the parent
                EXPECT_EQ(scan.numbers[8], 0u) << c.what;  // -1: no number
                EXPECT_EQ(scan.numbers[9], 4194304u) << c.what;  // flags
                EXPECT_EQ(scan.numbers[26], 94795116101632u) << c.what;  // start of code
                EXPECT_EQ(scan.numbers[27], 94795116121513u) << c.what;  // end of code
                EXPECT_EQ(scan.numbers[51], 140734280351723u) << c.what;  // end of environment
            }
        }
}

// Each line reads hierarchy number, controllers, path. The v2 line has number 0 and no
// controllers, and v1 memory must match a whole entry of the comma-separated list. Only the first
// two colons separate, so "/a:b" stays one path.
TEST(Cgroups, ThePathsOfTheMemoryHierarchies)
{
    const struct {
        const char* what;
        const char* text;
        cgroup_paths expected;
    } cases[] = {
        {"v1 beside v2, as systemd mounts them",
         "9:name=systemd:/\n8:pids:/\n4:memory:/process_api/f9d4\n3:cpuset:/\n0::/\n",
         {true, "", true, "/process_api/f9d4"}},
        {"v2 alone", "0::/user.slice/user-1000.slice/session-2.scope\n",
         {true, "/user.slice/user-1000.slice/session-2.scope", false, ""}},
        {"memory among other controllers", "5:cpu,memory,pids:/box\n", {false, "", true, "/box"}},
        {"a controller named like memory is another", "5:memory_x:/a\n6:xmemory:/b\n", {false, "", false, ""}},
        {"a named hierarchy 0 is no v2", "0:name=x:/a\n", {false, "", false, ""}},
        {"no line feed at the end", "0::/a", {true, "/a", false, ""}},
        {"a line of no cgroup's before", "garbage\n0::/a\n", {true, "/a", false, ""}},
        {"a path that holds colons", "0::/a:b\n", {true, "/a:b", false, ""}},
        {"nothing", "", {false, "", false, ""}},
    };
    for (const auto& c : cases) {
        // Takes the whole text at once, unlike the scans above, so no cutting is tried here.
        cgroup_paths got = find_cgroup_paths(c.text);
        EXPECT_EQ(got.has_v2, c.expected.has_v2) << c.what;
        EXPECT_EQ(got.v2, c.expected.v2) << c.what;
        EXPECT_EQ(got.has_v1_memory, c.expected.has_v1_memory) << c.what;
        EXPECT_EQ(got.v1_memory, c.expected.v1_memory) << c.what;
    }
}

// What is left, and the bound on the map: "nothing left" is an answer of
// its own, apart from "not known".
TEST(Memory, WhatIsLeftAndTheBound)
{
    // The products below are computed in 64 bits because mib is; 400 * mib is 419430400.
    constexpr std::uint64_t mib = 1 << 20;
    const number_field unknown = {false, 0};
    const struct {
        const char* what;
        number_field limit, usage, reclaimable;
        // The limit less the use that cannot be given back: 400 - (350 - 100) = 150 MiB. The
        // subtractions are unsigned, so two cases guard against wrapping: a use past the limit
        // leaves a known 0, and more to give back than is used leaves the whole limit. An unknown
        // reclaimable counts as 0, but without a limit or a use the room is unknown.
        number_field room;
    } rooms[] = {
        {"file pages given back", {true, 400 * mib}, {true, 350 * mib}, {true, 100 * mib}, {true, 150 * mib}},
        {"tmpfs is used, not given back: 300 MiB of it in the use, 10 of files", {true, 400 * mib}, {true, 310 * mib},
         {true, 10 * mib}, {true, 100 * mib}},
        {"at the limit", {true, 400 * mib}, {true, 400 * mib}, {true, 0}, {true, 0}},
        {"past the limit", {true, 400 * mib}, {true, 401 * mib}, {true, 0}, {true, 0}},
        {"more to give back than is used", {true, 400 * mib}, {true, 10 * mib}, {true, 20 * mib}, {true, 400 * mib}},
        {"nothing said of what can be given back", {true, 400 * mib}, {true, 350 * mib}, unknown, {true, 50 * mib}},
        {"no limit (max)", unknown, {true, 350 * mib}, {true, 0}, unknown},
        {"no use said", {true, 400 * mib}, unknown, {true, 0}, unknown},
    };
    for (const auto& c : rooms) {
        number_field got = cgroup_room(c.limit, c.usage, c.reclaimable);
        EXPECT_EQ(got.found, c.room.found) << c.what;
        EXPECT_EQ(got.value, c.room.value) << c.what;
    }

    const struct {
        // An unknown side drops out instead of counting as 0, while a known 0 is the least there
        // is.
        number_field one, other, least;
    } leasts[] = {
        {unknown, unknown, unknown},
        {{true, 5}, unknown, {true, 5}},
        {unknown, {true, 0}, {true, 0}},
        {{true, 5}, {true, 3}, {true, 3}},
        {{true, 3}, {true, 5}, {true, 3}},
    };
    for (const auto& c : leasts) {
        number_field got = least_known(c.one, c.other);
        // These cases have no name, so their values label a failure; an unknown prints as 0, just
        // like a known zero.
        EXPECT_EQ(got.found, c.least.found) << c.one.value << " " << c.other.value;
        EXPECT_EQ(got.value, c.least.value) << c.one.value << " " << c.other.value;
    }

    const struct {
        // The bound is half of what is available, rounded down: 1 gives 0, still a known answer,
        // and 1000 MiB gives 500.
        number_field available, bound;
    } bounds[] = {
        {unknown, unknown},
        {{true, 0}, {true, 0}},
        {{true, 1}, {true, 0}},
        {{true, 1000 * mib}, {true, 500 * mib}},
    };
    for (const auto& c : bounds) {
        number_field got = memory_bound(c.available);
        EXPECT_EQ(got.found, c.bound.found) << c.available.value;
        EXPECT_EQ(got.value, c.bound.value) << c.available.value;
    }
}

// Spaces before the digits are skipped and the number ends at the first other character, so "  12
// kB" gives 12. A word such as max or a minus sign gives no number, which is how a cgroup without
// a limit comes out as unknown.
TEST(Numbers, AtTheStartOfAFile)
{
    const struct {
        const char* text;
        number_field expected;
    } cases[] = {
        {"419430400\n", {true, 419430400}},
        {"max\n", {false, 0}},
        {"  12 kB", {true, 12}},
        {"", {false, 0}},
        {"-1\n", {false, 0}},
    };
    for (const auto& c : cases) {
        number_field got = leading_number(c.text);
        EXPECT_EQ(got.found, c.expected.found) << c.text;
        EXPECT_EQ(got.value, c.expected.value) << c.text;
    }
}
