#pragma once

// facade-pair-peer (the far side of the two-engine tests) in a process of
// its own, asked one command at a time; its home, data and state folders in
// the test's temporary folder. FACADE_PAIR_LOG=1 makes it log to standard
// error, FACADE_PAIR_KEEP=<file> keeps that output.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FacadeCallSide.h"
#include "PeerProcess.h"
#include "TestFiles.h"

namespace facade::test {

class FacadePairPeerProcess {
public:
    // `program`: facade-pair-peer's path; its home, data and state folders
    // and its output files are made in `dir`.
    FacadePairPeerProcess(const std::string& program, const zor::test::TempDir& dir,
                          const std::vector<std::string>& arguments)
        : m_out(dir.Path("peer.out")), m_err(dir.Path("peer.err")) {
        std::vector<std::string> argv = {"env", "HOME=" + dir.MakeDirectory("peer-home"),
                                         "XDG_DATA_HOME=" + dir.Path("peer-home/data"),
                                         "XDG_STATE_HOME=" + dir.Path("peer-home/state"), program};
        if (std::getenv("FACADE_PAIR_LOG") != nullptr) {
            argv.insert(argv.begin() + 1, "FACADE_PAIR_LOG=1");
        }
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_process = std::make_unique<zor::sip::test::PeerProcess>(argv, 240, m_out, m_err, true);
    }

    // The reply lines of the last command (the start-up's first).
    std::vector<std::string> Await(std::chrono::seconds limit = std::chrono::seconds(90)) {
        const std::string prefix = "#" + std::to_string(m_asked) + " ";
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::vector<std::string> lines;
            std::istringstream in(zor::test::ReadWholeFile(m_out));
            for (std::string line; std::getline(in, line);) {
                if (line.rfind(prefix, 0) != 0) {
                    continue;
                }
                if (line == prefix + ".") {
                    return lines;
                }
                lines.push_back(line.substr(prefix.size()));
            }
            if (std::chrono::steady_clock::now() > end || !m_process->Running()) {
                ADD_FAILURE() << "no answer to #" << m_asked << "; stderr tail:\n" << Errors();
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::vector<std::string> AskAll(const std::string& command) {
        ++m_asked;
        if (!m_process->Send(command)) {
            ADD_FAILURE() << "facade-pair-peer does not read " << command;
            return {};
        }
        return Await();
    }
    std::string Ask(const std::string& command) {
        const std::vector<std::string> lines = AskAll(command);
        return lines.empty() ? std::string() : lines.front();
    }
    std::vector<std::string> Events(std::size_t count) {
        std::vector<std::string> events;
        for (const std::string& line : AskAll("events " + std::to_string(count))) {
            events.push_back(Unescape(line));
        }
        return events;
    }
    int Quit() {
        ++m_asked;
        m_process->Send("quit");
        Await();
        m_process->CloseInput();
        return m_process->Wait(std::chrono::seconds(60));
    }
    // FACADE_PAIR_KEEP=<file>: the peer's standard error kept there.
    ~FacadePairPeerProcess() {
        if (const char* keep = std::getenv("FACADE_PAIR_KEEP")) {
            m_process->Stop();
            zor::test::WriteWholeFile(keep, zor::test::ReadWholeFile(m_err));
        }
    }
    std::string Errors() const {
        const std::string text = zor::test::ReadWholeFile(m_err);
        return text.size() <= 6000 ? text : text.substr(text.size() - 6000);
    }

private:
    std::string m_out;
    std::string m_err;
    std::unique_ptr<zor::sip::test::PeerProcess> m_process;
    int m_asked = 0;
};

}  // namespace facade::test
