#pragma once

#include <filesystem>
#include <string>

namespace zor::test {

// A fresh directory under the system temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& Path() const { return m_path; }
    // Path of `name` inside the directory.
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces a file's content; aborts the test on failure.
void WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace zor::test
