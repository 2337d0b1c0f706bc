/*
 * Turns the answers to a region's queries into the walk's next move, and cuts a counted name to
 * its text, keeping no state between calls.
 */
#include "name_query.hpp"

extern "C" {
__declspec(dllimport) ULONG NTAPI RtlNtStatusToDosError(LONG status);
}

name_decision decide_name(const MEMORY_BASIC_INFORMATION& before, LONG status, const MEMORY_BASIC_INFORMATION& after,
                          int queries)
{
    bool same_view = before.BaseAddress == after.BaseAddress && before.AllocationBase == after.AllocationBase
        && before.AllocationProtect == after.AllocationProtect && before.Type == after.Type;
    // Tested before the status, since even a successful one may tell of another view.
    if (!same_view)
        return queries >= most_queries ? name_decision{name_verdict::give_up, ERROR_RETRY}
                                       : name_decision{name_verdict::ask_again, 0};
    if (status >= 0)
        return {name_verdict::with_name, 0};
    if (status == STATUS_FILE_INVALID)
        return {name_verdict::without_name, 0};
    // With queries counted from 1, the first 15 such answers ask again and the 16th settles for no
    // name.
    if (status == STATUS_INVALID_ADDRESS)
        return {queries >= most_queries ? name_verdict::without_name : name_verdict::ask_again, 0};
    return {name_verdict::failed, RtlNtStatusToDosError(status)};
}

native_text counted_name(const wchar_t* units, std::size_t bytes)
{
    std::size_t length = 0;
    // The count is tested before the unit is read, so zero bytes read nothing; 10 bytes holding
    // "abcd" and a terminator give 4.
    while (length < bytes / sizeof(wchar_t) && units[length] != L'\0')
        ++length;
    return {units, length};
}
