// vaswalk: prints the page map of one process, every region of its user
// address space in address order.

#include "platform.hpp"
#include "process_id.hpp"
#include "region_line.hpp"
#include "text_output.hpp"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The name buffer's first size, in characters; it grows only for a name
// that fills it.
constexpr std::size_t name_capacity = 1040;

constexpr std::wstring_view line_end_text(line_end, std::size(line_end) - 1);

// The text as it has always stood, the ")" that opens its last line
// included.
constexpr wchar_t help_text[] =
    L"This program dumps page map for the process.\r\n"
    L"First Column contains address range.\r\n"
    L"Second Column contains State of mapping. (C = Commit, F = Free, R = Reserved)\r\n"
    L"Third Column contains Type of mapping. (I = Image, P = Private, M = Mapped, * = N/A)\r\n"
    L"Fourth Column contains Type of protection (R = Read, W = Write, X = Execute, P = COW, "
    L"G = Guard Page, N = Not Cacheable, - = N/A, * = Unknown\r\n"
    L")Fifth Column (if available) contains full path to the file mapped\r\n"
    L"\r\n"
    L"Note: Process ID can be retrieved from Task Manager (taskmgr.exe)\r\n";

// The source file's own name, without its folders.
std::wstring bare_file_name(std::string_view path)
{
    std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::wstring(name.begin(), name.end());
}

// Where a check stands in the source.
struct check_site {
    const char* file;
    int line;
};
#define CHECK_SITE (check_site{__FILE__, __LINE__})

// Every check site calls this with the code of the call that failed.
[[noreturn]] void fatal_error(error_code code, check_site site)
{
    text_stream error = open_text_stream(standard_stream::error);
    write_text(error, L"Error " + std::to_wstring(static_cast<std::int32_t>(code)) + L" in "
                   + bare_file_name(site.file) + L" at line no. " + std::to_wstring(site.line) + L".\r\n");
    if (wchar_t* message = error_text(code)) {
        write_text(error, std::wstring(L"Message: ") + message + L"\r\n");
        release_error_text(message);
    }
    end_process(1);
}

// A check site of the walk: the lines before it are written first.
[[noreturn]] void fatal_walk_error(text_stream& output, error_code code, check_site site)
{
    flush_text(output);
    fatal_error(code, site);
}

// The name of the file mapped at the region, in the buffer, which grows
// for a name that fills it, up to the longest name the platform gives for
// the target; a name longer still is cut there. Two characters are always
// left after it.
std::wstring_view mapped_name(target* process, std::uint64_t base, wchar_t*& buffer, std::size_t& capacity,
                              text_stream& output)
{
    const std::size_t largest = longest_file_name(process) + 2;
    for (;;) {
        std::size_t length = std::min(mapped_file_name(process, base, buffer, capacity), capacity);
        if (length + 1 < capacity || capacity >= largest)
            return {buffer, std::min(length, capacity - 2)};
        std::size_t larger = std::min(capacity * 2, largest);
        wchar_t* grown = allocate_name_buffer(larger);
        if (grown == nullptr)
            fatal_walk_error(output, last_error(), CHECK_SITE);
        release_name_buffer(buffer);
        buffer = grown;
        capacity = larger;
    }
}

void dump_page_map(target* process, address_bounds bounds)
{
    std::size_t capacity = name_capacity;
    wchar_t* name = allocate_name_buffer(capacity);
    if (name == nullptr)
        fatal_error(last_error(), CHECK_SITE);

    text_stream output = open_text_stream(standard_stream::output);
    region found = {};
    for (std::uint64_t address = bounds.lower; address < bounds.upper;) {
        if (!query_region(process, address, found))
            fatal_walk_error(output, last_error(), CHECK_SITE);
        address += found.size;
        if (!memory::has_protection(found.protect))
            continue;

        // Two pieces at most: the columns, with the separator when a name
        // follows, and the name with the line end after it, where the
        // buffer always has room for it.
        std::wstring_view path = mapped_name(process, found.base, name, capacity, output);
        char columns[region_columns_longest + line_end_ascii.size()];
        std::size_t width = format_region_columns(found, columns);
        const std::string_view after = path.empty() ? line_end_ascii : name_separator_ascii;
        std::copy(after.begin(), after.end(), columns + width);
        write_ascii(output, {columns, width + after.size()});
        if (!path.empty()) {
            std::copy(line_end_text.begin(), line_end_text.end(), name + path.size());
            write_text(output, {name, path.size() + line_end_text.size()});
            std::fill(name, name + path.size() + line_end_text.size(), L'\0');
        }
        if (output.error != 0)
            fatal_error(output.error, CHECK_SITE);
    }
    flush_text(output);
    if (output.error != 0)
        fatal_error(output.error, CHECK_SITE);

    release_name_buffer(name);
}

void print_usage(const wchar_t* invocation)
{
    text_stream error = open_text_stream(standard_stream::error);
    write_text(error, std::wstring(L"\r\n\r\nUsage: ") + invocation + L" [process-id]\r\n");
    write_text(error, help_text);
}

}

int main(int count, char** values)
{
    argument_vector arguments = take_arguments(count, values);
    if (arguments.values == nullptr)
        fatal_error(last_error(), CHECK_SITE);

    process_id id = arguments.count < 2 ? current_process_id() : parse_process_id(arguments.values[1]);
    target* process = open_target(id);
    if (process == nullptr)
        fatal_error(last_error(), CHECK_SITE);

    dump_page_map(process, user_address_bounds(process));
    close_target(process);

    if (id == current_process_id())
        print_usage(arguments.values[0]);
    release_arguments(arguments);
    return 0;
}
