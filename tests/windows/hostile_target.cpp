// Targets that make the walk's life hard:
//   churn      threads reserve, commit, decommit, protect and free regions
//              as fast as they can
//   many COUNT COUNT committed pages of alternating protections, one
//              region each, so that a walk of it takes a while
// Each says its id, then "ready", and runs until its input closes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const SIZE_T page = 0x1000;

[[noreturn]] void fail(const char* what)
{
    std::printf("failed %s %lu\n", what, GetLastError());
    std::fflush(stdout);
    ExitProcess(2);
}

[[noreturn]] void wait_for_end_of_input()
{
    std::printf("id %lu\nready\n", GetCurrentProcessId());
    std::fflush(stdout);
    char c;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got != 0) {
    }
    ExitProcess(0);
}

struct reservation {
    char* base;
    SIZE_T pages;
};

// Each call is allowed to fail (a protection for a page that is no longer
// committed, say): the point is the change, not its outcome.
DWORD WINAPI churn_thread(void* seed)
{
    std::minstd_rand random(static_cast<unsigned>(reinterpret_cast<UINT_PTR>(seed)));
    const DWORD protections[] = {PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE, PAGE_EXECUTE_READ};
    std::vector<reservation> live;
    for (;;) {
        SIZE_T pages = 1 + random() % 16;
        DWORD protection = protections[random() % 4];
        // PAGE_GUARD goes with every protection but PAGE_NOACCESS.
        if (protection != PAGE_NOACCESS && random() % 3 == 0)
            protection |= PAGE_GUARD;
        switch (live.empty() ? 0 : random() % 6) {
        case 0:
            if (live.size() < 50) {
                DWORD type = random() % 2 ? MEM_RESERVE : MEM_RESERVE | MEM_COMMIT;
                void* base = VirtualAlloc(nullptr, pages * page, type, protection & ~PAGE_GUARD);
                if (base != nullptr)
                    live.push_back({static_cast<char*>(base), pages});
                break;
            }
            [[fallthrough]];
        case 1: {
            std::size_t victim = random() % live.size();
            VirtualFree(live[victim].base, 0, MEM_RELEASE);
            live[victim] = live.back();
            live.pop_back();
            break;
        }
        default: {
            // A run of pages inside one reservation: commit, decommit or
            // protect it.
            const reservation& target = live[random() % live.size()];
            SIZE_T first = random() % target.pages;
            SIZE_T count = 1 + random() % (target.pages - first);
            char* at = target.base + first * page;
            DWORD old = 0;
            switch (random() % 3) {
            case 0:
                VirtualAlloc(at, count * page, MEM_COMMIT, protection);
                break;
            case 1:
                VirtualFree(at, count * page, MEM_DECOMMIT);
                break;
            default:
                VirtualProtect(at, count * page, protection, &old);
            }
        }
        }
    }
}

[[noreturn]] void churn()
{
    for (UINT_PTR seed = 1; seed <= 4; ++seed) {
        HANDLE thread = CreateThread(nullptr, 0, churn_thread, reinterpret_cast<void*>(seed), 0, nullptr);
        if (thread == nullptr)
            fail("thread");
        CloseHandle(thread);
    }
    wait_for_end_of_input();
}

[[noreturn]] void many(SIZE_T count)
{
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, count * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base == nullptr)
        fail("commit");
    DWORD old = 0;
    for (SIZE_T i = 1; i < count; i += 2)
        if (!VirtualProtect(base + i * page, page, PAGE_READONLY, &old))
            fail("protect");
    wait_for_end_of_input();
}

}

int main(int count, char** arguments)
{
    std::string mode = count > 1 ? arguments[1] : "";
    if (mode == "churn" && count == 2)
        churn();
    if (mode == "many" && count == 3)
        many(std::strtoul(arguments[2], nullptr, 10));
    fail("usage");
}
