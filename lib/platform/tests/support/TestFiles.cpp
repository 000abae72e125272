/*
 * Supplies tests with a self-deleting directory, file helpers, a shell runner and small text and
 * byte utilities. TempDir resolves names through Path and writes through WriteWholeFile, so its
 * setup steps throw on failure. The reading helpers instead report failure in their result: an
 * empty value or -1.
 */
#include "TestFiles.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zor::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velmora-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // Errors are dropped because a destructor must not throw.
    std::error_code ignored;
    // Tests may leave the directory without write permission behind.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

std::string TempDir::Path(std::string_view relative) const {
    return m_path + "/" + std::string(relative);
}

std::string TempDir::Write(std::string_view relative, std::string_view content) const {
    const std::string path = Path(relative);
    fs::create_directories(fs::path(path).parent_path());
    WriteWholeFile(path, content);
    return path;
}

std::string TempDir::MakeDirectory(std::string_view relative) const {
    const std::string path = Path(relative);
    fs::create_directories(path);
    return path;
}

std::string TempDir::Symlink(std::string_view target, std::string_view relative) const {
    const std::string path = Path(relative);
    fs::create_directories(fs::path(path).parent_path());
    fs::create_symlink(std::string(target), path);
    return path;
}

std::vector<std::string> ListNames(const std::string& directory) {
    std::vector<std::string> names;
    DIR* d = ::opendir(directory.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    ::closedir(d);
    // readdir gives no fixed order, so sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

int ModeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return -1;
    }
    // The mask drops the file type but keeps setuid, setgid and sticky along with the nine
    // permission bits: 0100644 becomes 0644.
    return int(st.st_mode & 07777);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // If the open failed, nothing is inserted and the result is an empty string.
    text << in.rdbuf();
    return text.str();
}

void WriteWholeFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a write error that appears only then is still caught by the
    // check below.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

ToolResult RunTool(const std::string& command, int seconds) {
    ToolResult result;
    // The shell parses this string, so arguments with spaces or special characters need ShellQuote
    // first.
    const std::string full = "timeout " + std::to_string(seconds) + " " + command;
    std::FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[65536];
    std::size_t n;
    // Reading to end of file before pclose keeps the tool from blocking on a full pipe while this
    // side waits for it.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // WEXITSTATUS is meaningful only after a normal exit; a shell ended by a signal, or a failed
    // pclose, gives -1.
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so this closes the word, adds
            // an escaped quote and reopens it: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::size_t CountOf(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    // Moving on by one character counts overlaps: "aa" stands twice in "aaa". An empty `what`
    // matches at every position and at the end, giving length + 1.
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::string RandomBytes(std::size_t length, unsigned seed) {
    std::mt19937 engine(seed);
    // The distribution is over int because the standard does not allow character types here.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(length, '\0');
    for (char& c : out) {
        c = static_cast<char>(byte(engine));
    }
    return out;
}

std::string HexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        // char may be signed; without the cast a byte such as 0xaf could shift to a negative
        // index. As unsigned it gives 'a' and then 'f'.
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

}  // namespace zor::test
