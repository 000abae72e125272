#pragma once

// baresip as a real user agent on loopback, driven through its ctrl_tcp
// module: netstring-framed JSON commands ({"command","params","token"}),
// answered by {"response":true,"ok","data","token"}, and events
// ({"event":true,"type":"CALL_INCOMING",...}) in between. Its SIP listens on
// 127.0.0.1 only (UDP and TCP on the port, TLS on the next), its media on
// 127.0.0.1, nothing registers (regint=0) and answering is left to Accept().
// Audio runs headless through the aubridge device.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "PeerProcess.h"

namespace zor::sip::test {

inline constexpr char kBaresipMissing[] = "baresip (package baresip-core) is not installed";

bool HaveBaresip();

struct BaresipOptions {
    std::string directory;  // the config folder (-f) and the logs
    std::string user = "bob";
    int seconds = 60;  // the bound on its whole life
    // 48 kHz sources such as "ausine,440" fail on 8 kHz codecs; the bridge
    // takes any rate.
    std::string audioSource = "aubridge,nil";
    // Further lines of its config file, and further account parameters
    // (";audio_codecs=PCMU").
    std::string extraConfig = {};
    std::string accountParams = {};
    std::string audioPlayer = "aubridge,nil";
    // The address its media binds and its SDP names (SIP stays on 127.0.0.1).
    std::string mediaAddress = "127.0.0.1";
};

struct BaresipEvent {
    std::string type;  // "CALL_INCOMING", "CALL_RINGING", "CALL_ESTABLISHED", "CALL_CLOSED", ...
    std::string eventClass;  // "call", "other", ...
    std::string direction;   // "incoming" or "outgoing"
    std::string peerUri;
    std::string id;
    std::string param;
};

// One SIP message of baresip's trace (-s), sent or received.
struct BaresipSipMessage {
    std::string source;       // "127.0.0.1:port"
    std::string destination;  // "127.0.0.1:port"
    std::string text;         // start line, headers, empty line and body

    std::string StartLine() const { return text.substr(0, text.find_first_of("\r\n")); }
    bool StartsWith(const std::string& prefix) const { return text.rfind(prefix, 0) == 0; }
    // The value of the first header of that name (exact case), or empty.
    std::string Header(const std::string& name) const;
    std::string Body() const;
};

// The SIP messages of a baresip console text with its SIP trace, in order.
// baresip's own log lines may land inside a trace's route line (another
// thread writes them); such a line is taken out again.
std::vector<BaresipSipMessage> ParseBaresipTrace(const std::string& log);

struct BaresipResponse {
    bool received = false;  // false: no answer within the time
    bool ok = false;
    std::string data;
};

class BaresipPeer {
public:
    // Starts baresip and connects to its control port (up to 20 s); see Ready().
    explicit BaresipPeer(BaresipOptions options);
    ~BaresipPeer();
    BaresipPeer(const BaresipPeer&) = delete;
    BaresipPeer& operator=(const BaresipPeer&) = delete;

    bool Ready() const { return m_socket >= 0; }
    std::uint16_t SipPort() const { return m_sipPort; }
    // The account's address with its port: what a peer calls.
    std::string Uri() const;

    // Sends one command and waits for its response.
    BaresipResponse Command(const std::string& command, const std::string& params = "",
                            std::chrono::milliseconds limit = std::chrono::seconds(5));
    BaresipResponse Dial(const std::string& uri) { return Command("dial", uri); }
    BaresipResponse Accept() { return Command("accept"); }
    BaresipResponse Hangup() { return Command("hangup"); }
    BaresipResponse Hold() { return Command("hold"); }
    BaresipResponse Resume() { return Command("resume"); }
    BaresipResponse Transfer(const std::string& uri) { return Command("transfer", uri); }

    // Takes the earliest event of `type` not taken before, waiting for it up
    // to `limit`; an empty type when none came.
    BaresipEvent WaitEvent(const std::string& type,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The types of every event seen so far, in order (for failure messages).
    std::vector<std::string> EventTypes() const { return m_types; }

    // Its console and SIP trace, for failure messages.
    std::string Log() const;
    // The SIP messages of its trace so far, in order.
    std::vector<BaresipSipMessage> Messages() const;

private:
    // Writes the configuration for newly picked ports and starts baresip.
    bool Launch();
    // Reads what arrives within `limit` and files it; false when the
    // connection is gone.
    bool Pump(std::chrono::milliseconds limit);
    void File(const std::string& json);

    BaresipOptions m_options;
    std::uint16_t m_sipPort = 0;
    std::uint16_t m_controlPort = 0;
    std::unique_ptr<PeerProcess> m_process;
    int m_socket = -1;
    std::string m_input;
    std::deque<BaresipEvent> m_events;
    std::vector<std::string> m_types;
    std::deque<std::pair<std::string, BaresipResponse>> m_responses;  // by token
    unsigned m_nextToken = 0;
};

}  // namespace zor::sip::test
