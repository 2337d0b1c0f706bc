// What each platform's runner (windows/run_program.cpp,
// linux/run_program.cpp) gives the code that both share.
#pragma once

#include "run_program.hpp"

#include <string>
#include <vector>

// The folder of the test's own program, and the path of a program in a
// folder, as the platform names files.
std::string own_folder();
std::string program_path(const std::string& folder, const std::string& name);

// Runs a program to completion with its standard input empty and its
// standard output and error to the paths given (or "closed"): its status,
// and on Windows whether it was ended at the limit (0 for none).
run_result run_with_streams(const std::vector<std::string>& arguments, const std::string& out_path,
                            const std::string& err_path, int limit_seconds);

// One byte of the program's output; false at its end or on a failure.
bool read_byte(running_program& program, char& c);
