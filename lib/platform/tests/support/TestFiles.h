#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Files, directories and outside tools for tests. Setup steps throw
// std::runtime_error when they fail, so a test never goes on with half a
// fixture (GoogleTest reports the exception as a failure of the test).
namespace zor::test {

// A fresh directory under the system temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + "/" + relative.
    std::string Path(std::string_view relative) const;

    // Writes a file, making its parent directories; returns its path.
    std::string Write(std::string_view relative, std::string_view content) const;
    // Makes a directory and its parents; returns its path. A directory where
    // a file is expected reads as an error, even for root.
    std::string MakeDirectory(std::string_view relative) const;
    // Makes a symbolic link to `target` (taken as it is), making its parent
    // directories; returns the link's path.
    std::string Symlink(std::string_view target, std::string_view relative) const;

private:
    std::string m_path;
};

// Entry names of a directory (without "." and ".."), sorted; empty when it
// cannot be read.
std::vector<std::string> ListNames(const std::string& directory);

// The permission bits of a path (not following a link), or -1 when there is
// nothing at the path.
int ModeOf(const std::string& path);

// Whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces a file's content (the file is made if missing).
void WriteWholeFile(const std::string& path, std::string_view content);

struct ToolResult {
    int status = -1;  // exit status; -1 when the tool did not exit normally
    std::string output;
};
// Runs a shell command under `timeout` and collects its standard output. A
// command killed at the limit exits with status 124.
ToolResult RunTool(const std::string& command, int seconds = 30);

// Quotes a text as one shell word.
std::string ShellQuote(std::string_view text);

// How often `what` stands in `text`, overlaps counted.
std::size_t CountOf(std::string_view text, std::string_view what);

// Bytes from a seeded generator: reproducible and incompressible test data.
std::string RandomBytes(std::size_t length, unsigned seed);

// The bytes in lower-case hexadecimal, two digits each.
std::string HexOf(std::string_view bytes);

}  // namespace zor::test
