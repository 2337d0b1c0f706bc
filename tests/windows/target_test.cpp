// The Windows target as the program opens it: the process that the handle
// opened is the one whose own it is, whatever id named it.
#include "platform.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The report a stalled wait would write; none does here.
struct stall_report {
    alignas(wchar_t) char block[256];
    text_output stream = open_text_output(standard_stream::error, block, sizeof block);
};

TEST(Target, TheProgramsOwnProcessWhateverIdNamesIt)
{
    const DWORD own = GetCurrentProcessId();
    stall_report report;
    outcome<target*> by_own_id = open_target(own, &report.stream);
    ASSERT_EQ(by_own_id.failure, 0u);
    EXPECT_TRUE(target_is_self(by_own_id.value));
    close_target(by_own_id.value);

    // Windows ignores the two low bits of an id: own + 1 to own + 3 open
    // this very process, where they open at all.
    for (DWORD low = 1; low <= 3; ++low) {
        HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, own + low);
        outcome<target*> nearby = open_target(own + low, &report.stream);
        ASSERT_EQ(nearby.failure == 0, opened != nullptr) << own + low;
        if (opened == nullptr)
            continue;
        EXPECT_EQ(target_is_self(nearby.value), GetProcessId(opened) == own) << own + low;
        std::printf("note: id %lu + %lu opens %lu\n", own, low, GetProcessId(opened));
        CloseHandle(opened);
        close_target(nearby.value);
    }
}

TEST(Target, AnotherProcessIsNotTheProgramsOwn)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    wchar_t line[] = L"cmd.exe /c exit";
    ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &child));
    stall_report report;
    outcome<target*> other = open_target(child.dwProcessId, &report.stream);
    ASSERT_EQ(other.failure, 0u);
    EXPECT_FALSE(target_is_self(other.value));
    close_target(other.value);
    TerminateProcess(child.hProcess, 0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

}
