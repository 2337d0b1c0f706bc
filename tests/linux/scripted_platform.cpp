// A platform of the tests' own under the unchanged program: the regions,
// bounds and failures come from a script (the file named by
// VASWALK_SCRIPT) and every call that matters is logged (to VASWALK_LOG).
//
// Script lines, numbers in hex:
//   target ID                       the id argument; the tool's own is 1
//   bounds LOWER UPPER
//   longest N                       the longest name the platform gives
//   region BASE SIZE STATE PROTECT TYPE [NAME]
//   long BASE LENGTH                the region's name is LENGTH letters
//   fail-alloc CODE [WHICH]         the allocation WHICH (1 the first) fails
//   fail-query CODE                 a query outside every region fails so
//   fail-write CODE AFTER           output fails once AFTER bytes are written
#include "platform.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct target {};

namespace {

struct scripted_region {
    region described;
    std::wstring name;
    std::size_t length;  // of a long name, else 0
};

struct script {
    std::wstring target;
    address_bounds bounds = {0x10000, 0x7FFFFFFEFFFF};
    std::size_t longest = 32767;
    std::vector<scripted_region> regions;
    error_code alloc_failure = 0;
    int failing_alloc = 1;
    error_code query_failure = 87;
    error_code write_failure = 0;
    std::size_t write_limit = 0;
};

std::wstring widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

script read_script()
{
    script s;
    const char* path = std::getenv("VASWALK_SCRIPT");
    std::ifstream file(path ? path : "");
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word >> std::hex;
        if (word == "target") {
            words >> word;
            s.target = widen(word);
        } else if (word == "bounds") {
            words >> s.bounds.lower >> s.bounds.upper;
        } else if (word == "longest") {
            words >> s.longest;
        } else if (word == "region") {
            scripted_region r = {};
            words >> r.described.base >> r.described.size >> r.described.state >> r.described.protect
                >> r.described.type;
            std::string name;
            std::getline(words >> std::ws, name);
            r.name = widen(name);
            s.regions.push_back(r);
        } else if (word == "long") {
            std::uint64_t base = 0;
            std::size_t length = 0;
            words >> base >> length;
            for (scripted_region& r : s.regions)
                if (r.described.base == base)
                    r.length = length;
        } else if (word == "fail-alloc") {
            words >> s.alloc_failure >> s.failing_alloc;
        } else if (word == "fail-query") {
            words >> s.query_failure;
        } else if (word == "fail-write") {
            words >> s.write_failure >> s.write_limit;
        }
    }
    return s;
}

// The platform keeps state of its own, as a real one does.
script the_script = read_script();
error_code error = 0;
int allocations = 0;
std::size_t output_written = 0;
target the_target;
wchar_t* arguments[3];

void log(const char* format, unsigned long long value)
{
    const char* path = std::getenv("VASWALK_LOG");
    if (path == nullptr)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, format, value);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

const scripted_region* region_at(std::uint64_t address)
{
    for (const scripted_region& r : the_script.regions)
        if (address >= r.described.base && address - r.described.base < r.described.size)
            return &r;
    return nullptr;
}

}

argument_vector take_arguments(int, char**)
{
    arguments[0] = const_cast<wchar_t*>(L"vaswalk");
    arguments[1] = the_script.target.data();
    return {arguments, the_script.target.empty() ? 1 : 2};
}

void release_arguments(argument_vector) {}

process_id current_process_id() { return 1; }

target* open_target(process_id id)
{
    log("open %llu", id);
    return &the_target;
}

void close_target(target*) { log("close%llu", 0); }

address_bounds user_address_bounds(target*) { return the_script.bounds; }

bool query_region(target*, std::uint64_t address, region& found)
{
    log("query %llx", address);
    const scripted_region* r = region_at(address);
    if (r == nullptr) {
        error = the_script.query_failure;
        return false;
    }
    std::uint64_t page = address & ~0xFFFull;
    found = r->described;
    found.base = page;
    found.size = r->described.base + r->described.size - page;
    return true;
}

// A long name is cut to the buffer, unterminated, as Windows cuts it.
std::size_t mapped_file_name(target*, std::uint64_t address, wchar_t* buffer, std::size_t capacity)
{
    log("name %llx", address);
    for (std::size_t i = 0; i < capacity; ++i)
        if (buffer[i] != 0) {
            log("dirty buffer at %llu", i);
            break;
        }
    const scripted_region* r = region_at(address);
    if (r == nullptr)
        return 0;
    if (r->length != 0) {
        std::size_t length = r->length < capacity ? r->length : capacity;
        for (std::size_t i = 0; i < length; ++i)
            buffer[i] = static_cast<wchar_t>(L'a' + i % 26);
        return length;
    }
    if (r->name.empty() || r->name.size() >= capacity)
        return 0;
    std::wmemcpy(buffer, r->name.c_str(), r->name.size() + 1);
    return r->name.size();
}

std::size_t longest_file_name(target*) { return the_script.longest; }

wchar_t* allocate_name_buffer(std::size_t characters)
{
    log("alloc %llu", characters);
    if (the_script.alloc_failure != 0 && ++allocations == the_script.failing_alloc) {
        error = the_script.alloc_failure;
        return nullptr;
    }
    return static_cast<wchar_t*>(std::calloc(characters, sizeof(wchar_t)));
}

void release_name_buffer(wchar_t* buffer)
{
    log("free%llu", 0);
    std::free(buffer);
}

error_code last_error() { return error; }

wchar_t* error_text(error_code code)
{
    std::wstring text = L"scripted failure " + std::to_wstring(code);
    auto* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    std::wmemcpy(copy, text.c_str(), text.size());
    return copy;
}

void release_error_text(wchar_t* text) { std::free(text); }

bool is_wide_space(wchar_t) { return false; }
bool is_console(standard_stream) { return false; }
error_code write_console(standard_stream, std::wstring_view) { return 1; }

// Output that fails once its limit is reached: what fits before it is
// written, as a real partial write would be.
error_code write_bytes(standard_stream stream, std::string_view bytes)
{
    bool output = stream == standard_stream::output;
    if (output)
        log("write %llu", bytes.size());
    std::size_t room = bytes.size();
    if (output && the_script.write_failure != 0)
        room = output_written >= the_script.write_limit ? 0 : std::min(room, the_script.write_limit - output_written);
    if (::write(output ? 1 : 2, bytes.data(), room) != static_cast<ssize_t>(room))
        return 5;
    if (output)
        output_written += room;
    return room < bytes.size() ? the_script.write_failure : 0;
}

std::string_view line_end_bytes() { return "\n"; }

void end_process(int status) { _exit(status); }
