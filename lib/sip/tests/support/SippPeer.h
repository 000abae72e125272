#pragma once

// SIPp as a real SIP peer on loopback: the scenario written to a file in the
// test's directory, its own free port, one call by default, bounded by
// timeout(1); the exit status is the verdict (0 when every call passed), and
// the message trace, error trace and standard error serve failure messages.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PeerProcess.h"

namespace zor::sip::test {

class SippPeer;

inline constexpr char kSippMissing[] = "sipp (package sip-tester) is not installed";

bool HaveSipp();

// A UDP sipp on `port` running a scenario file, its message trace in
// `traceFile`; with a `target` ("127.0.0.1:port") it calls it.
std::unique_ptr<SippPeer> StartSippFile(const std::string& scenarioFile, std::uint16_t port,
                                        const std::string& traceFile, int seconds = 30,
                                        int calls = 1, const std::string& target = "");

// A whole scenario document around `body` (its <send>/<recv>/... elements).
std::string SippScenario(const std::string& body, const std::string& name = "peer");

struct SippOptions {
    std::string directory;  // where <name>.xml and the traces go
    std::string name = "sipp";
    std::string scenario;            // the whole XML document
    std::string scenarioFile;        // or a scenario file already written
    std::string traceFile;           // the message trace elsewhere than <name>.log
    std::uint16_t port = 0;          // local port (-p); 0 picks a free one (again
                                     // when sipp finds it taken)
    std::string transport = "u1";    // -t: u1, t1, tn, ...
    std::string target;              // "127.0.0.1:port": sipp calls it
    int calls = 1;                   // -m
    int seconds = 30;                // the bound on the whole run
    std::vector<std::string> extra;  // more options ("-nr", "-s", "bob", ...)
    bool waitListening = true;       // return once its port is bound
};

// One message of a -trace_msg file.
struct SippTraceEntry {
    double seconds = 0;  // the time of day it was sent or received
    bool received = false;
    std::string startLine;
    std::string text;  // the whole message, lines ending in "\n"
};

// The messages of a -trace_msg file, in order.
std::vector<SippTraceEntry> ReadSippTrace(const std::string& traceFile);

class SippPeer {
public:
    explicit SippPeer(SippOptions options);
    SippPeer(const SippPeer&) = delete;
    SippPeer& operator=(const SippPeer&) = delete;

    // The exit status, or -1 when it has not ended within `limit`.
    int Wait(std::chrono::milliseconds limit) { return m_process->Wait(limit); }
    bool Started() const { return m_process->Started(); }
    std::uint16_t Port() const { return m_options.port; }

    std::string ScenarioPath() const {
        return m_options.scenarioFile.empty() ? Path(".xml") : m_options.scenarioFile;
    }
    // The -trace_msg file: every message sent and received with its time.
    std::string TracePath() const {
        return m_options.traceFile.empty() ? Path(".log") : m_options.traceFile;
    }
    std::string ErrorPath() const { return Path(".err"); }
    // Standard error, the error trace and the message trace, for a failure
    // message.
    std::string Failure() const;

private:
    // Starts sipp on m_options.port and, when asked, waits for its port.
    void Launch();
    std::string Path(const char* suffix) const {
        return m_options.directory + "/" + m_options.name + suffix;
    }

    SippOptions m_options;
    std::unique_ptr<PeerProcess> m_process;
};

}  // namespace zor::sip::test
