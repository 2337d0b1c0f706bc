// The Windows target as the program opens it: the process that the handle
// opened is the one whose own it is, whatever id named it.
#include "platform.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(Target, TheProgramsOwnProcessWhateverIdNamesIt)
{
    const DWORD own = GetCurrentProcessId();
    outcome<target*> by_own_id = open_target(own);
    ASSERT_EQ(by_own_id.failure, 0u);
    EXPECT_TRUE(target_is_self(by_own_id.value));
    close_target(by_own_id.value);

    // Windows ignores the two low bits of an id: own + 1 to own + 3 open
    // this very process, where they open at all.
    for (DWORD low = 1; low <= 3; ++low) {
        outcome<target*> nearby = open_target(own + low);
        if (nearby.failure != 0)
            continue;
        HANDLE opened = reinterpret_cast<HANDLE>(nearby.value);
        EXPECT_EQ(target_is_self(nearby.value), GetProcessId(opened) == own) << own + low;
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
    outcome<target*> other = open_target(child.dwProcessId);
    ASSERT_EQ(other.failure, 0u);
    EXPECT_FALSE(target_is_self(other.value));
    close_target(other.value);
    TerminateProcess(child.hProcess, 0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

}
