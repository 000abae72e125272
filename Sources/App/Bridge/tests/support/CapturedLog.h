// The application log's lines (the log hook) while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace orvo::test {

class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const;
    // How many lines contain `text`.
    int count(const std::string& text) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace orvo::test
