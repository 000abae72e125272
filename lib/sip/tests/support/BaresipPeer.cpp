/*
 * Runs baresip as a child process and talks to it in two ways: JSON commands over a TCP control
 * socket, and its console files, from which the SIP trace is parsed. The constructor launches the
 * process and connects. Command() and WaitEvent() then drive Pump(), which cuts the received bytes
 * into netstrings and passes each to File(), which sorts them into a response queue and an event
 * queue. An event that arrives while a command waits therefore stays queued for a later
 * WaitEvent(), and a response likewise. Nothing reads the socket between those calls.
 */
#include "BaresipPeer.h"

#include <netinet/in.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include "TestFiles.h"

namespace zor::sip::test {

namespace {

using Clock = std::chrono::steady_clock;

// A missing member and a member that is no string both give an empty string, so File() can read
// optional fields unchecked. The value must be a JSON object, since FindMember() requires one.
std::string Member(const rapidjson::Value& object, const char* name) {
    const auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

// The caller owns the returned descriptor; -1 stands for any failure. SOCK_CLOEXEC keeps it from
// leaking into programs the test process executes later.
int ConnectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool HaveBaresip() {
    return HaveProgram("baresip");
}

// Each of up to three attempts has its own 20 s limit. Only an address clash in the log leads to
// another attempt; any other failure leaves m_socket at -1, which Ready() reports as false.
BaresipPeer::BaresipPeer(BaresipOptions options) : m_options(std::move(options)) {
    // Ports something else bound first are picked again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (!Launch()) {
            return;
        }
        // A loaded machine may take seconds to start it.
        const auto taken = [&] {
            return Log().find("Address already in use") != std::string::npos;
        };
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (m_process->Running() && Clock::now() < end) {
            if (m_process->WaitListening(SOCK_STREAM, m_controlPort,
                                         std::chrono::milliseconds(100))) {
                m_socket = ConnectLoopback(m_controlPort);
                break;
            }
            // Looking into the log ends the wait early even when the process keeps running after a
            // failed bind.
            if (taken()) {
                break;
            }
        }
        // The log is read once more here because the process may have ended, and so ended the
        // loop, before the check inside it saw the message.
        if (m_socket >= 0 || !taken()) {
            return;
        }
    }
}

bool BaresipPeer::Launch() {
    // The port after the SIP one takes SIP over TLS, the four after it RTP
    // and RTCP (baresip's own choice would roam over most of the port space).
    m_process.reset();
    // With m_sipPort 5070, TLS takes 5071 and the rtp_ports line below becomes 5072-5075. Both
    // ports are picked anew on each launch, so the two files have to be written after this.
    m_sipPort = FreeSipPort(5);
    m_controlPort = FreeSipPort();
    if (m_sipPort == 0 || m_controlPort == 0) {
        return false;
    }
    const std::string& dir = m_options.directory;
    zor::test::WriteWholeFile(dir + "/config",
                              "poll_method\tepoll\n"
                              "sip_listen\t127.0.0.1:" +
                                  std::to_string(m_sipPort) +
                                  "\n"
                                  "net_interface\t" +
                                  m_options.mediaAddress +
                                  "\n"
                                  "rtp_ports\t" +
                                  std::to_string(m_sipPort + 2) + "-" +
                                  std::to_string(m_sipPort + 5) +
                                  "\n"
                                  "audio_player\t" +
                                  m_options.audioPlayer +
                                  "\n"
                                  "audio_source\t" +
                                  m_options.audioSource +
                                  "\n"
                                  "audio_alert\taubridge,nil\n"
                                  "audio_path\t/usr/share/baresip\n"
                                  "module_path\t/usr/lib/baresip/modules\n"
                                  "module\tg711.so\n"
                                  "module\tausine.so\n"
                                  "module\taubridge.so\n"
                                  "module_app\taccount.so\n"
                                  "module_app\tmenu.so\n"
                                  "module_app\tctrl_tcp.so\n"
                                  "ctrl_tcp_listen\t127.0.0.1:" +
                                  std::to_string(m_controlPort) + "\n" + m_options.extraConfig);
    // Uri() contains the port picked above. accountParams is appended as it stands, so it has to
    // bring its own leading semicolon.
    zor::test::WriteWholeFile(dir + "/accounts", "<" + Uri() + ">;regint=0;answermode=manual" +
                                                     m_options.accountParams + "\n");
    // -4: IPv4 only; -s: the SIP trace goes to the console log.
    m_process = std::make_unique<PeerProcess>(
        std::vector<std::string>{"baresip", "-4", "-s", "-f", dir}, m_options.seconds,
        dir + "/baresip.out", dir + "/baresip.err");
    return m_process->Started();
}

// With a connection, baresip gets up to 500 ms to answer "quit" and up to 500 ms more to end. The
// socket is closed after that, since Command() still needs it. m_process is destroyed after this
// body.
BaresipPeer::~BaresipPeer() {
    if (m_socket >= 0) {
        if (m_process && m_process->Running()) {
            Command("quit", "", std::chrono::milliseconds(500));
            m_process->Wait(std::chrono::milliseconds(500));
        }
        ::close(m_socket);
    }
}

std::string BaresipPeer::Uri() const {
    return "sip:" + m_options.user + "@127.0.0.1:" + std::to_string(m_sipPort);
}

// Each file is read under its own try, so one that is missing does not hide the other. Standard
// output comes first and standard error after it, not interleaved by time.
std::string BaresipPeer::Log() const {
    std::string text;
    for (const char* name : {"/baresip.out", "/baresip.err"}) {
        try {
            text += zor::test::ReadWholeFile(m_options.directory + name);
        } catch (const std::exception&) {
        }
    }
    return "\n--- baresip ---\n" + text;
}

namespace {

// The cast matters because std::isdigit is undefined for negative values, which a plain char can
// hold for bytes above 127.
bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// "127.0.0.1:5070" from `at`: the position after it, or npos when there is
// none.
std::size_t SkipAddress(const std::string& line, std::size_t at) {
    std::size_t colon = at;
    while (colon < line.size() && (IsDigit(line[colon]) || line[colon] == '.')) {
        ++colon;
    }
    if (colon == at || colon == line.size() || line[colon] != ':') {
        return std::string::npos;
    }
    std::size_t end = colon + 1;
    while (end < line.size() && IsDigit(line[end])) {
        ++end;
    }
    return end == colon + 1 ? std::string::npos : end;
}

// "UDP 127.0.0.1:5070 -> 127.0.0.1:5071" and its kin.
bool IsRoute(const std::string& line) {
    // The size check comes first because it guards the access to line[3].
    if (line.size() < 4 || line[3] != ' ' ||
        (line.compare(0, 3, "UDP") != 0 && line.compare(0, 3, "TCP") != 0 &&
         line.compare(0, 3, "TLS") != 0)) {
        return false;
    }
    const std::size_t source = SkipAddress(line, 4);
    // The second address has to end exactly at the end of the line. Foreign text written into the
    // route therefore makes the test fail, which is how ParseBaresipTrace() notices it.
    return source != std::string::npos && line.compare(source, 4, " -> ") == 0 &&
           SkipAddress(line, source + 4) == line.size();
}

}  // namespace

std::vector<BaresipSipMessage> ParseBaresipTrace(const std::string& log) {
    // Each traced message: "ESC[36;1m#", "UDP <source> -> <destination>",
    // the message as it went on the wire, then "ESC[;m".
    std::vector<BaresipSipMessage> messages;
    const std::string start = "#\n";
    const std::string end = "\x1b[;m";
    // Any line that ends in "#" matches this marker as well; the route check below is what tells a
    // traced message from such a line.
    for (std::size_t at = log.find(start); at != std::string::npos; at = log.find(start, at)) {
        at += start.size();
        const std::size_t stop = log.find(end, at);
        std::size_t lineEnd = log.find('\n', at);
        // Without an end marker the last message is still being written or was cut off, so parsing
        // stops with what was found so far.
        if (lineEnd == std::string::npos || stop == std::string::npos || stop < lineEnd) {
            break;
        }
        std::string route = log.substr(at, lineEnd - at);
        if (!IsRoute(route)) {
            // A log line (it starts with a letter) written into the route
            // line: the route goes on in the next line.
            const std::size_t nextEnd = log.find('\n', lineEnd + 1);
            if (nextEnd == std::string::npos || nextEnd > stop) {
                continue;
            }
            const std::string rest = log.substr(lineEnd + 1, nextEnd - lineEnd - 1);
            bool mended = false;
            for (std::size_t cut = route.size(); cut-- > 0 && !mended;) {
                if (std::isalpha(static_cast<unsigned char>(route[cut])) != 0 &&
                    IsRoute(route.substr(0, cut) + rest)) {
                    route = route.substr(0, cut) + rest;
                    // The message text starts after the second half of the route, so the line end
                    // has to move along with it.
                    lineEnd = nextEnd;
                    mended = true;
                }
            }
            if (!mended) {
                continue;
            }
        }
        const std::size_t space = route.find(' ');
        const std::size_t arrow = route.find(" -> ");
        BaresipSipMessage message;
        message.source = route.substr(space + 1, arrow - space - 1);
        message.destination = route.substr(arrow + 4);
        message.text = log.substr(lineEnd + 1, stop - lineEnd - 1);
        messages.push_back(std::move(message));
        // Going on from the end marker keeps a "#" line inside this message from being taken for a
        // new one.
        at = stop;
    }
    return messages;
}

// Parses the whole file anew on each call. An unreadable file gives an empty list, the same as a
// trace without messages.
std::vector<BaresipSipMessage> BaresipPeer::Messages() const {
    try {
        return ParseBaresipTrace(zor::test::ReadWholeFile(m_options.directory + "/baresip.out"));
    } catch (const std::exception&) {
        return {};
    }
}

std::string BaresipSipMessage::Header(const std::string& name) const {
    const std::size_t headersEnd = text.find("\r\n\r\n");
    // The leading line break ties the name to the start of a line, so "To" is not found inside
    // another header's name or value. A match behind the empty line belongs to the body and is
    // rejected below.
    const std::string key = "\r\n" + name + ":";
    const std::size_t at = text.find(key);
    if (at == std::string::npos || (headersEnd != std::string::npos && at > headersEnd)) {
        return "";
    }
    std::size_t value = at + key.size();
    while (value < text.size() && text[value] == ' ') {
        ++value;
    }
    return text.substr(value, text.find("\r\n", value) - value);
}

std::string BaresipSipMessage::Body() const {
    const std::size_t headersEnd = text.find("\r\n\r\n");
    return headersEnd == std::string::npos ? "" : text.substr(headersEnd + 4);
}

// An empty response (received == false) covers a missing connection, a failed send, a lost
// connection and a timeout alike. The token is new for each command, so a late answer to an
// earlier one cannot be taken for this one's.
BaresipResponse BaresipPeer::Command(const std::string& command, const std::string& params,
                                     std::chrono::milliseconds limit) {
    if (m_socket < 0) {
        return {};
    }
    const std::string token = "t" + std::to_string(++m_nextToken);
    rapidjson::StringBuffer json;
    rapidjson::Writer<rapidjson::StringBuffer> writer(json);
    writer.StartObject();
    writer.Key("command");
    writer.String(command.c_str());
    if (!params.empty()) {
        writer.Key("params");
        writer.String(params.c_str());
    }
    writer.Key("token");
    writer.String(token.c_str());
    writer.EndObject();
    // The length counts the JSON bytes only, without colon and comma:
    // {"command":"hangup","token":"t1"} is sent as "33:", those 33 bytes and ",".
    const std::string frame =
        std::to_string(json.GetSize()) + ":" + std::string(json.GetString(), json.GetSize()) + ",";
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process. A partial send counts as a failure.
    if (::send(m_socket, frame.data(), frame.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(frame.size())) {
        return {};
    }
    const auto end = Clock::now() + limit;
    for (;;) {
        // The queue is searched before the clock is checked, so a response filed by the last
        // Pump() still counts when the limit has just passed.
        for (auto it = m_responses.begin(); it != m_responses.end(); ++it) {
            if (it->first == token) {
                BaresipResponse response = it->second;
                m_responses.erase(it);
                return response;
            }
        }
        const auto now = Clock::now();
        if (now >= end || !Pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - now))) {
            return {};
        }
    }
}

// Events of other types stay queued in their order, so a test may wait for them later. Queued
// events are handed out even without a connection, because the socket is checked only after the
// search.
BaresipEvent BaresipPeer::WaitEvent(const std::string& type, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        for (auto it = m_events.begin(); it != m_events.end(); ++it) {
            if (it->type == type) {
                BaresipEvent event = *it;
                m_events.erase(it);
                return event;
            }
        }
        const auto now = Clock::now();
        if (m_socket < 0 || now >= end ||
            !Pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - now))) {
            return {};
        }
    }
}

// Does one poll and at most one read of 4096 bytes. A timeout returns true, so the callers have to
// watch the time themselves; true also does not mean that a whole message arrived.
bool BaresipPeer::Pump(std::chrono::milliseconds limit) {
    pollfd p{m_socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    if (ready <= 0) {
        return ready == 0;
    }
    char buffer[4096];
    const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
    if (n <= 0) {
        return false;
    }
    m_input.append(buffer, static_cast<std::size_t>(n));
    // Netstrings: "<length>:<bytes>,".
    for (;;) {
        const auto colon = m_input.find(':');
        // The colon has to follow one to nine digits and nothing else. The bound of nine keeps
        // std::stoul below within range.
        if (colon == std::string::npos || colon == 0 || colon > 9 ||
            m_input.find_first_not_of("0123456789") != colon) {
            break;
        }
        const std::size_t length = std::stoul(m_input.substr(0, colon));
        // The last 1 is the closing comma: "2:{}," has its colon at 1 and needs 1 + 1 + 2 + 1 = 5
        // bytes. An incomplete netstring stays in m_input until a later Pump() brings the rest.
        if (m_input.size() < colon + 1 + length + 1) {
            break;
        }
        File(m_input.substr(colon + 1, length));
        m_input.erase(0, colon + 1 + length + 1);
    }
    return true;
}

// Text that is no JSON object is dropped, and so is an object with neither an "event" nor a
// "response" member.
void BaresipPeer::File(const std::string& json) {
    rapidjson::Document document;
    document.Parse(json.data(), json.size());
    if (document.HasParseError() || !document.IsObject()) {
        return;
    }
    if (document.HasMember("event")) {
        BaresipEvent event{Member(document, "type"),      Member(document, "class"),
                           Member(document, "direction"), Member(document, "peeruri"),
                           Member(document, "id"),        Member(document, "param")};
        // WaitEvent() removes events from m_events, so the types are kept separately for
        // EventTypes(). The copy has to come before the move below.
        m_types.push_back(event.type);
        m_events.push_back(std::move(event));
    } else if (document.HasMember("response")) {
        BaresipResponse response;
        response.received = true;
        const auto ok = document.FindMember("ok");
        response.ok = ok != document.MemberEnd() && ok->value.IsBool() && ok->value.GetBool();
        response.data = Member(document, "data");
        m_responses.emplace_back(Member(document, "token"), std::move(response));
    }
}

}  // namespace zor::sip::test
