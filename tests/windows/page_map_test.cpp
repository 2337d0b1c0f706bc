// The tool end to end under Windows: a target of the tests' own with a
// known layout, the whole map of a real process, the error runs.
#include "map_check.hpp"
#include "run_program.hpp"
#include "wide_text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs the tool as a separate process and checks its status, its map and its error output byte by
// byte or by pattern. What depends on the machine is asked for at run time: a helper target prints
// its own addresses and file name, and the system supplies the error codes and texts. A target has
// to live until the tool's run is over, so each test stops it only after that.
const std::string program = tool_program();
const std::string layout_target = test_program("layout_target");

// Every line feed of the text as the console tool writes it: after a
// carriage return.
std::string with_crlf(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed that already follows a carriage return is left alone: "a\nb\r\n" becomes
        // "a\r\nb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

std::string system_text(DWORD code)
{
    wchar_t* text = nullptr;
    // With the allocate flag the system stores the address of its own buffer in text, hence the
    // cast; LocalFree must release it once the bytes are copied. Inserts are ignored because there
    // are no arguments to fill them.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                                      | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code without a system text gives an empty string, and no buffer to free.
    if (length == 0)
        return {};
    std::string bytes = narrow(std::wstring(text, length));
    LocalFree(text);
    return bytes;
}

TEST(PageMap, ListsTheKnownRegionsOfATarget)
{
    layout target = start_layout({layout_target});
    run_result run = run_program({program, target.facts.at("id")});
    // Stopped before the checks, since a failed ASSERT leaves the test at once and would skip
    // this.
    stop_program(target.process);

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = lines_of(run.out, "\r\n");

    std::uint64_t base = target.address("reservation");
    const std::string name = target.facts.at("name");
    // Neighbouring pages of different protection get a line each, while the two equal ones at
    // 0x5000 and 0x6000 share one of 8K. The copy-on-write view differs from the plain one only in
    // its address and the P flag.
    const std::string expected[] = {
        expected_line(base, 0x1000, "C  P  RW--G-      4K"),
        expected_line(base + 0x1000, 0x1000, "C  P  ------      4K"),
        expected_line(base + 0x2000, 0x1000, "C  P  R-----      4K"),
        expected_line(base + 0x3000, 0x1000, "C  P  --X---      4K"),
        expected_line(base + 0x4000, 0x1000, "C  P  R-X---      4K"),
        expected_line(base + 0x5000, 0x2000, "C  P  RWX---      8K"),
        expected_line(base + 0x7000, 0x1000, "C  P  RW----      4K"),
        expected_line(target.address("copy"), 0x10000, "C  M  RW-P--     64K  " + name),
        expected_line(target.address("view"), 0x10000, "C  M  RW----     64K  " + name),
    };
    for (const std::string& text : expected)
        EXPECT_TRUE(has_line(lines, text)) << "missing: " << text << "\nmap:\n" << run.out;

    // The reserved rest of the reservation has no protection and no line.
    for (const std::string& text : lines)
        EXPECT_NE(text.rfind(hex16(base + 0x8000), 0), 0u) << text;
    // Makes sure that the name compared above really holds characters outside ASCII: U+0416 as D0
    // 96 and U+6F22 as E6 BC A2.
    EXPECT_NE(name.find("vaswalk \xD0\x96\xE6\xBC\xA2-"), std::string::npos);
}

TEST(PageMap, WholeMapIsWellFormedAndInAddressOrder)
{
    run_result run = run_program({program});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.out, "\r\n");

    expect_whole_map(lines);
    bool named = false;
    for (const std::string& text : lines)
        named = named || !parse_map_line(text).name.empty();
    // The tool's own map includes its program file at least, so a map without names means that the
    // names were lost.
    EXPECT_TRUE(named) << "no mapped file at all in the tool's own map";
}

const char help_text[] =
    "This program dumps page map for the process.\r\n"
    "First Column contains address range.\r\n"
    "Second Column contains State of mapping. (C = Commit, F = Free, R = Reserved)\r\n"
    "Third Column contains Type of mapping. (I = Image, P = Private, M = Mapped, * = N/A)\r\n"
    "Fourth Column contains Type of protection (R = Read, W = Write, X = Execute, P = COW, G = Guard Page, "
    "N = Not Cacheable, - = N/A, * = Unknown\r\n"
    ")Fifth Column (if available) contains full path to the file mapped\r\n"
    "\r\n"
    "Note: Process ID can be retrieved from Task Manager (taskmgr.exe)\r\n";

// The usage line, then the help text of 529 characters, CR LF and all.
TEST(Notice, FollowsTheMapOfTheToolsOwnProcess)
{
    run_result run = run_program({program});
    ASSERT_EQ(run.status, 0);
    EXPECT_FALSE(run.out.empty());
    // The usage line repeats the path by which the tool was started, so it is built here, and its
    // length is taken off before the help text is measured.
    const std::string usage = "\r\n\r\nUsage: " + program + " [process-id]\r\n";
    EXPECT_EQ(run.err, usage + help_text);
    EXPECT_EQ(run.err.size() - usage.size(), 529u);
}

TEST(Notice, NotForAnotherProcess)
{
    layout target = start_layout({layout_target});
    // The arguments after the id must change nothing: the run still succeeds, without the notice.
    run_result run = run_program({program, target.facts.at("id"), "extra", "arguments"});
    stop_program(target.process);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.err, "");
}

DWORD open_error(DWORD id)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
    // Read before CloseHandle, which could change it. The value means something only if the open
    // failed, so a success returns 0 instead.
    DWORD code = GetLastError();
    if (process != nullptr)
        CloseHandle(process);
    return process != nullptr ? 0 : code;
}

// The report shows the code as a signed number, so 0x80070005 would read -2147024891. The system's
// text goes through with_crlf because the expected output has no bare line feeds.
void expect_report(const run_result& run, DWORD code)
{
    ::expect_report(run, static_cast<std::int32_t>(code), "\r\n", with_crlf(system_text(code)));
}

// Each pair holds the argument given to the tool and the id it should be taken for.
class FailedOpen : public testing::TestWithParam<std::pair<std::string, DWORD>> {};

TEST_P(FailedOpen, ReportsThePlatformsCodeAndText)
{
    DWORD code = open_error(GetParam().second);
    // If this id could be opened, the tool would have no failure to report and the case would
    // prove nothing.
    ASSERT_NE(code, 0u);
    run_result run = run_program({program, GetParam().first});
    EXPECT_EQ(run.out, "");
    expect_report(run, code);
}

// Text that is no number is expected to fail just as id 0 does. 4294967288 still fits in 32 bits,
// so it is tried as it stands.
INSTANTIATE_TEST_SUITE_P(Arguments, FailedOpen, testing::ValuesIn(std::vector<std::pair<std::string, DWORD>>{
    {"abc", 0}, {"0", 0}, {"/?", 0}, {"-h", 0}, {"4294967288", 4294967288u},
    // 2^32 + the test's own id would wrap round to a real process.
    {std::to_string((1ull << 32) + GetCurrentProcessId()), 0}}));

// Under Wine, Linux's full device stands for a disk that is full.
TEST(Output, AFullDiskIsAFailure)
{
    run_result run;
    try {
        run = run_program({program}, {"Z:\\dev\\full", ""});
    } catch (const std::runtime_error& failure) {
        // The test counts on run_program throwing this type when it cannot open the output path;
        // without such a device there is nothing to check.
        GTEST_SKIP() << failure.what() << ": no full device here, as Wine has";
    }
    EXPECT_EQ(run.status, 1);
    std::smatch match;
    // The code and the line number are left open, so the test does not depend on where in the tool
    // the write fails.
    EXPECT_TRUE(std::regex_search(run.err, match, std::regex("Error [0-9-]+ in vaswalk\\.cpp at line no\\. [0-9]+\\.\r\n")))
        << run.err;
}

// The tool only looks: a target whose security lets anyone open it for
// querying its information, and for nothing else, is mapped whole.
TEST(PageMap, ATargetOpenForQueryAloneIsMappedWhole)
{
    SECURITY_DESCRIPTOR security = {};
    ASSERT_TRUE(InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION));
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    // An ACL is a header followed by its entries in the same memory, so the buffer is larger than
    // the type and aligned for it.
    alignas(ACL) char list[256];
    auto* acl = reinterpret_cast<ACL*>(list);
    ASSERT_TRUE(InitializeAcl(acl, sizeof list, ACL_REVISION));
    // Rights that no entry grants are refused, so this single entry limits everyone to the two
    // query rights.
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION,
                                    everyone));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&security, TRUE, acl, FALSE));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &security, FALSE};

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    // A writable array, because CreateProcessW may change the command line in place.
    wchar_t line[] = L"cmd.exe /c exit";
    // Suspended, the child cannot run and exit before the tool has mapped it. The handle returned
    // here has full access whatever the descriptor says, so it can still end the child.
    ASSERT_TRUE(CreateProcessW(nullptr, line, &attributes, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &child));
    // Asks for the right to read memory as well, which the list does not grant; the refusal shows
    // that the limit is in force for this user.
    HANDLE more = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, child.dwProcessId);
    DWORD refused = more == nullptr ? GetLastError() : 0;
    if (more != nullptr)
        CloseHandle(more);
    run_result run = run_program({program, std::to_string(child.dwProcessId)});
    // The child is ended and the handles are closed before the checks below, as a failed ASSERT
    // would otherwise leave it suspended.
    TerminateProcess(child.hProcess, 0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    FreeSid(everyone);
    ASSERT_EQ(refused, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "the system gives more than the target allows";
    ASSERT_EQ(run.status, 0) << run.err;
    expect_whole_map(lines_of(run.out, "\r\n"));
}

}
