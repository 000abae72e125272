/*
 * Gives tests scratch files, external commands and repeatable data: a test can write its input
 * into a temporary directory, pass the returned path to a command and check the captured output.
 * Failed setup throws, while a failed command or unreadable file yields nullopt.
 */
#include "ExternalTool.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zor::base::test {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string; afterwards it
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports filesystem errors there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = m_path + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::optional<std::string> RunTool(const std::string& command, int seconds) {
    const std::string full = "timeout " + std::to_string(seconds) + " " + command;
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    std::size_t got;
    // Drain the pipe to its end before pclose, or a command with much output could block on a full
    // pipe.
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, got);
    }
    const int status = pclose(pipe);
    // `timeout` exits with 124 when the limit passes, so an overrun lands here too and its partial
    // output is dropped.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}

std::string RandomBytes(std::size_t length, unsigned seed) {
    std::mt19937 engine(seed);
    // The distribution is not defined for char types, hence int and the cast below.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(length, '\0');
    for (auto& c : out) {
        c = static_cast<char>(byte(engine));
    }
    return out;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zor::base::test
