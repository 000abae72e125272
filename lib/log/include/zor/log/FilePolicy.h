#pragma once

#include <cstdio>
#include <string>

#include "zor/log/ThreadAppender.h"

namespace zor::log {

// Output policy of "file": one log file written on logger thread 2.
//
// "fileName" is a printf format that receives the NTP seconds and binary
// fraction of the time of each reopen (at most two integer conversions,
// nothing else), then has its $(NAME) references expanded. The file is
// opened for appending (created 0600, missing folders 0700) and starts with
// a banner at every reopen.
class FilePolicy {
public:
    static constexpr LoggerThreadOrd Ordinal = LoggerThreadFile;
    static constexpr const char* TypeName = "file";

    // Throws Appender::CreateException without a usable "fileName".
    FilePolicy(const Priority& priority, const base::json::Object& config);
    ~FilePolicy();

    FilePolicy(const FilePolicy&) = delete;
    FilePolicy& operator=(const FilePolicy&) = delete;

    void DoReopen();
    void DoClose();
    void DoAppend(const Priority& priority, const std::string& text);
    void getConfiguration(base::json::Object& config) const;
    // A new "fileName" reopens the file at once, in the caller's thread.
    void UpdateConfiguration(const base::json::Object& config);

    // The path of the last reopen (empty before the first).
    const std::string& GetPathForTest() const { return m_path; }

    static ThreadAppenderFactory<FilePolicy> m_Factory;

private:
    std::string m_fileName;
    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_flush = false;
};

}  // namespace zor::log
