#pragma once

#include <string>

#include "zor/log/FileSet.h"
#include "zor/log/ThreadAppender.h"

namespace zor::log {

// Output policy of "fileset": a rotating file set (FileSet) written on logger
// thread 2. A reopen starts a new set; a reopen whose configuration no longer
// holds (its directory's variables unset) leaves the appender without a file.
class FileSetPolicy {
public:
    static constexpr LoggerThreadOrd Ordinal = LoggerThreadFile;
    static constexpr const char* TypeName = "fileset";

    // Throws Appender::CreateException on an unusable configuration.
    FileSetPolicy(const Priority& priority, const base::json::Object& config);

    FileSetPolicy(const FileSetPolicy&) = delete;
    FileSetPolicy& operator=(const FileSetPolicy&) = delete;

    void DoReopen() { m_fileSet.Reopen(); }
    void DoClose() { m_fileSet.Close(); }
    void DoAppend(const Priority& priority, const std::string& text) { m_fileSet.Append(text); }
    void getConfiguration(base::json::Object& config) const { m_fileSet.getConfiguration(config); }
    // Starts a new set; throws Appender::CreateException when the result is
    // unusable (the file then stays closed until the next append).
    void UpdateConfiguration(const base::json::Object& config) {
        m_fileSet.UpdateConfiguration(config);
    }

    FileSet& GetFileSet() { return m_fileSet; }

    static ThreadAppenderFactory<FileSetPolicy> m_Factory;

private:
    FileSet m_fileSet;
};

}  // namespace zor::log
