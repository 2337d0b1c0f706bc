// A platform of the tests' own under the unchanged program, with the
// Linux streams: the listed regions and the failures come from a script,
// the file named by VASWALK_SCRIPT.
//
// Script lines, numbers in hex:
//   target ID                                  the id argument; the tool's own is 1
//   region BASE SIZE STATE PROTECT TYPE [NAME]  a listed region; the name is the rest of the line
//   fail-memory CODE                           there is no memory for the program's block
//   fail-start CODE                            there is no memory for the walk
//   fail-query CODE                            the query after the listed regions fails
#include "platform.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct target {
    process_id id;
};

struct walk {
    std::size_t next;
    listed_region current;
};

namespace {

struct scripted_region {
    region described;
    std::string name;
};

struct script {
    std::string target;
    std::vector<scripted_region> regions;
    error_code memory_failure = 0;
    error_code start_failure = 0;
    error_code query_failure = 0;
};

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
            words >> s.target;
        } else if (word == "region") {
            scripted_region r = {};
            words >> r.described.base >> r.described.size >> r.described.state >> r.described.protect
                >> r.described.type;
            std::getline(words >> std::ws, r.name);
            s.regions.push_back(r);
        } else if (word == "fail-memory") {
            words >> s.memory_failure;
        } else if (word == "fail-start") {
            words >> s.start_failure;
        } else if (word == "fail-query") {
            words >> s.query_failure;
        }
    }
    return s;
}

// The platform keeps state of its own, as a real one does.
script the_script = read_script();
target the_target;
char* arguments[3];

}

outcome<argument_vector> start_up(int, char**)
{
    signal(SIGXFSZ, SIG_IGN);
    arguments[0] = const_cast<char*>("vaswalk");
    arguments[1] = the_script.target.data();
    return {{arguments, the_script.target.empty() ? 1 : 2}, 0};
}

void release_arguments(argument_vector) {}

process_id current_process_id() { return 1; }

outcome<target*> open_target(process_id id, text_output*)
{
    the_target.id = id;
    return {&the_target, 0};
}

bool target_is_self(const target* process) { return process->id == current_process_id(); }

void close_target(target*) {}

outcome<walk*> start_walk(target*, text_output*)
{
    if (the_script.start_failure != 0)
        return {nullptr, the_script.start_failure};
    return {new walk{}, 0};
}

outcome<const listed_region*> next_region(walk* state)
{
    if (state->next == the_script.regions.size())
        return {nullptr, the_script.query_failure};
    const scripted_region& r = the_script.regions[state->next++];
    state->current = {r.described, r.name};
    return {&state->current, 0};
}

void end_walk(walk* state) { delete state; }

outcome<char*> take_memory(std::size_t size)
{
    if (the_script.memory_failure != 0)
        return {nullptr, the_script.memory_failure};
    return {new char[size], 0};
}

void release_memory(char* block) { delete[] block; }

const native_char* error_text(error_code code)
{
    static std::string text;
    text = "scripted failure " + std::to_string(code);
    return text.c_str();
}

void release_error_text(const native_char*) {}

bool is_wide_space(wchar_t) { return false; }

std::string_view process_id_note() { return "Note: ids come from the script\n"; }

void end_process(int status) { _exit(status); }
