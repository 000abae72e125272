#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zor::base::test {

// A private temporary directory, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Writes `bytes` to a file in the directory and returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
};

// Runs a shell command under `timeout` and returns its standard output, or
// nullopt when it fails or runs longer than `seconds`.
std::optional<std::string> RunTool(const std::string& command, int seconds = 30);

// Random bytes from a seeded generator (reproducible test data).
std::string RandomBytes(std::size_t length, unsigned seed);

// Reads a whole file; nullopt if it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

}  // namespace zor::base::test
