// Runs programs for the end-to-end tests: one to completion with its
// output captured, or one left running to be looked at.
#pragma once

#include <string>
#include <vector>

struct run_result {
    int status;
    std::string out;
    std::string err;
    bool timed_out = false;  // stopped by the test at its time limit
};

// Where the program's standard output or error goes instead of a file of
// the test's own, when set: a path, or "closed" for no stream at all.
struct run_options {
    std::string out_path;
    std::string err_path;
    // On Windows, when set, a program still running after this many seconds
    // is ended and its run marked timed_out; elsewhere it is ignored.
    int limit_seconds = 0;
};

// Arguments are UTF-8; the first names the program.
run_result run_program(const std::vector<std::string>& arguments, const run_options& options = {});

struct running_program {
    long long id;
    void* process;
    int input;
    int output;
    void* input_handle;
    void* output_handle;
};

// Starts a program with pipes to its standard input and output.
running_program start_program(const std::vector<std::string>& arguments);

// Reads one line, without its line end, from the program's output.
std::string read_line(running_program& program);

// Closes the program's input, which tells it to end, and waits for it.
int stop_program(running_program& program);

// The programs a test runs, found from the test's own program: the tool
// in the folder above it, unless VASWALK_PROGRAM names another; the
// test's targets beside it. Both as the platform names files.
std::string tool_program();
std::string test_program(const std::string& name);

// A file of the project's sources, under VASWALK_SOURCE_DIR (which ctest
// sets); empty where that is not set.
std::string source_file(const std::string& path);

// A file name inside a folder of the test's own, under TMPDIR (or the
// platform's folder for such files), which is removed with all it holds
// when the test program ends.
std::string scratch_path(const std::string& name);

std::string read_file(const std::string& path);

#ifndef _WIN32
// A program started with its output to files of its own, or its standard
// output to the descriptor given; finish_in_background waits for it.
struct background_program {
    long long id;
    std::string out_path;
    std::string err_path;
};

background_program start_in_background(const std::vector<std::string>& arguments, int output = -1);
run_result finish_in_background(const background_program& program);

// A program run to completion with its standard output on a terminal of
// the test's own: out is what the terminal was sent, each line end as the
// terminal gives it (CR LF).
run_result run_on_terminal(const std::vector<std::string>& arguments);
#endif
