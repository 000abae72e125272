#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace zor::test {
class TempDir;
}

namespace zor::platform::test {

// A private PulseAudio daemon for one test: HOME and XDG_RUNTIME_DIR in a
// fresh temporary folder D, anonymous clients on the socket D/native, a
// null sink "spk" (its monitor "spk.monitor") and a null source "mic", both
// 48 kHz mono. While it lives this process's PULSE_SERVER names it and
// PULSE_CLIENTCONFIG turns autospawn off; both are restored on destruction,
// when the daemon is killed.
//
// Server() is empty when the daemon is not installed or did not accept
// connections within ten seconds; Log() then says why.
class PulseAudioServer {
public:
    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // "unix:D/native".
    const std::string& Server() const { return m_server; }
    const std::string& Directory() const;
    // Why the daemon is not up, when it is not (its state where it hangs),
    // then its own output so far.
    std::string Log() const;

    // One more 48 kHz mono null sink `name` (its monitor "<name>.monitor"),
    // as a second output device, shown as `description` (no quotes in it;
    // empty: the daemon's "Null Output"); false (with pactl's words in
    // `why`) when the daemon refused it.
    bool AddSink(const std::string& name, std::string* why = nullptr,
                 const std::string& description = {});
    // A capture source `name` that plays what is written to the null sink
    // "<name>.in" (pacat --device=<name>.in, shown as "<name> feed"): a
    // microphone a test speaks into.
    bool AddFedSource(const std::string& name, std::string* why = nullptr);

    static constexpr const char* kSink = "spk";
    static constexpr const char* kSinkMonitor = "spk.monitor";
    static constexpr const char* kSource = "mic";
    static constexpr unsigned kRate = 48000;

private:
    std::unique_ptr<zor::test::TempDir> m_dir;
    pid_t m_pid = -1;
    std::string m_server;
    std::string m_why;  // why the daemon is not up, for Log()
    std::optional<std::string> m_savedServer;
    std::optional<std::string> m_savedClientConfig;
};

// A test on a private daemon of its own, skipped (with the daemon's log)
// where the daemon did not start; else SetUpOnServer sets the test up.
class PulseAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (m_server.Server().empty()) {
            GTEST_SKIP() << m_server.Log();
        }
        SetUpOnServer();
    }
    virtual void SetUpOnServer() {}

    PulseAudioServer m_server;
};

// Runs pactl with `arguments` against the daemon PULSE_SERVER names; true
// when it succeeded. `output`, when given, gets what it printed (stdout and
// stderr).
bool Pactl(const std::string& arguments, std::string* output = nullptr);

}  // namespace zor::platform::test
