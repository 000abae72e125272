#pragma once

// Real peers (SIPp, kamailio, baresip) started by the tests on loopback:
// free ports away from 5060/5061, and a child process bounded by timeout(1)
// whose output goes to files for failure messages.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zor::sip::test {

// Whether `port` on 127.0.0.1 can be bound for `type` (SOCK_DGRAM, SOCK_STREAM).
bool LoopbackPortFree(int type, std::uint16_t port);

// A port free for both UDP and TCP on loopback, away from 5060/5061; 0 when
// none was found. `span` more ports after it are free too. The ports of its
// last few dozen picks are held for this process: no other test process is
// handed them, nor is this one again.
std::uint16_t FreeSipPort(int span = 0);

// Waits until something has bound the port.
bool WaitBound(int type, std::uint16_t port,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether `program` is an executable in PATH (or is an executable path).
bool HaveProgram(const std::string& program);

// One child process run as `timeout -k 5 <seconds> argv...`, standard input from
// /dev/null (or a pipe), standard output and error into the given files (or /dev/null
// when empty). The destructor ends it (see Stop()).
class PeerProcess {
public:
    PeerProcess(const std::vector<std::string>& argv, int seconds, const std::string& outPath,
                const std::string& errPath);
    // With `pipeInput`, standard input is a pipe that Send writes to (a
    // peer driven by commands); it is closed by CloseInput and by Stop.
    PeerProcess(const std::vector<std::string>& argv, int seconds, const std::string& outPath,
                const std::string& errPath, bool pipeInput);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The exit status (128 + signal when killed; 124 when timeout(1) ended
    // it), or -1 when it has not ended within `limit`.
    int Wait(std::chrono::milliseconds limit);
    bool Running() { return Wait(std::chrono::milliseconds(0)) < 0; }
    // Waits until the process (or one of its children) holds a socket of
    // `type` bound to `port` on loopback; false when it ended first or
    // `timeout` passed. Unlike WaitBound, a port someone else took does not
    // count.
    bool WaitListening(int type, std::uint16_t port,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Whether it ended because a port it was to listen on was taken
    // ("Address already in use" in its error output).
    bool EndedOnTakenPort();
    // Ends the process now: SIGTERM, a second one after a second, SIGKILL
    // when it still lingers. Returns its exit status.
    int Stop();

    // Writes `line` and a line feed to the peer's standard input; false
    // without an input pipe or when the peer no longer reads it.
    bool Send(const std::string& line);
    // The peer sees the end of its input.
    void CloseInput();

private:
    std::string m_errPath;
    int m_input = -1;
    pid_t m_pid = -1;
    int m_status = -1;
};

}  // namespace zor::sip::test
