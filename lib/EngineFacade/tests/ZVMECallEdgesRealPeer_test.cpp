// The edges of calls through the facade alone inside the test's network
// namespace: SIPp's responses and requests carry a Warning, Record-Route,
// several Vias, Server and User-Agent headers, which the call's signalling
// record reads back; a REFER the application rejects gets 487; a redirect
// answers 301 or 302 with the target as Contact. Over TLS through kamailio,
// the call's peer certificate walks the chain kamailio sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "KamailioCallConfig.h"
#include "KamailioPeer.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "TlsPeers.h"
#include "ZVME/ZVME.h"
#include "zor/sip/SipTLSChannel.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
using zor::net::test::IsolatedVeth;
using Text = std::optional<std::string>;

// A ceiling for a single wait, not for a whole test: a call to Reaches gets the full 30 seconds
// again, however long the steps before it took.
constexpr std::chrono::seconds kLimit{30};

// The names in square brackets are SIPp keywords, filled in when the message is sent. PCMU is the
// one codec listed, so it is what a call can agree on, whether this body serves as SIPp's offer or
// as its answer.
const std::string kPeerSdp =
    "v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
    "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n";

// The headers of a SIPp request inside the call it started.
const std::string kPeerDialog =
    "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
    "From: \"Peer\" <sip:peer@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n"
    "[last_To:]\nCall-ID: [call_id]\nMax-Forwards: 70\n";

// SIPp calls us with `headers` added to its INVITE, ACKs our 200 and then
// runs `after`.
std::string CallingAnswered(const std::string& headers, const std::string& after) {
    // `headers` goes in right after SIPp's own Via, so a Via in it becomes the second one and the
    // topmost still names SIPp, where our responses must go. Its lines must each end in a newline,
    // or the last would run into From. The INVITE's To has no tag; the ACK takes [last_To:] from
    // our 200, which carries the tag that the dialog needs. The provisional responses are
    // optional, so the scenario passes with or without them.
    return "  <send><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
           "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n" +
           headers +
           "From: \"Peer\" <sip:peer@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n"
           "To: <sip:alice@[remote_ip]:[remote_port]>\nCall-ID: [call_id]\nCSeq: 1 INVITE\n"
           "Contact: <sip:peer@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
           "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
           kPeerSdp +
           "]]></send>\n"
           "  <recv response=\"100\" optional=\"true\"/>\n"
           "  <recv response=\"180\" optional=\"true\"/>\n"
           "  <recv response=\"200\"/>\n"
           "  <send><![CDATA[\nACK sip:alice@[remote_ip]:[remote_port] SIP/2.0\n" +
           kPeerDialog + "CSeq: 1 ACK\nContent-Length: 0\n\n]]></send>\n" + after;
}

// The engine, its endpoint and call collection on a profile of their own,
// with PulseAudio's null devices.
struct Engine {
    // The calls the collection announces, each on the main thread.
    struct Created : ZVMECallsEvents {
        // Keeps a reference to the call, so a call announced here lives at least until Stop clears
        // the list, even when the test has dropped its own pointer.
        void OnCallCreated(const std::shared_ptr<ZVMECall>& call) override {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            calls.push_back(call);
        }
        // Taken when the object is built, which happens with the Engine itself: an Engine must be
        // built on the thread that later runs its queue.
        std::thread::id mainThread = std::this_thread::get_id();
        std::vector<std::shared_ptr<ZVMECall>> calls;
    };

    // Fails when the engine does not start; `calls` is null then.
    void Start(const std::string& profile) {
        // The ASSERTs return from Start alone, not from the test, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; without that a test would go on with null pointers. Endpoint
        // and calls are each taken from the object before them, which fixes the order here.
        root = newZVMEMediaEngine(queue);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(Describe(root->initialize(profile)), "ok");
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        calls = endpoint->calls();
        ASSERT_NE(calls, nullptr);
        // Permission for new calls may come some time after initialize, so the main queue is run
        // until it does. The reason code is printed to tell a refusal from a slow start.
        ASSERT_TRUE(queue->RunUntil([&] { return calls->isNewCallAllowed(); }, kLimit))
            << "new calls not allowed, reason " << calls->reasonCode();
        calls->addEventHandler(created);
    }
    // The next incoming call.
    std::shared_ptr<ZVMECall> Incoming(const zor::sip::test::SippPeer& peer) {
        // Waits for the list to grow rather than to be non-empty, because earlier calls stay in
        // it: in a second round `before` is 1 and the wait ends at 2. Sampling after the peer has
        // started loses no call, since announcements arrive on this thread and it is not running
        // the queue in between.
        const std::size_t before = created->calls.size();
        EXPECT_TRUE(queue->RunUntil([&] { return created->calls.size() > before; }, kLimit))
            << peer.Failure();
        // Null after a timeout. The EXPECT above does not stop the test, so callers must check the
        // pointer before using it.
        return created->calls.size() > before ? created->calls.back() : nullptr;
    }
    // Compares for equality, so it suits states in which a call rests until something else
    // happens; one passed through between two checks could be missed. `call` must not be null.
    bool Reaches(const std::shared_ptr<ZVMECall>& call, int state) {
        return queue->RunUntil([&] { return call->state() == state; }, kLimit);
    }
    // Callers drop their own calls, registrations and networking objects first: the last line
    // expects every engine thread to end, and a reference still held could keep part of the engine
    // alive. The null check lets Stop run where Start never obtained the collection.
    void Stop() {
        if (calls) {
            calls->removeEventHandler(created);
        }
        // The handler is already removed, so nothing can refill the list. These references must go
        // before the collection, endpoint and root, which are then released in the reverse of the
        // order Start took them.
        created->calls.clear();
        calls.reset();
        endpoint.reset();
        root.reset();
        // Runs what is still waiting in the queue, so that work left there cannot hold engine
        // objects while the threads are being waited for.
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
    }
    // Declared first and so destroyed last: the engine is created on this queue, and the queue
    // outlives the members below even when a test returns before Stop.
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMECalls> calls;
    // One object for the whole life of the Engine, because Stop must hand removeEventHandler the
    // same handler that Start added.
    std::shared_ptr<Created> created = std::make_shared<Created>();
};

// The values of `header` in the message, one per line of it, in order.
std::vector<std::string> HeaderValues(const std::string& message, const std::string& header) {
    // The newline in the prefix ties the match to the start of a line, so asking for "Route" does
    // not also find "Record-Route". It also means the start line is never matched. Names are
    // compared with their case and exactly one blank after the colon; a value listing several
    // entries with commas stays one string.
    std::vector<std::string> values;
    const std::string prefix = "\n" + header + ": ";
    // The search resumes just after the newline that began this header. The newline ending its
    // value is still ahead, so a header of the same name on the very next line is found too.
    for (std::size_t at = message.find(prefix); at != std::string::npos;
         at = message.find(prefix, at + 1)) {
        const std::size_t begin = at + prefix.size();
        // When the value is the last thing in the message, find gives npos and the length becomes
        // larger than what is left; substr then simply takes the rest.
        values.push_back(message.substr(begin, message.find('\n', begin) - begin));
    }
    return values;
}

// Builds the form in which the signalling record gives its lists: CRLF between entries and none at
// the end, so {"a", "b"} becomes "a\r\nb" and an empty list an empty string.
std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\r\n") + line;
    }
    return text;
}

// The first message of the trace SIPp sent (or received) whose start line
// begins with `start`.
std::string TracedMessage(const std::string& trace, bool received, const std::string& start) {
    // `received` is meant from SIPp's side: our BYE is a received message, SIPp's INVITE a sent
    // one. Without a match the result is empty, which then fails the caller's comparison instead
    // of crashing it.
    for (const auto& entry : zor::sip::test::ReadSippTrace(trace)) {
        // rfind with position 0 can match at the very beginning only, which makes it a prefix test
        // that does not scan the rest of the line.
        if (entry.received == received && entry.startLine.rfind(start, 0) == 0) {
            return entry.text;
        }
    }
    return {};
}

// Our INVITE's final response as the call's signalling record reads it:
// the status, the Warning's parts, the route set from the Record-Route
// values in reverse, and the Server's product tokens one per line.
TEST(CallEdgesRealPeer, OutgoingCallsReadTheResponsesSignalling) {
    FACADE_SIPP_PULSE_OR_SKIP(pulse);
    // Declared ahead of the engine in each test, so the devices are released after it.
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;
    Engine engine;
    ASSERT_NO_FATAL_FAILURE(engine.Start("CallEdgesOut"));
    struct Row {
        const char* name;
        std::string response;  // SIPp's answer to our INVITE, then what follows
        // Chooses the state to wait for, and whether the test hangs up and checks the BYE
        // afterwards.
        bool answered;
        std::int64_t code;
        std::string reason;
        // The 200 carries no Warning; the record is then expected to give 0 with an empty host and
        // text.
        std::int64_t warningCode;
        std::string warningHost;
        std::string warningText;
        // "{port}" stands for SIPp's port.
        std::string route;
        std::string server;
    };
    // SIPp copies each [last_...] header from the message it received last, as a response must
    // repeat them. The tag is added to To because our first INVITE has none there, and our ACK and
    // BYE need it to belong to the dialog.
    const std::string dialog =
        "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]sipp[call_number]\n[last_Call-ID:]\n"
        "[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\n";
    // In the first row, 399 gw.example.org "No common codec" splits into the code, the host and
    // the text without its quotes. In the second, the Record-Route lines run callee, caller on the
    // wire and are expected as caller, callee, without angle brackets; the Server value breaks at
    // its blank into two lines.
    const Row rows[] = {
        {"488 with a Warning",
         "  <send><![CDATA[\nSIP/2.0 488 Not Acceptable Here\n" + dialog +
             "Warning: 399 gw.example.org \"No common codec\"\nContent-Length: 0\n\n]]></send>\n"
             "  <recv request=\"ACK\"/>\n",
         false, 488, "Not Acceptable Here", 399, "gw.example.org", "No common codec", "", ""},
        // Both route entries are SIPp itself: our ACK and BYE reach it.
        {"200 with Record-Route and Server",
         "  <send><![CDATA[\nSIP/2.0 200 OK\n" + dialog +
             "Record-Route: <sip:127.0.0.1:[local_port];lr;n=callee>\n"
             "Record-Route: <sip:127.0.0.1:[local_port];lr;n=caller>\n"
             "Server: AcmeGW/2.1 sipstack/7\n"
             "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
             kPeerSdp +
             "]]></send>\n"
             "  <recv request=\"ACK\"/>\n"
             "  <recv request=\"BYE\"/>\n"
             "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
             "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n",
         true, 200, "OK", 0, "", "",
         "sip:127.0.0.1:{port};lr;n=caller\r\nsip:127.0.0.1:{port};lr;n=callee",
         "AcmeGW/2.1\r\nsipstack/7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Chosen before anything else in the row, since the peer's command, the URL we call and
        // the expected route all need the same number.
        const std::uint16_t port = zor::sip::test::FreeSipPort();
        // The row's index, from the distance between its address and the array's start. This needs
        // the loop to go by reference; a copy would have an unrelated address. The files become
        // out0 and out1.
        const std::string name = std::string("out") + std::to_string(&row - rows);
        const std::string trace = dir.Path(name + ".log");
        zor::test::WriteWholeFile(
            dir.Path(name + ".xml"),
            zor::sip::test::SippScenario("  <recv request=\"INVITE\"/>\n" + row.response));
        auto peer = zor::sip::test::StartSippFile(dir.Path(name + ".xml"), port, trace, 60);
        ASSERT_TRUE(peer->Started());
        ZVMEErrorPtr error;
        // The peer has been confirmed as started before this, so our INVITE does not go to a port
        // where nobody answers yet.
        std::shared_ptr<ZVMECall> call = engine.calls->createNewCall(
            Text("sip:bob@127.0.0.1:" + std::to_string(port)), Text("Bob"), &error);
        ASSERT_NE(call, nullptr) << Describe(error);
        EXPECT_EQ(Describe(call->invite()), "ok");
        if (row.answered) {
            ASSERT_TRUE(engine.Reaches(call, 10)) << "state " << call->state();
        } else {
            // A refused call ends in the same state as one hung up after being answered; the
            // response code checked below is what tells the two apart.
            ASSERT_TRUE(engine.Reaches(call, 17)) << "state " << call->state();
        }
        std::shared_ptr<ZVMECallInfo> info = call->callInfo();
        ASSERT_NE(info, nullptr);
        std::shared_ptr<ZVMECallSignalingInfo> signaling = info->signalingInfo();
        ASSERT_NE(signaling, nullptr);
        std::string route = row.route;
        // Starting over from the front each time still ends, as the digits put in never contain
        // the placeholder. Six is the length of "{port}", which the second row's route holds
        // twice.
        for (std::size_t at = route.find("{port}"); at != std::string::npos;
             at = route.find("{port}")) {
            route.replace(at, 6, std::to_string(port));
        }
        EXPECT_EQ(signaling->SIPInviteResponseCode(), row.code);
        EXPECT_EQ(signaling->SIPInviteResponseMessage(), row.reason);
        EXPECT_EQ(signaling->SIPInviteWarningCode(), row.warningCode);
        EXPECT_EQ(signaling->SIPInviteWarningHost(), row.warningHost);
        EXPECT_EQ(signaling->SIPInviteWarningMessage(), row.warningText);
        EXPECT_EQ(signaling->SIPRoute(), route);
        EXPECT_EQ(signaling->remoteSIPServer(), row.server);
        if (row.answered) {
            // SIPp's scenario for this row waits for the BYE, so without the hangup it could not
            // finish and the Wait below would fail.
            EXPECT_EQ(Describe(call->hangup()), "ok");
            ASSERT_TRUE(engine.Reaches(call, 17));
            // The BYE went by the route: its Route headers name both entries.
            const std::string bye = TracedMessage(trace, true, "BYE ");
            // Opens with the angle bracket because Route headers keep it, while SIPRoute gives the
            // bare URLs. The order is the same in both: the caller entry comes first and is the
            // next hop.
            const std::string at = "<sip:127.0.0.1:" + std::to_string(port);
            EXPECT_EQ(HeaderValues(bye, "Route"),
                      (std::vector<std::string>{at + ";lr;n=caller>", at + ";lr;n=callee>"}))
                << bye;
        }
        // SIPp exits with 0 once its call has completed the whole scenario, so this also proves
        // that the ACK arrived, including the one for the 488.
        EXPECT_EQ(peer->Wait(20s), 0) << zor::test::ReadWholeFile(trace);
        // Clears the ended call from the collection before the next row places its own.
        EXPECT_EQ(Describe(engine.calls->removeTerminatedCalls()), "ok");
    }
    engine.Stop();
}

// SIPp's INVITE comes with two Vias, two Record-Routes and a User-Agent;
// the answered call reads them back; a REFER the application rejects is
// answered 487 and the call stays.
TEST(CallEdgesRealPeer, AnIncomingCallReadsItsRouteViasAndUserAgentAndRejectsATransfer) {
    FACADE_SIPP_PULSE_OR_SKIP(pulse);
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;
    Engine engine;
    ASSERT_NO_FATAL_FAILURE(engine.Start("CallEdgesIn"));

    const std::string headers =
        "Via: SIP/2.0/UDP 192.0.2.10:5060;received=192.0.2.10;branch=z9hG4bKedge1\n"
        "Record-Route: <sip:[local_ip]:[local_port];lr;n=first>\n"
        "Record-Route: <sip:[local_ip]:[local_port];lr;n=second>\n"
        "User-Agent: PeerPhone/3.0 libpeer/1.2\n";
    // The pause separates the REFER from the ACK before it. The CSeq numbers rise from 1 for the
    // INVITE to 2 and 3, as requests in one dialog must. The BYE's 200 shows that the call was
    // still there after the refusal, and that BYE is what ends it: the test never hangs up.
    const std::string refer =
        "  <pause milliseconds=\"300\"/>\n"
        "  <send><![CDATA[\nREFER sip:alice@[remote_ip]:[remote_port] SIP/2.0\n" +
        kPeerDialog +
        "CSeq: 2 REFER\nContact: <sip:peer@[local_ip]:[local_port]>\n"
        "Refer-To: <sip:carol@192.0.2.5>\nReferred-By: <sip:peer@[local_ip]:[local_port]>\n"
        "Content-Length: 0\n\n]]></send>\n"
        "  <recv response=\"100\" optional=\"true\"/>\n"
        "  <recv response=\"487\"/>\n"
        "  <send><![CDATA[\nBYE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n" +
        kPeerDialog +
        "CSeq: 3 BYE\nContent-Length: 0\n\n]]></send>\n"
        "  <recv response=\"200\"/>\n";
    zor::sip::test::SippOptions options;
    options.directory = dir.Path();
    options.name = "in";
    options.scenario = zor::sip::test::SippScenario(CallingAnswered(headers, refer));
    options.target = std::string(IsolatedVeth::kAddress) + ":5060";
    // Sets SIPp's local address, and with it what [local_ip] becomes in Via, Contact and
    // Record-Route.
    options.extra = {"-i", IsolatedVeth::kAddress};
    // SIPp is the caller here and sends its INVITE by itself; the test waits for the call to be
    // announced instead.
    options.waitListening = false;
    options.seconds = 60;
    zor::sip::test::SippPeer peer(std::move(options));
    std::shared_ptr<ZVMECall> call = engine.Incoming(peer);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(engine.Reaches(call, 7)) << "state " << call->state();
    EXPECT_EQ(Describe(call->answer()), "ok");
    ASSERT_TRUE(engine.Reaches(call, 10)) << "state " << call->state();

    // The expected values come from the INVITE as SIPp really sent it, since its port and branch
    // are settled only when it runs.
    const std::string invite = TracedMessage(peer.TracePath(), false, "INVITE ");
    ASSERT_FALSE(invite.empty()) << peer.Failure();
    std::vector<std::string> route = HeaderValues(invite, "Record-Route");
    ASSERT_EQ(route.size(), 2u) << invite;
    for (std::string& entry : route) {
        // Drops the first and the last character: of the 7 in "<sip:a>", substr(1, 5) keeps
        // "sip:a".
        entry = entry.substr(1, entry.size() - 2);  // the URL inside <>
    }
    const std::vector<std::string> vias = HeaderValues(invite, "Via");
    ASSERT_EQ(vias.size(), 2u) << invite;
    std::shared_ptr<ZVMECallSignalingInfo> signaling = call->callInfo()->signalingInfo();
    ASSERT_NE(signaling, nullptr);
    // As the called side we expect the route in the order received, first then second, unlike the
    // outgoing call, where it is reversed.
    EXPECT_EQ(signaling->SIPRoute(), JoinedLines(route));
    EXPECT_EQ(signaling->SIPVias(), JoinedLines(vias));
    EXPECT_EQ(signaling->remoteSIPUserAgent(), "PeerPhone/3.0\r\nlibpeer/1.2");

    // The REFER brings the call to this state. The target must be read and the transfer rejected
    // from here, while SIPp is waiting for its 487.
    ASSERT_TRUE(engine.Reaches(call, 15)) << "state " << call->state() << peer.Failure();
    EXPECT_EQ(call->transferTargetURL(), "sip:carol@192.0.2.5");
    EXPECT_EQ(Describe(call->rejectTransfer()), "ok");
    EXPECT_EQ(peer.Wait(kLimit), 0) << peer.Failure();
    ASSERT_TRUE(engine.Reaches(call, 17)) << "state " << call->state();
    const std::string rejected = TracedMessage(peer.TracePath(), true, "SIP/2.0 487");
    // The newlines on both sides match the whole CSeq line, so the 487 is known to answer the
    // REFER and not some other request.
    EXPECT_NE(rejected.find("\nCSeq: 2 REFER\n"), std::string::npos) << rejected;
    // `signaling` and `call` live in the test's own scope, so they have to be dropped by hand
    // before Stop checks that the engine is gone.
    signaling.reset();
    call.reset();
    engine.Stop();
}

// A redirect answers the ringing INVITE with 301 when permanent, else 302,
// its Contact the target given.
TEST(CallEdgesRealPeer, RedirectsAnswerPermanentlyOrTemporarilyWithTheTarget) {
    FACADE_SIPP_PULSE_OR_SKIP(pulse);
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;
    Engine engine;
    ASSERT_NO_FATAL_FAILURE(engine.Start("CallEdgesRedirect"));
    struct Row {
        // Unset leaves the choice to the facade, which is expected to pick the temporary redirect.
        std::optional<bool> permanent;
        int status;
    };
    const Row rows[] = {{true, 301}, {false, 302}, {std::nullopt, 302}};
    const std::string target = "sip:carol@192.0.2.5:5070";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        const std::string status = std::to_string(row.status);
        // CallingAnswered cannot serve here, as it waits for a 200. This scenario names the
        // expected status as the one final response, so a 302 in place of a 301 makes SIPp fail,
        // before the trace is even looked at.
        const std::string scenario =
            "  <send><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
            "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
            "From: \"Peer\" <sip:peer@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n"
            "To: <sip:alice@[remote_ip]:[remote_port]>\nCall-ID: [call_id]\nCSeq: 1 INVITE\n"
            "Contact: <sip:peer@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
            "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
            kPeerSdp +
            "]]></send>\n"
            "  <recv response=\"100\" optional=\"true\"/>\n"
            "  <recv response=\"180\" optional=\"true\"/>\n"
            "  <recv response=\"" +
            status +
            "\"/>\n"
            "  <send><![CDATA[\nACK sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
            "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
            "From: \"Peer\" <sip:peer@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n"
            "[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\n"
            "Content-Length: 0\n\n]]></send>\n";
        zor::sip::test::SippOptions options;
        options.directory = dir.Path();
        // Two rows expect 302; the suffix keeps the unset one from using the same file names as
        // the other.
        options.name = "redirect" + status + (row.permanent ? "" : "-default");
        options.scenario = zor::sip::test::SippScenario(scenario);
        options.target = std::string(IsolatedVeth::kAddress) + ":5060";
        options.extra = {"-i", IsolatedVeth::kAddress};
        options.waitListening = false;
        options.seconds = 60;
        zor::sip::test::SippPeer peer(std::move(options));
        std::shared_ptr<ZVMECall> call = engine.Incoming(peer);
        ASSERT_NE(call, nullptr);
        ASSERT_TRUE(engine.Reaches(call, 7)) << "state " << call->state();
        EXPECT_EQ(Describe(call->redirect(Text(target), row.permanent)), "ok");
        EXPECT_EQ(peer.Wait(kLimit), 0) << peer.Failure();
        // A redirect finishes the call on our side without a hangup.
        EXPECT_TRUE(engine.Reaches(call, 17)) << "state " << call->state();
        const std::string response = TracedMessage(peer.TracePath(), true, "SIP/2.0 " + status);
        // Comparing whole lists also rejects a second Contact or one with parameters after the
        // bracket.
        EXPECT_EQ(HeaderValues(response, "Contact"), std::vector<std::string>{"<" + target + ">"})
            << response;
        EXPECT_EQ(Describe(engine.calls->removeTerminatedCalls()), "ok");
    }
    engine.Stop();
}

// Registered over TLS with kamailio, which presents a leaf and the
// intermediate that issued it, we call bob (a SIPp registered over UDP)
// through it: the call's peer certificate is kamailio's leaf, its signer
// the intermediate, then nothing.
TEST(CallEdgesRealPeer, OverTlsTheCallsPeerCertificateWalksTheProxysChain) {
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    if (!zor::sip::test::HaveKamailio() || !zor::sip::test::HaveKamailioTls()) {
        GTEST_SKIP() << "kamailio with its tls module (kamailio-tls-modules) is not installed";
    }
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    zor::platform::test::PulseAudioServer pulse;
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;
    using endpoint::test::kProxyAddress;

    const zor::net::test::TestPki pki;
    // The proxy is addressed by IP, so the certificate names that address as a subjectAltName of
    // type IP as well as in its CN.
    const std::string leaf =
        pki.Issue("proxy", std::string("/C=UA/O=Velmora Test/CN=") + kProxyAddress,
                  std::string("subjectAltName=IP:") + kProxyAddress + "\n", true);
    const std::string leafPem = zor::net::test::Slurp(leaf);
    const std::string intermediatePem = zor::net::test::Slurp(pki.IntermediateCert());
    // Just the root is trusted, so the leaf can be verified only with the intermediate that
    // kamailio sends along. The setting is static and belongs to the process, not to this engine.
    SipTLSChannel::SetTrustedCAFile(pki.RootCert());
    // A destructor also runs when a failed ASSERT returns early, so the test's root does not stay
    // set for the tests that follow. Declared before the engine, it acts after the engine is
    // destroyed.
    struct Untrust {
        ~Untrust() { SipTLSChannel::SetTrustedCAFile(std::string()); }
    } untrust;

    const std::string run = dir.MakeDirectory("kamailio");
    const std::string control = run + "/ctl";
    // Asks for a port with a free one next to it, because TLS listens on port + 1: with 5080 for
    // UDP it would be 5081.
    const std::uint16_t port = zor::sip::test::FreeSipPort(1);
    ASSERT_NE(port, 0);
    const auto tlsPort = static_cast<std::uint16_t>(port + 1);
    // The chain file holds the leaf first and its issuer after it, the order TLS expects and the
    // one the test later walks. The key's path is the leaf's with its last four characters
    // replaced by ".key", so the leaf's path must end in a dot and three letters.
    zor::sip::test::KamailioProcess kamailio(
        dir.Write("kamailio/kamailio.cfg",
                  endpoint::test::KamailioCallConfig(
                      port, control, std::nullopt,
                      endpoint::test::KamailioTls{tlsPort,
                                                  dir.Write("chain.pem", leafPem + intermediatePem),
                                                  leaf.substr(0, leaf.size() - 4) + ".key"})),
        run, 120);
    ASSERT_TRUE(kamailio.Started());
    const auto end = std::chrono::steady_clock::now() + kLimit;
    // A started process may not answer yet, so its control channel is asked until a reply mentions
    // the uptime. The deadline is checked on each round and prints kamailio's log when it passes.
    while (zor::sip::test::KamailioControl(control, "core.uptime").find("uptime") ==
           std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << kamailio.Log();
        std::this_thread::sleep_for(50ms);
    }

    // bob: one SIPp registers him with digest, naming another SIPp, which
    // answers, as his contact.
    const std::uint16_t bobPort = zor::sip::test::FreeSipPort();
    // A call over TLS offers SRTP only: bob answers with a key (RFC 4568's
    // example).
    const std::string securedSdp =
        "v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
        "m=audio [media_port] RTP/SAVP 0\na=rtpmap:0 PCMU/8000\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR\n"
        "a=sendrecv\n";
    // bob's 200 carries kamailio's Record-Route back: our ACK and BYE go
    // through it.
    zor::test::WriteWholeFile(
        dir.Path("bob.xml"),
        zor::sip::test::SippScenario(
            "  <recv request=\"INVITE\"/>\n"
            "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_Record-Route:]\n[last_From:]\n"
            "[last_To:];tag=[pid]sipp[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n"
            "Contact: <sip:bob@[local_ip]:[local_port]>\nContent-Type: application/sdp\n"
            "Content-Length: [len]\n\n" +
            securedSdp +
            "]]></send>\n"
            "  <recv request=\"ACK\"/>\n"
            "  <recv request=\"BYE\"/>\n"
            "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
            "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n"));
    // Bob must be listening before he is registered as reachable and called.
    auto bob = zor::sip::test::StartSippFile(dir.Path("bob.xml"), bobPort, dir.Path("bob.log"), 90);
    ASSERT_TRUE(bob->Started());
    // Shared by both REGISTER requests, which differ in CSeq and credentials. The Contact gives
    // bobPort, where the answering SIPp listens, not the port of the SIPp that registers.
    const std::string registerHead =
        "REGISTER sip:" + std::string(kProxyAddress) +
        " SIP/2.0\nVia: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:bob@" +
        kProxyAddress + ">;tag=[pid]reg\nTo: <sip:bob@" + kProxyAddress +
        ">\nCall-ID: [call_id]\nContact: <sip:bob@127.0.0.1:" + std::to_string(bobPort) +
        ">\nExpires: 600\nMax-Forwards: 70\nContent-Length: 0\n";
    zor::sip::test::SippOptions registering;
    registering.directory = dir.Path();
    registering.name = "bob-register";
    // With auth="true" SIPp keeps the challenge from the 401, and the [authentication] keyword in
    // the second request answers it. The retransmissions cover a datagram lost on UDP.
    registering.scenario = zor::sip::test::SippScenario(
        "  <send retrans=\"500\"><![CDATA[\n" + registerHead +
        "CSeq: 1 REGISTER\n\n]]></send>\n"
        "  <recv response=\"401\" auth=\"true\"/>\n"
        "  <send retrans=\"500\"><![CDATA[\n" +
        registerHead + "CSeq: 2 REGISTER\n[authentication username=bob password=" +
        endpoint::test::kBobPassword + "]\n\n]]></send>\n  <recv response=\"200\"/>\n");
    registering.target = std::string(kProxyAddress) + ":" + std::to_string(port);
    registering.waitListening = false;
    zor::sip::test::SippPeer registrar(std::move(registering));
    // Finished before we call: kamailio finds bob through the contact this registration stores.
    ASSERT_EQ(registrar.Wait(kLimit), 0) << registrar.Failure() << kamailio.Log();

    Engine engine;
    ASSERT_NO_FATAL_FAILURE(engine.Start("CallEdgesTls"));
    std::shared_ptr<ZVMENetworking> networking = engine.endpoint->networking();
    ASSERT_NE(networking, nullptr);
    // Applied before the registration is configured and enabled, so that its first connection
    // already uses it. The other three settings are left unset.
    ASSERT_EQ(
        Describe(networking->setSecureSIPSettings(std::nullopt, 2, std::nullopt, std::nullopt)),
        "ok");
    std::shared_ptr<ZVMESIPRegistration> registration = engine.endpoint->SIPRegistration();
    ASSERT_NE(registration, nullptr);
    const std::string proxy = std::string(kProxyAddress) + ":" + std::to_string(tlsPort);
    EXPECT_EQ(
        Describe(registration->setSIPRegistration(
            std::string("sip:alice@") + kProxyAddress, "sip:" + proxy + ";transport=tls", "alice",
            endpoint::test::kAlicePassword, 3600, 30, 60, false, true, std::nullopt, std::nullopt)),
        "ok");
    EXPECT_EQ(Describe(registration->enable()), "ok");
    // The call goes through the same proxy, so we wait until it has accepted alice.
    ASSERT_TRUE(engine.queue->RunUntil([&] { return registration->state() == 3; }, kLimit))
        << "state " << registration->state() << kamailio.Log();

    ZVMEErrorPtr error;
    // The URL names kamailio's TLS port rather than bob's, which is why the certificate seen below
    // is the proxy's although bob answers.
    std::shared_ptr<ZVMECall> call = engine.calls->createNewCall(
        Text("sip:bob@" + proxy + ";transport=tls"), Text("Bob"), &error);
    ASSERT_NE(call, nullptr) << Describe(error);
    EXPECT_EQ(Describe(call->invite()), "ok");
    ASSERT_TRUE(engine.Reaches(call, 10)) << "state " << call->state() << kamailio.Log()
                                          << zor::test::ReadWholeFile(dir.Path("bob.log"));

    std::shared_ptr<ZVMECertificate> step = call->remoteCertificate();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->subject(), std::string("/C=UA/O=Velmora Test/CN=") + kProxyAddress);
    EXPECT_EQ(step->issuer(), "/CN=Velmora Test Intermediate");
    // Despite its name, rootCertificate goes up one signer at a time: the first round compares the
    // leaf and steps to the intermediate, the second compares that and steps to null. The root
    // itself is not part of the walk. The check inside the loop stops a chain that is too short
    // before it is dereferenced.
    for (const std::string& pem : {leafPem, intermediatePem}) {
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->X509(), pem);
        step = step->rootCertificate();
    }
    EXPECT_EQ(step, nullptr);
    // A new object on each request, over the same certificate.
    EXPECT_NE(call->remoteCertificate(), call->remoteCertificate());
    EXPECT_EQ(call->remoteCertificate()->thumbprint(), call->remoteCertificate()->thumbprint());

    // Bob's scenario ends only after our BYE, so the hangup has to come before the wait for his
    // exit.
    EXPECT_EQ(Describe(call->hangup()), "ok");
    ASSERT_TRUE(engine.Reaches(call, 17));
    EXPECT_EQ(bob->Wait(kLimit), 0) << zor::test::ReadWholeFile(dir.Path("bob.log"));
    EXPECT_EQ(Describe(registration->disable()), "ok");
    // These three were taken from the engine's endpoint and calls, and are released before Stop
    // takes those down.
    call.reset();
    registration.reset();
    networking.reset();
    engine.Stop();
}

}  // namespace
