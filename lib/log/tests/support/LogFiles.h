#pragma once

#include <string>
#include <vector>

namespace zor::log::test {

// A fresh directory under the temporary directory, removed with everything in
// it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Entry names of a directory (without "." and ".."), sorted; empty when it
// cannot be read.
std::vector<std::string> ListNames(const std::string& directory);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);

// The permission bits of a path (not following a link), or -1.
int ModeOf(const std::string& path);

struct ToolResult {
    int status = -1;  // exit status; -1 when the tool did not exit normally
    std::string output;
};
// Runs a shell command with a time limit and collects its standard output.
ToolResult RunTool(const std::string& command);

// printf-free quoting of a path for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace zor::log::test
