#pragma once

// linphonec (package linphone-cli) as a real user agent, driven by commands
// on its standard input and followed through its console lines. Its HOME is
// the options' folder (it opens no transport without .local/share/linphone
// there); SIP listens on UDP only at the given address, RTP binds the media
// address, nothing registers, and sound goes through WAV files
// ("soundcard use files"): `playFile` is what it sends, `recordFile` what it
// receives.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PeerProcess.h"

namespace zor::sip::test {

inline constexpr char kLinphoneMissing[] = "linphonec (package linphone-cli) is not installed";

bool HaveLinphone();

struct LinphoneOptions {
    std::string directory;  // HOME, the config file and the logs
    std::string user = "carol";
    int seconds = 60;  // the bound on its whole life
    std::string sipAddress = "127.0.0.1";
    // The address its RTP binds and its SDP names.
    std::string mediaAddress = "127.0.0.1";
    bool autoAnswer = false;  // -a
    std::string playFile = {};
    std::string recordFile = {};
    // The only audio codecs left enabled, as "codec list" names them with
    // their rate ("opus/48000", "G722/8000", "PCMU/8000"); empty keeps its
    // own choice.
    std::vector<std::string> codecs = {};
    // Further lines of its config file (sections of their own).
    std::string extraConfig = {};
};

class LinphonePeer {
public:
    // Starts linphonec and waits (up to 20 s) for its prompt and SIP socket,
    // then sets up sound and codecs; see Ready().
    explicit LinphonePeer(LinphoneOptions options);
    ~LinphonePeer();
    LinphonePeer(const LinphonePeer&) = delete;
    LinphonePeer& operator=(const LinphonePeer&) = delete;

    bool Ready() const { return m_ready; }
    std::uint16_t SipPort() const { return m_sipPort; }
    // What a peer calls: "sip:<user>@<sip address>:<port>".
    std::string Uri() const;

    // Writes one command line; false when linphonec is gone.
    bool Send(const std::string& command);
    // Takes the earliest console line containing `text` that no wait took
    // before, waiting for it up to `limit`; empty when none came.
    std::string WaitLine(const std::string& text,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

    bool Call(const std::string& uri) { return Send("call " + uri); }
    bool Answer() { return Send("answer"); }
    bool Terminate() { return Send("terminate"); }

    // Its console and error output, for failure messages.
    std::string Log();
    // Its console output so far.
    std::string Console() const;
    // The SIP messages it sent and received so far, in order, each as on
    // the wire (from its debug log).
    std::vector<std::string> SipMessages() const;

    // ---- hold and DTMF ----
    // Holds ("pause") and resumes its current call.
    bool Pause() { return Send("pause"); }
    bool Resume() { return Send("resume"); }
    // Sends one RFC 4733 digit (0-9, *, #) in its current call: a line
    // of that key alone; false for any other character.
    bool SendDigit(char key) {
        return std::string_view("0123456789*#").find(key) != std::string_view::npos &&
               Send(std::string(1, key));
    }
    // ---- end of hold and DTMF ----

private:
    bool Launch();
    bool Configure();
    // Sends `command` and returns what it printed up to the next prompt.
    std::string Run(const std::string& command);
    int Wait(std::chrono::milliseconds limit);
    void Stop();

    LinphoneOptions m_options;
    std::uint16_t m_sipPort = 0;
    pid_t m_pid = -1;
    int m_status = -1;
    int m_input = -1;
    bool m_ready = false;
    std::vector<std::size_t> m_taken;  // where the lines taken start in the console
    std::size_t m_ran = 0;             // console bytes Run() has looked at
};

}  // namespace zor::sip::test
