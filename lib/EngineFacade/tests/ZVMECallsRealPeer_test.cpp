// Calls through the facade alone against SIPp inside the test's network
// namespace: a call placed with a chosen Call-ID, answered by SIPp and hung
// up; an incoming call answered; one refused with 486. The collection's and
// the call's events reach the application on the main queue, in order. A call
// left pending at an engine's terminate does not reach the next engine.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "UdpPeer.h"
#include "ZVME/ZVME.h"
#include "zor/sip/SipCore.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
using zor::net::test::IsolatedVeth;
using Text = std::optional<std::string>;

const std::string kPeerSdp =
    "v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
    "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n";

// An offer of a codec the engine does not have.
const std::string kUnknownCodecSdp =
    "v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
    "m=audio [media_port] RTP/AVP 99\na=rtpmap:99 NOSUCH/8000\na=sendrecv\n";

// SIPp calls us; `final` is the status it waits for (200: it then ACKs and
// waits for our BYE; else it ACKs the failure).
std::string Calling(int final, const std::string& sdp) {
    std::string body =
        "  <send><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
        "From: \"Peer\" <sip:peer@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n"
        "To: <sip:alice@[remote_ip]:[remote_port]>\nCall-ID: [call_id]\nCSeq: 1 INVITE\n"
        "Contact: <sip:peer@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
        "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
        sdp +
        "]]></send>\n"
        "  <recv response=\"100\" optional=\"true\"/>\n"
        "  <recv response=\"180\" optional=\"true\"/>\n"
        "  <recv response=\"183\" optional=\"true\"/>\n";
    const std::string ack =
        "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
        "From: \"Peer\" <sip:peer@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n"
        "[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n";
    if (final == 200) {
        body +=
            "  <recv response=\"200\" rtd=\"true\"/>\n"
            "  <send><![CDATA[\nACK sip:alice@[remote_ip]:[remote_port] SIP/2.0\n" +
            ack +
            "]]></send>\n"
            "  <recv request=\"BYE\"/>\n"
            "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
            "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
    } else {
        body += "  <recv response=\"" + std::to_string(final) +
                "\"/>\n"
                "  <send><![CDATA[\nACK sip:alice@[remote_ip]:[remote_port] SIP/2.0\n" +
                ack + "]]></send>\n";
    }
    return body;
}

// One journal for the collection's and the calls' events, each checked to
// arrive on the main thread.
struct Journal : ZVMECallsEvents, ZVMECallEvents {
    void OnCallCreated(const std::shared_ptr<ZVMECall>& call) override {
        Note("created");
        created.push_back(call);
    }
    void OnCallRemoved(const std::shared_ptr<ZVMECall>&) override { Note("removed"); }
    void OnCallState(const std::shared_ptr<ZVMECall>&, std::int32_t state, std::int32_t,
                     std::int32_t, std::int32_t, std::int64_t) override {
        Note(std::string("state ") + KDCallStateName(state));
        lastState = state;
    }
    void Note(const std::string& what) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        seen.push_back(what);
    }
    bool Saw(const std::string& what) const {
        for (const std::string& entry : seen) {
            if (entry == what) {
                return true;
            }
        }
        return false;
    }
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> seen;
    std::vector<std::shared_ptr<ZVMECall>> created;
    int lastState = -1;
};

// The journal's entries with consecutive repeats of one state folded.
std::vector<std::string> Folded(const std::vector<std::string>& seen) {
    std::vector<std::string> folded;
    for (const std::string& entry : seen) {
        if (folded.empty() || folded.back() != entry) {
            folded.push_back(entry);
        }
    }
    return folded;
}

TEST(CallsFacadeRealPeer, CallsArePlacedAnsweredRefusedAndReported) {
    FACADE_SIPP_PULSE_OR_SKIP(pulse);
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;
    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("CallsRealPeer"), nullptr);
    std::shared_ptr<ZVMEEndpoint> endpoint = root->endpoint();
    ASSERT_NE(endpoint, nullptr);
    std::shared_ptr<ZVMECalls> calls = endpoint->calls();
    ASSERT_NE(calls, nullptr);
    ASSERT_TRUE(queue->RunUntil([&] { return calls->isNewCallAllowed(); }, 30s))
        << "new calls not allowed, reason " << calls->reasonCode();
    auto journal = std::make_shared<Journal>();
    calls->addEventHandler(journal);

    // 1. We call SIPp with our Call-ID; SIPp answers; we hang up.
    {
        const std::uint16_t port = zor::sip::test::FreeSipPort();
        const std::string trace = dir.Path("out.log");
        zor::test::WriteWholeFile(dir.Path("out.xml"), zor::sip::test::SippScenario(
                                                           facade::test::AnsweringWith(kPeerSdp)));
        auto peer = zor::sip::test::StartSippFile(dir.Path("out.xml"), port, trace, 60);
        ASSERT_TRUE(peer->Started());
        ZVMEErrorPtr error;
        const std::string callID = "facade-out.1~x@call47";
        std::shared_ptr<ZVMECall> call =
            calls->createNewCallEx(Text(callID), Text("sip:bob@127.0.0.1:" + std::to_string(port)),
                                   Text("Bob"), std::nullopt, &error);
        ASSERT_NE(call, nullptr) << Describe(error);
        call->addEventHandler(journal);
        EXPECT_EQ(Describe(call->invite()), "ok");
        ASSERT_TRUE(queue->RunUntil([&] { return journal->lastState == 10; }, 30s))
            << "state " << call->state();
        EXPECT_EQ(call->callID(), callID);
        EXPECT_EQ(Describe(call->hangup()), "ok");
        ASSERT_TRUE(queue->RunUntil([&] { return journal->lastState == 17; }, 20s));
        EXPECT_EQ(peer->Wait(20s), 0) << zor::test::ReadWholeFile(trace);
        EXPECT_EQ(Describe(calls->removeTerminatedCalls()), "ok");
        ASSERT_TRUE(queue->RunUntil([&] { return journal->Saw("removed"); }, 10s));
        const std::vector<std::string> folded = Folded(journal->seen);
        ASSERT_GE(folded.size(), 4u);
        EXPECT_EQ(folded.front(), "created");
        EXPECT_EQ(folded[folded.size() - 3], "state ESTABLISHED");
        EXPECT_EQ(folded[folded.size() - 2], "state FINISHED");
        EXPECT_EQ(folded.back(), "removed");
        // Byte-exact on the wire.
        bool sawInvite = false;
        for (const auto& entry : zor::sip::test::ReadSippTrace(trace)) {
            if (entry.received && entry.startLine.rfind("INVITE ", 0) == 0) {
                sawInvite = true;
                EXPECT_NE(entry.text.find("\nCall-ID: " + callID + "\n"), std::string::npos)
                    << entry.text;
            }
        }
        EXPECT_TRUE(sawInvite);
        call->removeEventHandler(journal);
    }
    // One with CR LF never reaches the wire.
    {
        ZVMEErrorPtr error;
        EXPECT_EQ(calls->createNewCallEx(Text("evil\r\nX-Injected: 1"), Text("sip:bob@127.0.0.1"),
                                         std::nullopt, std::nullopt, &error),
                  nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(calls->count(), 0u);
    }

    // 2. SIPp calls us: we answer and hang up; we refuse with 486; we answer
    // an offer the engine cannot take, which it rejects with 406: the answer
    // reports that.
    const std::string target = std::string(IsolatedVeth::kAddress) + ":5060";
    for (const int final : {200, 486, 406}) {
        SCOPED_TRACE(final);
        journal->seen.clear();
        journal->created.clear();
        journal->lastState = -1;
        zor::sip::test::SippOptions options;
        options.directory = dir.Path();
        options.name = "in" + std::to_string(final);
        options.scenario = zor::sip::test::SippScenario(
            Calling(final, final == 406 ? kUnknownCodecSdp : kPeerSdp));
        options.target = target;
        options.extra = {"-i", IsolatedVeth::kAddress};
        options.waitListening = false;
        options.seconds = 60;
        zor::sip::test::SippPeer peer(std::move(options));
        ASSERT_TRUE(queue->RunUntil([&] { return !journal->created.empty(); }, 30s))
            << peer.Failure();
        std::shared_ptr<ZVMECall> call = journal->created.front();
        call->addEventHandler(journal);
        ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 7; }, 20s))
            << "state " << call->state();
        if (final == 200) {
            EXPECT_EQ(Describe(call->answer()), "ok");
            ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 10; }, 20s))
                << "state " << call->state();
            EXPECT_EQ(Describe(call->hangup()), "ok");
        } else if (final == 486) {
            EXPECT_EQ(Describe(call->refuse(final)), "ok");
        } else {
            EXPECT_EQ(Describe(call->answer()), "error 0");
        }
        EXPECT_EQ(peer.Wait(30s), 0) << peer.Failure();
        ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 17; }, 20s));
        EXPECT_EQ(Describe(call->answer()), "error 0");  // not ringing any more
        EXPECT_EQ(Describe(calls->removeTerminatedCalls()), "ok");
        ASSERT_TRUE(queue->RunUntil([&] { return journal->Saw("removed"); }, 10s));
        EXPECT_EQ(journal->seen.front(), "created");
        EXPECT_EQ(journal->seen.back(), "removed");
        call->removeEventHandler(journal);
    }

    calls->removeEventHandler(journal);
    journal.reset();
    calls.reset();
    endpoint.reset();
    root.reset();
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(30s));
}

// Starts the root's engine and places a call to a peer that never answers;
// the call's facade is returned once its INVITE has reached the peer.
std::shared_ptr<ZVMECall> PlaceUnansweredCall(ZVMEMediaEngine& root, ZVMEMainQueue& queue,
                                              const zor::net::test::UdpPeer& silent) {
    EXPECT_EQ(root.initialize("PendingCall"), nullptr);
    const std::shared_ptr<ZVMECalls> calls = root.endpoint()->calls();
    EXPECT_TRUE(queue.RunUntil([&] { return calls->isNewCallAllowed(); }, 30s))
        << "new calls not allowed, reason " << calls->reasonCode();
    ZVMEErrorPtr error;
    std::shared_ptr<ZVMECall> call = calls->createNewCall(
        "sip:bob@127.0.0.1:" + std::to_string(silent.Address().port()), std::nullopt, &error);
    if (call == nullptr || call->invite() != nullptr) {
        ADD_FAILURE() << "no call placed";
        return nullptr;
    }
    const auto invite = silent.Receive(30000);
    EXPECT_TRUE(invite && invite->bytes.rfind("INVITE ", 0) == 0);
    return call;
}

// A call whose INVITE is pending, its facade held past the terminate: the
// SIP core goes with its engine (and that engine's "DefDisp"), and the next
// engine places a call and terminates on a core of its own.
TEST(CallsFacadeRealPeer, ACallPendingAtTheTerminateEndsWithItsEngine) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::platform::test::PulseAudioServer pulse;
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    facade::test::PulseSoundDevices sound;
    auto loopback = zor::net::inet_address::from_string("127.0.0.1");
    loopback.port(0);
    const zor::net::test::UdpPeer silent(loopback);
    auto queue = std::make_shared<ZVMEMainQueue>();
    for (int engine = 0; engine < 2; ++engine) {
        SCOPED_TRACE("engine " + std::to_string(engine));
        std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
        ASSERT_NE(root, nullptr);
        std::shared_ptr<ZVMECall> call = PlaceUnansweredCall(*root, *queue, silent);
        ASSERT_NE(call, nullptr);
        root.reset();
        EXPECT_EQ(SipCore::g_pCore, nullptr);
        call.reset();
        queue->RunPending();
        ASSERT_TRUE(facade::test::WaitForNoEngineThread(30s));
    }
}

}  // namespace
