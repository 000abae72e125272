#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zor::net::test {

// An outside program (openssl s_server, s_client, ...) run by a test with its
// standard input held open on a pipe and its standard output and error
// collected from another. Every wait is bounded; the program is killed (its
// whole process group) when the object goes. Setup failures throw
// std::runtime_error.
class ToolProcess {
public:
    // Runs `argv` (searched on PATH) under `timeout` seconds of wall time.
    explicit ToolProcess(const std::vector<std::string>& argv, int timeoutSeconds = 60);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Waits until the collected output holds `text` (true), or the program
    // has ended or `timeout` has passed (false).
    bool WaitFor(const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Everything the program wrote so far (after reading what is there now).
    const std::string& Output();
    // Writes to the program's standard input.
    void Send(const std::string& bytes);
    // Closes its standard input.
    void CloseInput();
    // Waits for the end of the program; its exit status, or -1 when it did not
    // end within `timeout` (it is killed then) or ended by a signal.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool Running();

private:
    // Reads what is ready; waits at most `waitMs` for something. False at the
    // end of the output.
    bool Pump(int waitMs);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_ended = false;
    int m_status = -1;
    std::string m_collected;
};

}  // namespace zor::net::test
