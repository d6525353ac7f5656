#pragma once

// Runs a program as a child process with the given standard input and environment variables (which
// replace inherited ones of the same name), and
// captures its exit status, standard output and standard error.

#include <string>
#include <utility>
#include <vector>

namespace omba::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Open descriptors that stand in for the child's standard input or output instead of the pipes
// (-1 keeps the pipe): a file, a directory, /dev/full. The caller keeps them open and closes them.
struct Redirections {
    int input = -1;
    int output = -1;
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = "",
                         const std::vector<std::pair<std::string, std::string>>& environment = {},
                         const Redirections& redirections = {});

}  // namespace omba::test
