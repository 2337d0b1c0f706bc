// vaswalk: prints the page map of one process, every region of its user
// address space in address order.

#include "platform.hpp"
#include "process_id.hpp"
#include "region_line.hpp"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <string_view>

namespace {

// The notice's text, the ")" that opens its last line but one included;
// the last line, where to find an id, is the platform's.
constexpr std::string_view help_text =
    "This program dumps page map for the process.\n"
    "First Column contains address range.\n"
    "Second Column contains State of mapping. (C = Commit, F = Free, R = Reserved)\n"
    "Third Column contains Type of mapping. (I = Image, P = Private, M = Mapped, * = N/A)\n"
    "Fourth Column contains Type of protection (R = Read, W = Write, X = Execute, P = COW, "
    "G = Guard Page, N = Not Cacheable, - = N/A, * = Unknown\n"
    ")Fifth Column (if available) contains full path to the file mapped\n"
    "\n";

// Room enough for the report and the notice in one write.
constexpr std::size_t message_block = 4096;

// Standard output is written a block at a time.
constexpr std::size_t output_block = 1 << 16;

// Where a check stands in the source.
struct check_site {
    const char* file;
    int line;
};
#define CHECK_SITE (check_site{__FILE__, __LINE__})

// The source file's own name, without its folders.
std::string_view bare_file_name(std::string_view path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : std::string_view(path.data() + slash + 1, path.size() - slash - 1);
}

// The decimal text of a value, written into the end of digits.
std::string_view decimal(std::int64_t value, char (&digits)[24])
{
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char* first = std::end(digits);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--first = '-';
    return {first, static_cast<std::size_t>(std::end(digits) - first)};
}

// The report of a failure: its code and check site, then the system's
// text for the code, into the stream, which still holds it all.
void put_report(text_output& error, error_code code, check_site site)
{
    char digits[24];
    write_text(error, "Error ");
    write_text(error, decimal(static_cast<std::int32_t>(code), digits));
    write_text(error, " in ");
    write_text(error, bare_file_name(site.file));
    write_text(error, " at line no. ");
    write_text(error, decimal(site.line, digits));
    write_text(error, ".\n");
    if (const native_char* message = error_text(code)) {
        write_text(error, "Message: ");
        write_native(error, message);
        write_text(error, "\n");
        release_error_text(message);
    }
}

// Every check site calls this with the code of the call that failed.
[[noreturn]] void fatal_error(error_code code, check_site site)
{
    alignas(wchar_t) char block[message_block];
    text_output error = open_text_output(standard_stream::error, block, sizeof block);
    put_report(error, code, site);
    flush_text(error);
    end_process(1);
}

// A region's line: the columns, the name of the mapped file where there
// is one, the line end. Gives the code of the write that failed.
error_code write_region_line(text_output& output, const listed_region& found)
{
    char columns[region_columns_longest + name_separator.size()];
    std::size_t width = format_region_columns(found.described, columns);
    if (found.name.empty()) {
        columns[width++] = '\n';
        return write_text(output, {columns, width});
    }
    std::copy(name_separator.begin(), name_separator.end(), columns + width);
    write_text(output, {columns, width + name_separator.size()});
    write_name(output, found.name);
    return write_text(output, "\n");
}

// One line for each listed region. After a write that fails the walk
// stops; the lines before a failed query are written before its report.
void dump_page_map(target* process, text_output& output)
{
    outcome<walk*> regions = start_walk(process, &output);
    if (regions.failure != 0)
        fatal_error(regions.failure, CHECK_SITE);

    outcome<const listed_region*> step = {};
    error_code written = 0;
    while (written == 0) {
        step = next_region(regions.value);
        if (step.failure != 0 || step.value == nullptr)
            break;
        written = write_region_line(output, *step.value);
    }
    written = flush_text(output);
    if (step.failure != 0)
        fatal_error(step.failure, CHECK_SITE);
    if (written != 0)
        fatal_error(written, CHECK_SITE);

    end_walk(regions.value);
}

void print_usage(const native_char* invocation)
{
    alignas(wchar_t) char block[message_block];
    text_output error = open_text_output(standard_stream::error, block, sizeof block);
    write_text(error, "\n\nUsage: ");
    write_native(error, invocation);
    write_text(error, " [process-id]\n");
    write_text(error, help_text);
    write_text(error, process_id_note());
    flush_text(error);
}

}

int main(int count, char** values)
{
    outcome<argument_vector> arguments = start_up(count, values);
    if (arguments.failure != 0)
        fatal_error(arguments.failure, CHECK_SITE);

    const argument_vector& argument = arguments.value;
    process_id id = argument.count < 2 ? current_process_id() : parse_process_id(argument.values[1], is_wide_space);
    // The report of a target that held the run too long, made before the
    // wait, where the platform's watch writes it.
    alignas(wchar_t) char stall_block[message_block];
    text_output stall_report = open_text_output(standard_stream::error, stall_block, sizeof stall_block);
    put_report(stall_report, timed_out, CHECK_SITE);
    outcome<target*> process = open_target(id, &stall_report);
    if (process.failure != 0)
        fatal_error(process.failure, CHECK_SITE);

    outcome<char*> block = take_memory(output_block);
    if (block.failure != 0)
        fatal_error(block.failure, CHECK_SITE);
    text_output output = open_text_output(standard_stream::output, block.value, output_block);
    dump_page_map(process.value, output);
    release_memory(block.value);
    bool own = target_is_self(process.value);
    close_target(process.value);

    if (own)
        print_usage(argument.values[0]);
    release_arguments(argument);
    return 0;
}
