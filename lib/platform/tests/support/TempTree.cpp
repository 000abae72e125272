/*
 * Owns a uniquely named temporary directory and fills it with files, folders and links. The
 * constructor makes the root, the other methods resolve names against it through Path, and the
 * destructor deletes the whole tree.
 */
#include "TempTree.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zor::platform::test {

namespace fs = std::filesystem;

TempTree::TempTree() {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "velmora-tree-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_root = pattern;
}

TempTree::~TempTree() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

std::string TempTree::Path(std::string_view relative) const {
    return m_root + "/" + std::string(relative);
}

void TempTree::Write(std::string_view relative, std::string_view content) const {
    fs::path path = Path(relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void TempTree::MakeDirectory(std::string_view relative) const {
    fs::create_directories(Path(relative));
}

void TempTree::Symlink(std::string_view target, std::string_view relative) const {
    fs::path path = Path(relative);
    fs::create_directories(path.parent_path());
    // The target is stored as given and need not exist, but an existing entry at `path` makes this
    // throw.
    fs::create_symlink(std::string(target), path);
}

}  // namespace zor::platform::test
