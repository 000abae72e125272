#pragma once

// A helper program of ours run as a child process for one bounded task: in a
// process group of its own, with no descriptor of ours but the three it is
// given, its output collected up to a cap, and killed (with anything it
// started) when the deadline passes.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zor::platform {

struct HelperCommand {
    std::string path;
    std::vector<std::string> arguments;  // after the program's own name
    std::vector<std::string> environment;  // "NAME=value"; nothing else of ours
    // Standard input; none: /dev/null. Handed over in an anonymous memory
    // file, so a helper that never reads it blocks nobody.
    std::optional<std::string> input;
    std::size_t maxOutput = 16 * 1024;
};

struct HelperResult {
    // The helper closed its output and exited before the deadline without
    // writing more than the cap.
    bool finished = false;
    // Its exit status when it finished normally; -1 otherwise.
    int exitCode = -1;
    std::string output;
};

HelperResult RunHelperProcess(const HelperCommand& command,
                              std::chrono::steady_clock::time_point deadline);

// The helper `name`: the program the variable `overrideVariable` names,
// else the one next to the library holding this code, else `buildPath`.
std::string FindHelperProgram(const char* name, const char* overrideVariable,
                              const char* buildPath);

}  // namespace zor::platform
