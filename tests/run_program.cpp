/*
 * Runs a program with its streams sent to files and reads those files back, and finds the programs
 * and sources that tests need. What depends on the platform, such as starting a process or reading
 * a byte, is left to functions declared elsewhere.
 */
#include "run_program.hpp"

#include "run_program_platform.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string read_file(const std::string& path)
{
    // Binary mode keeps CR LF as written, which the tests of line ends depend on.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string tool_program()
{
    if (const char* named = std::getenv("VASWALK_PROGRAM"); named != nullptr && *named != '\0')
        return named;
    // Cuts off the last part of the test's own folder, with either kind of slash.
    std::string tests = own_folder();
    return program_path(tests.substr(0, tests.find_last_of("\\/")), "vaswalk");
}

std::string test_program(const std::string& name)
{
    return program_path(own_folder(), name);
}

std::string source_file(const std::string& path)
{
    const char* folder = std::getenv("VASWALK_SOURCE_DIR");
    return folder != nullptr && *folder != '\0' ? std::string(folder) + "/" + path : std::string();
}

run_result run_program(const std::vector<std::string>& arguments, const run_options& options)
{
    static int runs = 0;
    // The number gives each run its own scratch files, so a later run does not overwrite an
    // earlier one's.
    ++runs;
    std::string out_path = options.out_path.empty() ? scratch_path("out" + std::to_string(runs)) : options.out_path;
    std::string err_path = options.err_path.empty() ? scratch_path("err" + std::to_string(runs)) : options.err_path;
    run_result result = run_with_streams(arguments, out_path, err_path, options.limit_seconds);
    // Output sent elsewhere by the caller is not read back; result.out stays as run_with_streams
    // left it.
    if (options.out_path.empty())
        result.out = read_file(out_path);
    if (options.err_path.empty())
        result.err = read_file(err_path);
    return result;
}

std::string read_line(running_program& program)
{
    std::string line;
    char c = 0;
    // Every CR is dropped, wherever it stands. At the end of the output the text read so far is
    // returned.
    while (read_byte(program, c) && c != '\n')
        if (c != '\r')
            line += c;
    return line;
}
