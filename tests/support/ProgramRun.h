// Runs one of the built programs as a user's shell would, without a shell, and collects what it printed.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string output;  // standard output and error together
};

// environment: variables set (or, with an empty value, removed) for the program only.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});
