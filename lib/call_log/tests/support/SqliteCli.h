#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestFiles.h"

namespace calllog::test {

// What the sqlite3 program prints for `commands` (SQL and dot-commands, one
// per line) on the file at `path`, opened read-only.
inline std::string ReadOnlyCli(const std::string& path, const std::string& commands) {
    const zor::test::ToolResult result = zor::test::RunTool(
        "sh -c " + zor::test::ShellQuote("printf '%s\\n' " + zor::test::ShellQuote(commands) +
                                         " | sqlite3 -bail -readonly " +
                                         zor::test::ShellQuote(path) + " 2>&1"));
    if (result.status != 0) {
        throw std::runtime_error("sqlite3 failed on " + path + ": " + result.output);
    }
    return result.output;
}

// Runs `script` on the file at `path`, read-write (made when missing).
inline void WriteCli(const std::string& path, const std::string& script) {
    const zor::test::ToolResult result = zor::test::RunTool(
        "sh -c " + zor::test::ShellQuote("printf '%s\\n' " + zor::test::ShellQuote(script) +
                                         " | sqlite3 -bail " + zor::test::ShellQuote(path) +
                                         " 2>&1"));
    if (result.status != 0 || !result.output.empty()) {
        throw std::runtime_error("sqlite3 failed on " + path + ": " + result.output);
    }
}

// The row counts of CallInfo, SignalingInfo, MediaInfo, StreamInfo,
// StatisticsInfo and TotalStatisticsInfo, as the program prints them.
inline std::string RowCounts(const std::string& path) {
    return ReadOnlyCli(path,
                       "select (select count(*) from CallInfo),(select count(*) from "
                       "SignalingInfo),(select count(*) from MediaInfo),(select count(*) "
                       "from StreamInfo),(select count(*) from StatisticsInfo),(select "
                       "count(*) from TotalStatisticsInfo);");
}

// The sqlite3 program holds an exclusive lock on the file for about a
// second; the marker file shows when it has it.
struct LockedFile {
    LockedFile(const std::string& path, const std::string& marker) {
        holder = std::thread([path, marker] {
            zor::test::RunTool("sh -c " +
                               zor::test::ShellQuote(
                                   "printf '%s\\n' 'BEGIN EXCLUSIVE;' '.shell touch " + marker +
                                   "' '.shell sleep 1' 'COMMIT;' | sqlite3 " + path));
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (zor::test::ModeOf(marker) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LockedFile() { holder.join(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    std::thread holder;
};

}  // namespace calllog::test
