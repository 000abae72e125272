#pragma once

#include <string>
#include <string_view>

namespace zor::platform::test {

// A temporary directory for fixture trees (fake /proc, /sys, /etc), removed
// with everything in it when the object goes.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return m_root; }
    // Root() + "/" + relative.
    std::string Path(std::string_view relative) const;

    // Writes a file, making its parent directories.
    void Write(std::string_view relative, std::string_view content) const;
    // A directory where a file is expected reads as an error, even for root.
    void MakeDirectory(std::string_view relative) const;
    void Symlink(std::string_view target, std::string_view relative) const;

private:
    std::string m_root;
};

}  // namespace zor::platform::test
