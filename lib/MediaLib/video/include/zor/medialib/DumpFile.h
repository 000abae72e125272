#pragma once

// Dumps of a call's media (raw pictures, coded streams) are private: a dump
// goes only into an existing folder that belongs to this user and that no
// one else may write to, and only as a new file of mode 0600, never made
// through a link or over a file already there.

#include <string>

namespace zor::medialib {

// A checked dump folder, held open so that files are made in the folder
// that was checked even if its path is pointed elsewhere later.
class DumpFolder {
public:
    enum class Status { Ok, Missing, NotPrivate };

    DumpFolder() = default;
    ~DumpFolder();
    DumpFolder(const DumpFolder&) = delete;
    DumpFolder& operator=(const DumpFolder&) = delete;

    // Lets the former folder go, then opens and checks `path`; the folder is
    // kept only when the answer is Ok.
    Status open(const std::string& path);
    void close();
    bool is_open() const { return m_fd >= 0; }

    // A new file `name` in the folder, open for writing; -1 when the folder
    // is not open or the file cannot be made (it exists, is a link, ...).
    int create(const std::string& name) const;

private:
    int m_fd = -1;
};

// One-shot form: checks `folder` as DumpFolder::open does and makes `name`
// in it; -1 when either fails.
int CreateDumpFile(const std::string& folder, const std::string& name);

}  // namespace zor::medialib
