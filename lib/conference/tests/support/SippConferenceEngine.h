#pragma once

// SIPp as the CSTA conference engine: one UAS scenario that plays the engine
// on both of a conference's dialogs. An INVITE whose CSTA document is a
// RequestSystemStatus opens the CSTA-only dialog and is answered with that
// document's answer; any other INVITE is the conference call, answered with
// SDP. Both answers copy the INVITE's Record-Route, so a proxy that asked
// to stay on the dialog's path does. On either dialog every INFO is answered by the root element of its
// document, from a table; after the answer to the trigger request (the
// MonitorStart by default) the engine sends its events as INFO requests in
// that dialog and checks that each gets a 200 without a body. A BYE ends
// the dialog. The documents' root elements are told apart with ereg,
// strcmp, test and <nop test=... next=...> (condexec would not gate a jump).
//
// Also the wire checks of a loopback capture of such a conference, with the
// CSTA bodies dissected as XML.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SippPeer.h"
#include "TestFiles.h"
#include "WireCapture.h"

namespace conference::test {

// The ECMA-323 edition 5 namespace name.
inline constexpr const char* kCstaNamespace =
    "http://www.ecma-international.org/standards/ecma-323/csta/ed5";

// A request the engine sends in the dialog: a CSTA event, answered 200
// without a body; or, with `answered`, a request whose 200 must carry a body
// that this regular expression matches.
struct EngineEvent {
    EngineEvent(std::string text, std::string expression = "")
        : document(std::move(text)), answered(std::move(expression)) {}
    std::string document;
    std::string answered;
};

// The answer to a request whose document's root element is `root` (and
// whose body holds `holding`, when set): `code` with `body` (a CSTA
// document; none when empty), where "[$request_cseq]" stands for the CSeq
// number of the request answered; then the engine sends `then`. In the
// documents of `then`, "[$participant_id]" stands for the text of the
// request's ParticipantID element.
struct EngineAnswer {
    std::string root;
    int code = 200;
    std::string body;
    // Sent after the answer, as `events` are after the trigger's.
    std::vector<EngineEvent> then = {};
    // Text the request's body must hold for this answer; any when empty.
    std::string holding = {};
};

// The product a conference engine names in its User-Agent.
inline constexpr const char* kEngineUserAgent = "Brenlo-X7-Conference";

struct EngineOptions {
    // The engine's answers, looked up in order (the first row whose root
    // and text match); a request no row names is
    // answered with a CSTAErrorCode (operation serviceNotSupported).
    std::vector<EngineAnswer> answers = DefaultAnswers();
    // After answering this root the engine sends `events`, in order.
    std::string trigger = "MonitorStart";
    std::vector<EngineEvent> events;
    // Batches the engine sends when the test says so (Release): each MESSAGE
    // it receives in the dialog sends the next batch, and goes unanswered.
    // Each batch holds one event or more: its first request shows the
    // MESSAGE taken.
    std::vector<std::vector<EngineEvent>> staged;
    // Whether a request of ours may cross the engine's events in a single
    // dialog (a conference our call went into sends its own at once); as
    // with two dialogs, it is answered once the scenario takes INFOs again.
    bool crossing = false;
    // Dialogs to end (BYE) before SIPp exits; the bound on the whole run.
    int dialogs = 1;
    int seconds = 40;
    // The User-Agent of the engine's answer to the conference call; none
    // when empty.
    std::string userAgent = kEngineUserAgent;
    // Parameters after the Contact of that answer (a feature tag, say).
    std::string contactParams;
    // Further header lines of that answer, each ending in "\n".
    std::string callHeaders;
    // That answer's SDP; a PCMU line to port 6000 when empty.
    std::string sdp;

    // The answers the engine gives by default: RequestSystemStatus "normal";
    // GetCSTAFeatures with hold, retrieve, clear, makeCall, setSpeakerMute,
    // getDisplay, setDisplay, setDoNotDisturb and monitorStop; MakeConnection
    // with the focus URI (FocusUri); MonitorStart with kMonitorCrossRefId.
    static std::vector<EngineAnswer> DefaultAnswers();
};

// The identifier of the default MonitorStart answer.
inline constexpr const char* kMonitorCrossRefId = "engine-monitor-1";

// A CSTA document: `root` in the ECMA-323 edition 5 namespace around `inner`.
std::string CstaDocument(const std::string& root, const std::string& inner = "");

// The conference URI the default MakeConnection answer gives: on the same
// SIPp (its address and port as SIPp fills them in).
std::string FocusUriTemplate();
// The same for an engine on `port` of 127.0.0.1.
std::string FocusUri(std::uint16_t port);

// The whole scenario document.
std::string EngineScenario(const EngineOptions& options);

// SIPp running the scenario on a free port of 127.0.0.1 (UDP); its trace
// and files in `dir`.
class SippConferenceEngine {
public:
    SippConferenceEngine(const zor::test::TempDir& dir, EngineOptions options);

    bool Started() const { return m_peer->Started(); }
    std::uint16_t Port() const { return m_peer->Port(); }
    // "sip:engine@127.0.0.1:<port>"
    std::string Uri() const;
    // 0 once every dialog passed; -1 while it still runs after `limit`.
    int Wait(std::chrono::milliseconds limit) { return m_peer->Wait(limit); }
    std::string Failure() const { return m_peer->Failure(); }
    std::vector<zor::sip::test::SippTraceEntry> Trace() const;
    // The Call-ID of the first dialog the engine took; empty before.
    std::string CallId() const;
    // Whether every request the engine sent was answered and every request
    // it received was answered: it waits for the next request.
    bool Idle() const;
    // Sends the next of the options' staged batches: a MESSAGE in the first
    // dialog once the engine is idle, again while the engine drops it as
    // unexpected. False when there is no dialog yet, the engine took none
    // within 30 s or a MESSAGE could not be sent.
    bool Release();

private:
    // What became of the MESSAGE of `cseq`, from one reading of the trace:
    // not seen or not handled yet, taken (a request of the engine follows
    // it) or dropped for unexpected.
    enum class Fate { kPending, kTaken, kDropped };
    Fate FateOf(const std::string& cseq) const;
    bool SendMessage(const std::string& callId, const std::string& cseq) const;

    int m_sent = 0;
    std::unique_ptr<zor::sip::test::SippPeer> m_peer;
};

// The decode-as option of the checks.
inline constexpr const char* kCstaDecodeAs = "-d 'media_type==application/csta+xml,xml'";

// The traffic of a capture, as tshark dissects it with a decode-as option
// (by default "-d media_type==application/csta+xml,xml").
struct WireMessage {
    std::string method;  // a request's method, else empty
    int status = 0;      // a response's status code, else 0
    std::string cseq;    // "<number> <method>"
    std::string contentType;
    std::string length;  // Content-Length as sent
    // The names of the body's XML start tags in document order ("MakeCall",
    // "correlatorData", ...); empty without an XML body.
    std::vector<std::string> tags;
};

// Every SIP message of the capture that is not a retransmission, in order.
std::vector<WireMessage> CstaWireMessages(const endpoint::test::WireCapture& capture,
                                          const char* decodeAs = kCstaDecodeAs);
// The frames tshark marks malformed or with an expert note, decoded; empty
// when there are none.
std::string MalformedOrExpert(const endpoint::test::WireCapture& capture,
                              const char* decodeAs = kCstaDecodeAs);

}  // namespace conference::test
