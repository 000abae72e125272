#pragma once

#include <stdexcept>
#include <string>

#include "TestFiles.h"

namespace calllog::test {

// What the sqlite3 program prints for `commands` (SQL and dot-commands, one
// per line) on the file at `path`, opened read-only.
inline std::string ReadOnlyCli(const std::string& path, const std::string& commands) {
    const zor::test::ToolResult result = zor::test::RunTool(
        "sh -c " + zor::test::ShellQuote("printf '%s\\n' " + zor::test::ShellQuote(commands) +
                                         " | sqlite3 -bail -readonly " +
                                         zor::test::ShellQuote(path) + " 2>&1"));
    if (result.status != 0) {
        throw std::runtime_error("sqlite3 failed on " + path + ": " + result.output);
    }
    return result.output;
}

// Runs `script` on the file at `path`, read-write (made when missing).
inline void WriteCli(const std::string& path, const std::string& script) {
    const zor::test::ToolResult result = zor::test::RunTool(
        "sh -c " + zor::test::ShellQuote("printf '%s\\n' " + zor::test::ShellQuote(script) +
                                         " | sqlite3 -bail " + zor::test::ShellQuote(path) +
                                         " 2>&1"));
    if (result.status != 0 || !result.output.empty()) {
        throw std::runtime_error("sqlite3 failed on " + path + ": " + result.output);
    }
}

}  // namespace calllog::test
