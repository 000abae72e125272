// A writer process killed at seeded moments leaves a whole file: every call
// it reported saved is there, and every stored call has all its rows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SqliteCli.h"
#include "TestFiles.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The writer program with its standard output on a pipe; killed at the end.
class Writer {
public:
    Writer(const std::string& db, const std::string& settings, long long first, long long count) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> args = {CALL_LOG_WRITER_PATH, db, settings,
                                         std::to_string(first), std::to_string(count)};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
        if (spawned != 0) {
            m_pid = -1;
            throw std::runtime_error("cannot start the writer");
        }
    }
    ~Writer() {
        Kill();
        ::close(m_out);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Reads reports until `n` arrived; false when none came for 30 s.
    bool WaitReports(std::size_t n) {
        while (m_reports.size() < n) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0 || !ReadSome())
                return false;
        }
        return true;
    }
    void Kill() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // After Kill: every report written before the kill.
    const std::set<std::string>& AllReports() {
        while (ReadSome()) {
        }
        return m_reports;
    }

private:
    bool ReadSome() {
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_partial.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = m_partial.find('\n')) != std::string::npos) {
            m_reports.insert(m_partial.substr(0, end));
            m_partial.erase(0, end + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_partial;
    std::set<std::string> m_reports;
};

// What the sqlite3 program prints for `commands` on the file opened
// read-write, as a reader opening it after the kill does.
std::string Cli(const std::string& path, const std::string& commands) {
    const zor::test::ToolResult result = zor::test::RunTool(
        "sh -c " + zor::test::ShellQuote("printf '%s\\n' " + zor::test::ShellQuote(commands) +
                                         " | sqlite3 -bail " + zor::test::ShellQuote(path) +
                                         " 2>&1"));
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// Calls lacking one of their rows (a call of four streams has one
// signaling and one media row, four stream rows and eight of each
// statistics table), then rows whose call is missing.
constexpr const char* kPartial =
    "select count(*) from CallInfo c where "
    "(select count(*) from SignalingInfo where call_id=c.id)<>1 or "
    "(select count(*) from MediaInfo where call_id=c.id)<>1 or "
    "(select count(*) from StreamInfo where call_id=c.id)<>4 or "
    "(select count(*) from StatisticsInfo where call_id=c.id)<>8 or "
    "(select count(*) from TotalStatisticsInfo where call_id=c.id)<>8;"
    "select (select count(*) from SignalingInfo where call_id not in (select id from CallInfo)) + "
    "(select count(*) from MediaInfo where call_id not in (select id from CallInfo)) + "
    "(select count(*) from StreamInfo where call_id not in (select id from CallInfo)) + "
    "(select count(*) from StatisticsInfo where call_id not in (select id from CallInfo)) + "
    "(select count(*) from TotalStatisticsInfo where call_id not in (select id from CallInfo));";

TEST(KilledCallLogWriter, LeavesAWholeFileWithEveryReportedSave) {
    zor::test::TempDir dir;
    const std::string db = dir.Path("CallLog.db");
    const unsigned seeds[] = {11, 23, 37, 41, 53, 67, 71, 83, 97, 101};
    constexpr long long kPerRound = 40;
    std::set<std::string> reported;
    long long first = 1;
    for (const unsigned seed : seeds) {
        std::mt19937 random(seed);
        const std::size_t reports = std::uniform_int_distribution<std::size_t>(0, 30)(random);
        const auto delay = std::chrono::microseconds(
            std::uniform_int_distribution<int>(0, 5000)(random));
        Writer writer(db, dir.Path("settings.json"), first, kPerRound);
        ASSERT_TRUE(writer.WaitReports(reports)) << "seed " << seed;
        std::this_thread::sleep_for(delay);
        writer.Kill();
        for (const auto& r : writer.AllReports())
            reported.insert(r);
        first += kPerRound;

        EXPECT_EQ(Cli(db, "PRAGMA integrity_check;"), "ok\n") << "seed " << seed;
        EXPECT_EQ(Cli(db, kPartial), "0\n0\n") << "seed " << seed;
        std::istringstream stored(Cli(db, "select callID from CallInfo;"));
        std::set<std::string> ids;
        for (std::string line; std::getline(stored, line);)
            ids.insert(line);
        for (const auto& r : reported)
            EXPECT_TRUE(ids.count(r)) << r << " reported saved, missing after seed " << seed;
    }
    // The rounds killed the writer with saves still to do.
    EXPECT_LT(reported.size(), static_cast<std::size_t>(kPerRound) * std::size(seeds));
}

}  // namespace
