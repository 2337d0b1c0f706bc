// What the walk makes of the name query of a view, from the region before
// it, the query's status and the region after it: the same view keeps
// its first query's region and takes the name, or none where the status
// says there is no file; a view that changed is asked for again, up to
// the bound; a failed query is a failure, never a blank name.
#include "name_query.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr LONG STATUS_SUCCESS = 0;
// As a signed LONG this value is negative, as NTSTATUS failures are; the cast is there because the
// literal is unsigned and beyond LONG's range.
constexpr LONG STATUS_ACCESS_DENIED = static_cast<LONG>(0xC0000022);
// The Windows headers define STATUS_NO_MEMORY as a macro, so a constant here cannot take that
// name.
constexpr LONG no_memory = static_cast<LONG>(0xC0000017);  // STATUS_NO_MEMORY

// The protect argument sets only the current protection. AllocationProtect stays PAGE_READWRITE,
// so a case that needs another one must change the region afterwards.
MEMORY_BASIC_INFORMATION view(std::uintptr_t base, std::uintptr_t allocation, SIZE_T size, DWORD state, DWORD type,
                              DWORD protect = PAGE_READWRITE)
{
    MEMORY_BASIC_INFORMATION region = {};
    region.BaseAddress = reinterpret_cast<void*>(base);
    region.AllocationBase = reinterpret_cast<void*>(allocation);
    region.AllocationProtect = PAGE_READWRITE;
    region.RegionSize = size;
    region.State = state;
    region.Protect = protect;
    region.Type = type;
    return region;
}

// The region before the query in each case, and also the region after it where the view did not
// change.
const MEMORY_BASIC_INFORMATION shared = view(0x10000, 0x10000, 0x10000, MEM_COMMIT, MEM_MAPPED);

// A change of type, allocation base or allocation protection outweighs even STATUS_SUCCESS, since
// the name may then belong to another mapping. A new region size or current protection alone does
// not count as a change.
TEST(NameQuery, TheViewDecidesAndTheStatusSaysWhetherThereIsAName)
{
    // Differs from shared in this one field, so the verdict of its case can rest on nothing else.
    MEMORY_BASIC_INFORMATION remapped = shared;
    remapped.AllocationProtect = PAGE_READONLY;
    const struct {
        const char* what;
        MEMORY_BASIC_INFORMATION after;
        LONG status;
        // The same input turns on this number: a changed view gives ask_again at most_queries - 1
        // and give_up at most_queries.
        int queries;
        name_verdict verdict;
        // A Win32 error code, not the NTSTATUS passed in: STATUS_ACCESS_DENIED comes out as
        // ERROR_ACCESS_DENIED. It is 0 unless the verdict is give_up or failed.
        error_code code;
    } cases[] = {
        {"an unchanged view with a name", shared, STATUS_SUCCESS, 1, name_verdict::with_name, 0},
        {"a view that grew: more of it committed", view(0x10000, 0x10000, 0x20000, MEM_COMMIT, MEM_MAPPED),
         STATUS_SUCCESS, 1, name_verdict::with_name, 0},
        {"a view whose protection changed", view(0x10000, 0x10000, 0x10000, MEM_COMMIT, MEM_MAPPED, PAGE_READONLY),
         STATUS_SUCCESS, 1, name_verdict::with_name, 0},
        {"a view the paging file backs", shared, STATUS_FILE_INVALID, 1, name_verdict::without_name, 0},
        {"a view that went and came back between the queries", shared, STATUS_INVALID_ADDRESS, 1,
         name_verdict::ask_again, 0},
        {"a view whose file the system keeps no name of, on every query", shared, STATUS_INVALID_ADDRESS, most_queries,
         name_verdict::without_name, 0},
        {"a view that became private memory of the same size", view(0x10000, 0x10000, 0x10000, MEM_COMMIT, MEM_PRIVATE),
         STATUS_SUCCESS, 1, name_verdict::ask_again, 0},
        {"a view mapped again elsewhere in its allocation", view(0x10000, 0x0, 0x10000, MEM_COMMIT, MEM_MAPPED),
         STATUS_SUCCESS, 1, name_verdict::ask_again, 0},
        {"another view at the same place, mapped with another protection", remapped, STATUS_SUCCESS, 1,
         name_verdict::ask_again, 0},
        {"a view that has gone", view(0x10000, 0x0, 0x10000, MEM_FREE, 0), STATUS_INVALID_ADDRESS, 1,
         name_verdict::ask_again, 0},
        {"a view that changed once more, at the fifteenth query", view(0x10000, 0x0, 0x10000, MEM_FREE, 0),
         STATUS_SUCCESS, most_queries - 1, name_verdict::ask_again, 0},
        {"a view that changed on every query", view(0x10000, 0x0, 0x10000, MEM_FREE, 0), STATUS_SUCCESS,
         most_queries, name_verdict::give_up, ERROR_RETRY},
        {"access denied", shared, STATUS_ACCESS_DENIED, 1, name_verdict::failed, ERROR_ACCESS_DENIED},
        {"no memory", shared, no_memory, 1, name_verdict::failed, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const auto& c : cases) {
        name_decision decision = decide_name(shared, c.status, c.after, c.queries);
        EXPECT_EQ(decision.verdict, c.verdict) << c.what;
        EXPECT_EQ(decision.code, c.code) << c.what;
    }
}

TEST(NameQuery, ANameEndsAtItsCountOrAtATerminatorInIt)
{
    // Three nulls follow the name, two written and one from the literal, so a count that takes in
    // a terminator still reads inside the array.
    const wchar_t units[] = L"C:\\windows\\system32\\l_intl.nls\0\0";
    const std::wstring whole = L"C:\\windows\\system32\\l_intl.nls";
    const struct {
        const char* what;
        // Bytes, not characters: with two-byte wchar_t, the odd count is 9 and gives four
        // characters, the last byte being dropped.
        std::size_t bytes;
        std::wstring name;
    } cases[] = {
        {"counted without its terminator", whole.size() * sizeof(wchar_t), whole},
        {"counted with its terminator, as Wine does", (whole.size() + 1) * sizeof(wchar_t), whole},
        {"counted short", 4 * sizeof(wchar_t), L"C:\\w"},
        {"an odd count", 4 * sizeof(wchar_t) + 1, L"C:\\w"},
        {"empty", 0, L""},
    };
    for (const auto& c : cases) {
        native_text name = counted_name(units, c.bytes);
        // Comparing as std::wstring checks the length too, so a terminator left in the name would
        // fail the case.
        EXPECT_EQ(std::wstring(name), c.name) << c.what;
    }
}

}
