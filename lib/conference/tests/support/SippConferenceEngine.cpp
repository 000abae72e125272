#include "SippConferenceEngine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "PeerProcess.h"
#include "zor/webapi/XmlWriter.h"

namespace conference::test {

namespace {

// The root element's local name of a body, in the groups of this expression
// (an XML declaration or comment does not match: "?" and "!" start no name).
constexpr const char* kRootExpression =
    "&lt;([A-Za-z_][-.A-Za-z0-9_]*:)?([A-Za-z_][-.A-Za-z0-9_]*)[ /&gt;\t\r\n]";

// The headers of a response to the request received last.
constexpr const char* kResponseHeaders =
    "[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n";

std::string Body(const std::string& type, const std::string& body) {
    if (body.empty()) {
        return "Content-Length: 0\n\n";
    }
    return "Content-Type: " + type + "\nContent-Length: [len]\n\n" + body;
}

// The text as an XML attribute value.
std::string Escaped(const std::string& text) {
    zor::webapi::XmlStringWriter writer;
    writer.m_utf8 = true;
    writer.writeEscapedString(text.c_str(), true);
    return writer.m_string;
}

// SIPp's answer to the request received last, then to `next`. The jump is
// the send's own: a command between the send and the next receive would let
// a request that arrives meanwhile find the call in no receive.
std::string Answer(int code, const std::string& body, const std::string& next = "") {
    return "  <send" + (next.empty() ? std::string() : " next=\"" + next + "\"") +
           "><![CDATA[\nSIP/2.0 " + std::to_string(code) + " " + (code < 300 ? "OK" : "Refused") +
           "\n" + kResponseHeaders + Body("application/csta+xml", body) + "]]></send>\n";
}

// The text as a POSIX extended expression that matches it.
std::string Literal(const std::string& text) {
    std::string expression;
    for (const char c : text) {
        if (std::string_view("\\.[](){}*+?|^$").find(c) != std::string_view::npos) {
            expression += '\\';
        }
        expression += c;
    }
    return expression;
}

constexpr const char* kParticipantId = "[$participant_id]";

bool NamesParticipantId(const std::vector<EngineAnswer>& answers) {
    for (const EngineAnswer& answer : answers) {
        for (const EngineEvent& event : answer.then) {
            if (event.document.find(kParticipantId) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

// Actions that read the request's CSeq number into "request_cseq" and the
// root element of its body into "root", and set "is<i>" when that is
// answers[i]'s root and "has<i>" when the body holds answers[i].holding.
// The text is looked for as "text|$": the end of the body matches when the
// text does not, so the variable is set anew for every request.
std::string RootTests(const std::vector<EngineAnswer>& answers) {
    std::string xml =
        "      <ereg regexp=\"[0-9]+\" search_in=\"hdr\" header=\"CSeq:\" check_it=\"true\" "
        "assign_to=\"request_cseq\"/>\n"
        "      <ereg regexp=\"" +
        std::string(kRootExpression) +
        "\" search_in=\"body\" check_it=\"false\" assign_to=\"whole,prefix,root\"/>\n";
    if (NamesParticipantId(answers)) {
        xml +=
            "      <ereg regexp=\"&lt;ParticipantID&gt;([^&lt;]*)&lt;\" search_in=\"body\" "
            "check_it=\"false\" assign_to=\"participant_element,participant_id\"/>\n";
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string n = std::to_string(i);
        xml += "      <strcmp assign_to=\"cmp" + n + "\" variable=\"root\" value=\"" +
               answers[i].root + "\"/>\n      <test assign_to=\"is" + n + "\" variable=\"cmp" + n +
               "\" compare=\"equal\" value=\"0\"/>\n";
        if (!answers[i].holding.empty()) {
            const std::string text = Escaped(answers[i].holding);
            xml += "      <ereg regexp=\"" + Escaped(Literal(answers[i].holding)) +
                   "|$\" search_in=\"body\" check_it=\"false\" assign_to=\"held" + n +
                   "\"/>\n      <strcmp assign_to=\"heldcmp" + n + "\" variable=\"held" + n +
                   "\" value=\"" + text + "\"/>\n      <test assign_to=\"has" + n +
                   "\" variable=\"heldcmp" + n + "\" compare=\"equal\" value=\"0\"/>\n";
        }
    }
    return xml;
}

// The jumps to the answer of the first row that matches; a row with a text
// goes on to the next row when its body does not hold the text.
std::string Jumps(const std::vector<EngineAnswer>& answers) {
    std::string xml;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string n = std::to_string(i);
        if (answers[i].holding.empty()) {
            xml += "  <nop test=\"is" + n + "\" next=\"answer" + n + "\"/>\n";
        } else {
            xml += "  <nop test=\"is" + n + "\" next=\"holds" + n + "\"/>\n  <label id=\"row" +
                   std::to_string(i + 1) + "\"/>\n";
        }
    }
    return xml;
}

// The second half of a row's test with a text: its body must hold it.
std::string HoldingJumps(const std::vector<EngineAnswer>& answers) {
    std::string xml;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i].holding.empty()) {
            const std::string n = std::to_string(i);
            xml += "  <label id=\"holds" + n + "\"/>\n  <nop test=\"has" + n + "\" next=\"answer" +
                   n + "\"/>\n  <nop next=\"row" + std::to_string(i + 1) + "\"/>\n";
        }
    }
    return xml;
}

// The engine's own request in the dialog: From is the INVITE's To with the
// engine's tag, To the INVITE's From (with our tag), to our Contact, by way of
// the proxy that record-routed the dialog.
std::string EngineInfo(const EngineEvent& event, const std::string& next) {
    std::string xml =
        "  <send><![CDATA[\nINFO [$contact] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From:[$invite_to];tag=[pid]engine[call_number]\n"
        "To:[$invite_from]\n"
        "Call-ID: [call_id]\nCSeq: [cseq] INFO\n"
        "Contact: <sip:engine@[local_ip]:[local_port]>\n[$route]\nMax-Forwards: 70\n"
        "Content-Disposition: signal;handling=required\n" +
        Body("application/csta+xml", event.document) +
        "]]></send>\n"
        "  <recv response=\"100\" optional=\"true\"/>\n"
        "  <recv response=\"200\"" +
        (next.empty() ? std::string() : " next=\"" + next + "\"") + ">\n    <action>\n";
    if (event.answered.empty()) {
        xml +=
            "      <ereg regexp=\"^ *0 *$\" search_in=\"hdr\" header=\"Content-Length:\" "
            "check_it=\"true\" assign_to=\"empty\"/>\n"
            "      <ereg regexp=\"Content-Type\" search_in=\"msg\" check_it_inverse=\"true\" "
            "assign_to=\"typed\"/>\n";
    } else {
        xml += "      <ereg regexp=\"" + Escaped(event.answered) +
               "\" search_in=\"body\" check_it=\"true\" assign_to=\"answered\"/>\n";
    }
    return xml + "    </action>\n  </recv>\n";
}

// In the dialog's loop: a MESSAGE (the test's go) counts the batches
// released and picks the next to send.
std::string StagedReceive(const std::vector<std::vector<EngineEvent>>& staged) {
    if (staged.empty()) {
        return {};
    }
    std::string xml =
        "  <recv request=\"MESSAGE\" optional=\"true\" next=\"staged\">\n    <action>\n"
        "      <add assign_to=\"stage\" value=\"1\"/>\n";
    for (std::size_t i = 0; i < staged.size(); ++i) {
        xml += "      <test assign_to=\"go" + std::to_string(i) +
               "\" variable=\"stage\" compare=\"equal\" value=\"" + std::to_string(i + 1) +
               "\"/>\n";
    }
    return xml + "    </action>\n  </recv>\n";
}

const std::string kSdp =
    "v=0\no=engine 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
    "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n";

}  // namespace

std::string CstaDocument(const std::string& root, const std::string& inner) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + kCstaNamespace + "\"";
    return inner.empty() ? text + "/>" : text + ">" + inner + "</" + root + ">";
}

std::string FocusUriTemplate() {
    return "sip:conf-1@[local_ip]:[local_port]";
}

std::string FocusUri(std::uint16_t port) {
    return "sip:conf-1@127.0.0.1:" + std::to_string(port);
}

std::vector<EngineAnswer> EngineOptions::DefaultAnswers() {
    return {
        {"RequestSystemStatus", 200,
         CstaDocument("RequestSystemStatusResponse", "<systemStatus>normal</systemStatus>")},
        {"GetCSTAFeatures", 200,
         CstaDocument("GetCSTAFeaturesResponse",
                      "<supportedServices>"
                      "<callControlServList><clearConnection/><holdCall/><makeCall/>"
                      "<retrieveCall/></callControlServList>"
                      "<logicalServList><setDoNotDisturb/></logicalServList>"
                      "<monitoringServList><monitorStop/></monitoringServList>"
                      "<physDevServList><getDisplay/><setDisplay/><setSpeakerMute/>"
                      "</physDevServList>"
                      "</supportedServices>")},
        {"MakeConnection", 200,
         CstaDocument("MakeConnectionResponse", "<initiatingDevice><deviceID>" +
                                                    FocusUriTemplate() +
                                                    "</deviceID></initiatingDevice>")},
        {"MonitorStart", 200,
         CstaDocument("MonitorStartResponse", std::string("<monitorCrossRefID>") +
                                                  kMonitorCrossRefId + "</monitorCrossRefID>")},
    };
}

std::string EngineScenario(const EngineOptions& options) {
    const std::vector<EngineAnswer>& answers = options.answers;
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"engine\">\n"
        "  <recv request=\"INVITE\">\n    <action>\n"
        "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" check_it=\"true\" "
        "assign_to=\"invite_from\"/>\n"
        "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"To:\" check_it=\"true\" "
        "assign_to=\"invite_to\"/>\n"
        "      <ereg regexp=\"sips?:[^&gt;;]*\" search_in=\"hdr\" header=\"Contact:\" "
        "check_it=\"true\" assign_to=\"contact\"/>\n"
        // The route set of the engine's own requests: the first Record-Route
        // (one proxy), none without.
        "      <ereg regexp=\"Record-(Route: &lt;[^&gt;]*&gt;)\" search_in=\"msg\" "
        "check_it=\"false\" assign_to=\"record_route,route\"/>\n" +
        RootTests({{"RequestSystemStatus", 200, ""}}) +
        (options.staged.empty() ? std::string()
                                : std::string("      <assign assign_to=\"stage\" value=\"0\"/>\n")) +
        "    </action>\n  </recv>\n"
        "  <nop test=\"is0\" next=\"csta\"/>\n"
        // The conference call.
        "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_Record-Route:]\n[last_From:]\n"
        "[last_To:];tag=[pid]engine[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n"
        "Contact: <sip:engine@[local_ip]:[local_port]>" + options.contactParams + "\n" +
        (options.userAgent.empty() ? std::string() : "User-Agent: " + options.userAgent + "\n") +
        options.callHeaders + Body("application/sdp", options.sdp.empty() ? kSdp : options.sdp) +
        "]]></send>\n"
        "  <recv request=\"ACK\" next=\"loop\"/>\n"
        // The CSTA-only dialog: the INVITE's document answered like an INFO's.
        "  <label id=\"csta\"/>\n";
    std::string inviteAnswer =
        CstaDocument("CSTAErrorCode", "<operation>serviceNotSupported</operation>");
    for (const EngineAnswer& answer : answers) {
        if (answer.root == "RequestSystemStatus") {
            inviteAnswer = answer.body;
            break;
        }
    }
    xml +=
        "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_Record-Route:]\n[last_From:]\n"
        "[last_To:];tag=[pid]engine[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n"
        "Contact: <sip:engine@[local_ip]:[local_port]>\n" +
        Body("application/csta+xml", inviteAnswer) +
        "]]></send>\n"
        "  <recv request=\"ACK\"/>\n"
        "  <label id=\"loop\"/>\n"
        "  <recv request=\"INFO\" optional=\"true\" next=\"info\">\n    <action>\n" +
        RootTests(answers) +
        "    </action>\n  </recv>\n" +
        StagedReceive(options.staged) +
        "  <recv request=\"BYE\" next=\"bye\"/>\n"
        "  <label id=\"info\"/>\n" +
        Jumps(answers) +
        Answer(200, CstaDocument("CSTAErrorCode", "<operation>serviceNotSupported</operation>"),
               "loop") +
        HoldingJumps(answers);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const EngineAnswer& answer = answers[i];
        xml += "  <label id=\"answer" + std::to_string(i) + "\"/>\n" +
               Answer(answer.code, answer.body,
                      answer.root == options.trigger && !options.events.empty()
                          ? "events"
                          : (answer.then.empty() ? "loop" : "then" + std::to_string(i)));
    }
    bool events = false;
    bool requests = false;
    const auto sendAll = [&](const std::vector<EngineEvent>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            (list[i].answered.empty() ? events : requests) = true;
            xml += EngineInfo(list[i], i + 1 == list.size() ? "loop" : "");
        }
    };
    xml += "  <label id=\"events\"/>\n";
    sendAll(options.events);
    if (!options.staged.empty()) {
        xml += "  <label id=\"staged\"/>\n";
        for (std::size_t i = 0; i < options.staged.size(); ++i) {
            xml += "  <nop test=\"go" + std::to_string(i) + "\" next=\"stage" + std::to_string(i) +
                   "\"/>\n";
        }
        xml += "  <nop next=\"loop\"/>\n";
        for (std::size_t i = 0; i < options.staged.size(); ++i) {
            xml += "  <label id=\"stage" + std::to_string(i) + "\"/>\n";
            if (options.staged[i].empty()) {
                xml += "  <nop next=\"loop\"/>\n";
            }
            sendAll(options.staged[i]);
        }
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i].then.empty()) {
            xml += "  <label id=\"then" + std::to_string(i) + "\"/>\n";
            sendAll(answers[i].then);
        }
    }
    xml += "  <label id=\"bye\"/>\n" + Answer(200, "") +
           // SIPp refuses a variable it sees used only once (a likely typing error).
           "  <Reference variables=\"request_cseq,whole,prefix,invite_from,invite_to,contact,"
           "record_route,route" +
           (events ? ",empty,typed" : "") + (requests ? ",answered" : "") +
           (NamesParticipantId(answers) ? ",participant_element" : "") + "\"/>\n</scenario>\n";
    return xml;
}

SippConferenceEngine::SippConferenceEngine(const zor::test::TempDir& dir, EngineOptions options) {
    zor::sip::test::SippOptions sipp;
    sipp.directory = dir.Path();
    sipp.name = "engine";
    sipp.scenario = EngineScenario(options);
    sipp.calls = options.dialogs;
    sipp.seconds = options.seconds;
    // Staged batches too: a request of ours can cross a released batch.
    if (options.dialogs > 1 || options.crossing || !options.staged.empty()) {
        // One scenario walks both dialogs in turn: a request of ours can
        // cross the engine's own events, and would otherwise be taken for an
        // unexpected message that ends the dialog. Our UDP retransmission of
        // it is answered once the scenario takes INFOs again.
        sipp.extra = {"-default_behaviors", "all,-abortunexp"};
    }
    m_peer = std::make_unique<zor::sip::test::SippPeer>(std::move(sipp));
}

std::string SippConferenceEngine::Uri() const {
    return "sip:engine@127.0.0.1:" + std::to_string(Port());
}

std::vector<zor::sip::test::SippTraceEntry> SippConferenceEngine::Trace() const {
    return zor::sip::test::ReadSippTrace(m_peer->TracePath());
}

std::string SippConferenceEngine::CallId() const {
    for (const auto& entry : Trace()) {
        if (!entry.received || entry.startLine.rfind("INVITE ", 0) != 0) {
            continue;
        }
        const std::size_t at = entry.text.find("\nCall-ID:");
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t from = entry.text.find_first_not_of(' ', at + 9);
        const std::size_t end = entry.text.find_first_of("\r\n", from);
        return entry.text.substr(from, end - from);
    }
    return {};
}

namespace {

// The number of a traced message's CSeq when its method is `method`; -1
// otherwise.
long CSeqOf(const std::string& message, const std::string& method) {
    const std::size_t at = message.find("\nCSeq:");
    if (at == std::string::npos) {
        return -1;
    }
    const std::size_t end = message.find('\n', at + 1);
    const std::string line = message.substr(at + 7, end - at - 7);
    char* rest = nullptr;
    const long number = std::strtol(line.c_str(), &rest, 10);
    return std::string(rest).find(method) != std::string::npos ? number : -1;
}

}  // namespace

bool SippConferenceEngine::Idle() const {
    std::vector<long> sent;
    std::vector<long> answered;
    std::vector<long> asked;
    std::vector<long> answers;
    for (const auto& entry : Trace()) {
        const bool response = entry.startLine.rfind("SIP/2.0 ", 0) == 0;
        const bool final = response && entry.startLine.rfind("SIP/2.0 1", 0) != 0;
        const bool info = entry.startLine.rfind("INFO ", 0) == 0;
        if (!entry.received && info) {
            sent.push_back(CSeqOf(entry.text, "INFO"));
        } else if (entry.received && final) {
            answered.push_back(CSeqOf(entry.text, "INFO"));
        } else if (entry.received && info) {
            asked.push_back(CSeqOf(entry.text, "INFO"));
        } else if (!entry.received && final) {
            answers.push_back(CSeqOf(entry.text, "INFO"));
        }
    }
    const auto all = [](const std::vector<long>& from, const std::vector<long>& in) {
        return std::all_of(from.begin(), from.end(), [&](long cseq) {
            return std::find(in.begin(), in.end(), cseq) != in.end();
        });
    };
    return all(sent, answered) && all(asked, answers);
}

SippConferenceEngine::Fate SippConferenceEngine::FateOf(const std::string& cseq) const {
    // SIPp writes the block of a request it drops as unexpected right after
    // that request's own entry, whose text then holds it; so the block is
    // in the file before anything the engine sends after the MESSAGE.
    bool seen = false;
    for (const auto& entry : Trace()) {
        if (!seen && entry.received && entry.startLine.rfind("MESSAGE ", 0) == 0 &&
            entry.text.find("\nCSeq: " + cseq + "\n") != std::string::npos) {
            if (entry.text.find("Unexpected UDP message received:") != std::string::npos) {
                return Fate::kDropped;
            }
            seen = true;
        } else if (seen && !entry.received && entry.startLine.rfind("SIP/2.0 ", 0) != 0) {
            return Fate::kTaken;
        }
    }
    return Fate::kPending;
}

bool SippConferenceEngine::Release() {
    const std::string callId = CallId();
    if (callId.empty()) {
        return false;
    }
    // A MESSAGE that comes while the engine is not waiting for a request
    // (it waits for an answer to its own, or is about to answer ours) is
    // taken for an unexpected message and dropped: it goes again, as a new
    // request, until the engine took one.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        if (!Idle()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        ++m_sent;
        const std::string cseq = std::to_string(m_sent) + " MESSAGE";
        if (!SendMessage(callId, cseq)) {
            return false;
        }
        Fate fate = Fate::kPending;
        while (fate == Fate::kPending && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            fate = FateOf(cseq);
        }
        if (fate == Fate::kTaken) {
            return true;
        }
    }
    return false;
}

bool SippConferenceEngine::SendMessage(const std::string& callId, const std::string& cseq) const {
    const std::string message = "MESSAGE " + Uri() +
                                " SIP/2.0\r\n"
                                "Via: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-go-" +
                                cseq.substr(0, cseq.find(' ')) +
                                "\r\n"
                                "From: <sip:test@127.0.0.1>;tag=go\r\n"
                                "To: <" +
                                Uri() +
                                ">\r\n"
                                "Call-ID: " +
                                callId + "\r\nCSeq: " + cseq +
                                "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ssize_t sent = ::sendto(fd, message.data(), message.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    return sent == static_cast<ssize_t>(message.size());
}

std::vector<WireMessage> CstaWireMessages(const endpoint::test::WireCapture& capture,
                                          const char* decodeAs) {
    std::vector<WireMessage> messages;
    const auto rows = capture.Fields("sip && sip.resend == 0",
                                     {"sip.Method", "sip.Status-Code", "sip.CSeq",
                                      "sip.Content-Type", "sip.Content-Length", "xml.tag"},
                                     decodeAs);
    for (const auto& row : rows) {
        if (row.size() < 6) {
            continue;
        }
        WireMessage message;
        message.method = row[0];
        message.status = row[1].empty() ? 0 : std::atoi(row[1].c_str());
        message.cseq = row[2];
        message.contentType = row[3];
        message.length = row[4];
        // "<Name attributes>" of each tag, joined by ",".
        std::size_t from = 0;
        while (from < row[5].size()) {
            std::size_t end = row[5].find(',', from);
            if (end == std::string::npos) {
                end = row[5].size();
            }
            const std::string tag = row[5].substr(from, end - from);
            if (tag.size() > 1 && tag[0] == '<' && tag[1] != '/') {
                message.tags.push_back(tag.substr(1, tag.find_first_of(" />\t\r\n", 1) - 1));
            }
            from = end + 1;
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

std::string MalformedOrExpert(const endpoint::test::WireCapture& capture, const char* decodeAs) {
    const char* filter = "_ws.malformed || _ws.expert";
    const auto rows = capture.Fields(filter, {"frame.number", "_ws.expert.message"}, decodeAs);
    std::string shown;
    for (const auto& row : rows) {
        for (const std::string& field : row) {
            shown += field + " ";
        }
        shown += "\n";
    }
    return shown;
}

}  // namespace conference::test
