// Presentation through the facade in a real call: SIPp calls us offering
// audio, video, slides and BFCP, whose floor client is the libre peer; we
// share monitor 0 and an xlogo window of a private X server (Xvfb) and
// switch between them, inside the test's own network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BfcpPeerProcess.h"
#include "EngineFacade/ZVMECallImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "ScopedDisplay.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "XlogoWindows.h"
#include "XvfbServer.h"
#include "ZVME/ZVME.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
using zor::mediaengine::test::BfcpPeerOptions;
using zor::mediaengine::test::BfcpPeerProcess;
using zor::net::test::IsolatedVeth;
using Lines = std::vector<std::string>;

// Shared by both video sections of the offer. Payload type 96 may repeat, because its meaning is
// local to each m= section.
const char* const kVideo =
    "a=rtpmap:96 H264/90000\na=fmtp:96 profile-level-id=42e01f;packetization-mode=1\n";

// SIPp calls us with audio, video, slides and BFCP (libre at `bfcpPort`,
// floor control client or server), ACKs our 200 and waits for our BYE.
std::string Calling(std::uint16_t bfcpPort) {
    // The bfcpPort argument lands in the m=application line, so libre must already have its port
    // when this text is built. With port 5070 the line reads "m=application 5070 UDP/BFCP *". The
    // attribute a=content:slides is what sets the second video section apart from the first.
    const std::string sdp =
        std::string("v=0\no=- 1 1 IN IP4 198.18.0.2\ns=-\nc=IN IP4 198.18.0.2\nt=0 0\n") +
        "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n" + "m=video 6002 RTP/AVP 96\n" +
        kVideo + "a=sendrecv\n" + "m=video 6004 RTP/AVP 96\n" + kVideo +
        "a=content:slides\na=label:3\na=sendrecv\n" + "m=application " + std::to_string(bfcpPort) +
        " UDP/BFCP *\na=floorctrl:c-s\n";
    // One string serves both INVITE and ACK, so the two requests carry the same From tag and stay
    // in one dialog. SIPp fills in the bracketed keywords when it sends.
    const std::string from =
        "From: \"Peer\" <sip:peer@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n";
    // The provisional answers are optional, so the scenario passes whichever of them our side
    // sends. The 200 and the BYE are mandatory: without a hangup from us SIPp never reaches its
    // end. The last 200 copies its headers from the BYE through the [last_...] keywords.
    return "  <send><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
           "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n" +
           from +
           "To: <sip:alice@[remote_ip]:[remote_port]>\nCall-ID: [call_id]\nCSeq: 1 INVITE\n"
           "Contact: <sip:peer@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
           "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
           sdp +
           "]]></send>\n"
           "  <recv response=\"100\" optional=\"true\"/>\n"
           "  <recv response=\"180\" optional=\"true\"/>\n"
           "  <recv response=\"183\" optional=\"true\"/>\n"
           "  <recv response=\"200\" rtd=\"true\"/>\n"
           "  <send><![CDATA[\nACK sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
           "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n" +
           from +
           "[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n"
           "]]></send>\n"
           "  <recv request=\"BYE\"/>\n"
           "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
           "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
}

// The port of our answer's BFCP line in SIPp's trace; 0 before it came.
std::uint16_t OurBfcpPort(const std::string& trace) {
    for (const auto& entry : zor::sip::test::ReadSippTrace(trace)) {
        // Only received messages count, since our peer's own INVITE also has an m=application line
        // and would yield libre's port. The rfind with position 0 is a plain prefix test.
        if (!entry.received || entry.startLine.rfind("SIP/2.0 200", 0) != 0) {
            continue;
        }
        // The leading newline ties the match to the start of a line. UDP/BFCP has to come before
        // the next line end, so another application protocol is passed over; when it is missing,
        // find gives npos and the comparison fails.
        const auto at = entry.text.find("\nm=application ");
        if (at != std::string::npos &&
            entry.text.find("UDP/BFCP", at) < entry.text.find('\n', at + 1)) {
            // The searched text is 15 characters long, newline and trailing space included, so the
            // substring starts at the port. stoul stops at the blank after the digits: "5070
            // UDP/BFCP *" gives 5070.
            return std::uint16_t(std::stoul(entry.text.substr(at + 15)));
        }
    }
    return 0;
}

// The collection's new calls and the presentation events as "in|out <state>
// <reason>", each checked to arrive on the main thread.
struct Journal : ZVMECallsEvents, ZVMECallEvents {
    // Keeps a strong reference to each call, so the journal has to go before the calls can be
    // released at the end of the test.
    void OnCallCreated(const std::shared_ptr<ZVMECall>& call) override { created.push_back(call); }
    void OnIncomingPresentationState(const std::shared_ptr<ZVMECall>&, std::int32_t state,
                                     std::int32_t reason) override {
        Note("in " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnOutgoingPresentationState(const std::shared_ptr<ZVMECall>&, std::int32_t state,
                                     std::int32_t reason) override {
        Note("out " + std::to_string(state) + " " + std::to_string(reason));
    }
    void Note(const std::string& what) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        events.push_back(what);
    }
    // Empties the journal while returning it, so each check sees only what arrived since the
    // previous Take().
    Lines Take() { return std::exchange(events, {}); }
    // Taken at construction, so the journal must be created on the thread that pumps the queue,
    // here the test's own.
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::shared_ptr<ZVMECall>> created;
    Lines events;
};

// What the outgoing object reads: type, monitor, window, state.
std::string Shared(const ZVMEOutgoingPresentation& p) {
    return std::to_string(p.presentationType()) + " " + std::to_string(p.monitorNumber()) + " " +
           std::to_string(p.windowHandle()) + " " + std::to_string(p.presentationState());
}

TEST(PresentationFacadeRealPeer, MonitorAndWindowSharedOverBfcp) {
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    // Comes before the servers, the engine and both peers, because processes and threads started
    // later inherit the network namespace they are created from.
    VELMORA_NET_ISOLATED(.veth = true);
    // Declared before the display and the windows that use it, so it is destroyed after them.
    zor::platform::test::XvfbServer x("800x600x24");
    if (x.Display().empty()) {
        GTEST_SKIP() << "Xvfb did not start";
    }
    zor::mediaengine::test::ScopedDisplay display(x.Display());
    zor::mediaengine::test::XlogoWindows windows(x.Display());
    const auto logo = std::int64_t(windows.Open("SharedDocument", "200x150+10+10"));
    const auto pip = std::int64_t(windows.Open("OwnPicture", "120x90+300+10"));
    ASSERT_NE(logo, 0);
    ASSERT_NE(pip, 0);
    zor::platform::test::PulseAudioServer pulse;
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    facade::test::PulseSoundDevices devices;
    zor::test::TempDir dir;
    // The test thread plays the main thread: facade events reach the journal while RunUntil or
    // RunPending works the queue.
    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("PresentationRealPeer"), nullptr);
    std::shared_ptr<ZVMECalls> calls = root->endpoint()->calls();
    ASSERT_NE(calls, nullptr);
    ASSERT_TRUE(queue->RunUntil([&] { return calls->isNewCallAllowed(); }, 30s));
    auto journal = std::make_shared<Journal>();
    // Registered before SIPp starts, so the creation of the incoming call cannot be missed.
    calls->addEventHandler(journal);

    BfcpPeerOptions bfcp;
    bfcp.role = "client";
    bfcp.address = IsolatedVeth::kPeerAddress;
    bfcp.user = 2;
    bfcp.timeoutSeconds = 90;
    // Started ahead of SIPp because the offer must name its port. Our own port is known only from
    // the answer, so libre gets it later through the "remote" command.
    BfcpPeerProcess libre(bfcp);
    ASSERT_TRUE(libre.Started());
    const std::uint16_t librePort = libre.Port();
    ASSERT_NE(librePort, 0) << libre.Transcript();

    zor::sip::test::SippOptions options;
    options.directory = dir.Path();
    options.name = "presenting";
    options.scenario = zor::sip::test::SippScenario(Calling(librePort));
    options.target = std::string(IsolatedVeth::kAddress) + ":5060";
    options.extra = {"-i", IsolatedVeth::kAddress};
    options.waitListening = false;
    options.seconds = 90;
    zor::sip::test::SippPeer peer(std::move(options));
    ASSERT_TRUE(queue->RunUntil([&] { return !journal->created.empty(); }, 30s)) << peer.Failure();
    std::shared_ptr<ZVMECall> call = journal->created.front();
    // The same journal now listens to the call as well as to the collection; the presentation
    // events come through this second registration.
    call->addEventHandler(journal);
    ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 7; }, 20s));
    // The call takes the offered slides (no facade setting for it yet).
    const auto* impl = dynamic_cast<const ZVMECallImpl*>(call.get());
    ASSERT_NE(impl, nullptr);
    // Done before answer(), while the offer is still open. The block captures a raw pointer, which
    // stays valid because `call` holds the object.
    ASSERT_EQ(facade::DispatchBlockInDefaultDispatcher(
                  [impl] { impl->Impl()->SetAcceptPresentation(true); }, "accept",
                  zor::log::Category::GetInstance("PresentationRealPeer")),
              nullptr);
    EXPECT_EQ(Describe(call->answer()), "ok");
    ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 10; }, 20s));
    std::uint16_t ourPort = 0;
    // The trace is read again on every pass until the 200 is in it. The assignment inside the
    // predicate leaves the port in ourPort for the command below.
    ASSERT_TRUE(
        queue->RunUntil([&] { return (ourPort = OurBfcpPort(peer.TracePath())) != 0; }, 10s))
        << zor::test::ReadWholeFile(peer.TracePath());
    ASSERT_TRUE(libre.Send("remote " + std::string(IsolatedVeth::kAddress) + ":" +
                           std::to_string(ourPort)));

    std::shared_ptr<ZVMEOutgoingPresentation> out = call->outgoingPresentation();
    std::shared_ptr<ZVMEIncomingPresentation> in = call->incomingPresentation();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    // Collects events across several Take() calls until the newest one equals `last`. The result
    // of RunUntil is ignored on purpose of comparison: after a timeout the caller's check shows
    // whatever did arrive.
    const auto eventsUntil = [&](const std::string& last) {
        Lines events;
        queue->RunUntil(
            [&] {
                for (auto& event : journal->Take()) {
                    events.push_back(event);
                }
                return !events.empty() && events.back() == last;
            },
            20s);
        return events;
    };
    (void)journal->Take();

    // Monitor 0 taken: we hold the floor, and libre is told.
    EXPECT_EQ(Describe(out->startMonitorPresentation(0)), "ok");
    // Compares the whole list, so a missing, repeated or extra event fails as well as a wrong
    // order.
    EXPECT_EQ(eventsUntil("out 3 0"), (Lines{"out 2 0", "out 3 0"}));
    ASSERT_NE(libre.WaitFor("recv", {"prim=8"}), BfcpPeerProcess::npos) << libre.Transcript();
    // Type 1, monitor 0, window -1 for none, state 3. When a window is shared, the monitor becomes
    // -1 and the handle is filled in instead.
    EXPECT_EQ(Shared(*out), "1 0 -1 3");
    // A monitor Xvfb does not have.
    EXPECT_EQ(Describe(out->startMonitorPresentation(1)),
              "error -1 ZVMEOutgoingPresentation startMonitorPresentation: [1 nMonitor 8]");
    // Refused in the middle of a running share; the steps below then continue that same share.
    EXPECT_EQ(Describe(out->continueMonitorPresentation(5)),
              "error -1 ZVMEOutgoingPresentation continueMonitorPresentation: [1 nMonitor 8]");

    // The window, monitor 0, then the window again; what is shared reads
    // back each time.
    const std::string window = std::to_string(logo);
    struct Step {
        const char* name;
        std::function<ZVMEErrorPtr()> run;
        std::string shared;
    };
    // The steps depend on their order, each starting from what the one before left shared. The
    // last picks the window already shared and expects success with nothing changed.
    const Step steps[] = {
        {"window", [&] { return out->continueWindowPresentation(logo); }, "2 -1 " + window + " 3"},
        {"monitor 0", [&] { return out->continueMonitorPresentation(0); }, "1 0 -1 3"},
        {"window again", [&] { return out->continueWindowPresentation(logo); },
         "2 -1 " + window + " 3"},
        {"the window it shares", [&] { return out->continueWindowPresentation(logo); },
         "2 -1 " + window + " 3"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Describe(step.run()), "ok");
        EXPECT_EQ(Shared(*out), step.shared);
    }
    // Switching sources is expected to raise no state event. One still queued here would turn up
    // at the front of the list checked after stopPresentation().
    EXPECT_EQ(journal->Take(), Lines{});

    // Our own picture kept out of what is shared.
    ZVMEErrorPtr error;
    EXPECT_EQ(Describe(out->addMaskedWindow(pip)), "ok");
    EXPECT_TRUE(out->isWindowMasked(pip, &error));
    EXPECT_FALSE(out->isWindowMasked(logo, &error));
    EXPECT_FALSE(out->canBeShared(logo, &error));
    // Still null after the three queries, so their false results are real answers and not failed
    // calls.
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(Describe(out->removeMaskedWindow(pip)), "ok");
    EXPECT_FALSE(out->isWindowMasked(pip, &error));

    // The incoming object's stop leaves our share; the outgoing one ends it.
    EXPECT_EQ(Describe(in->stopPresentation()), "error 0");
    EXPECT_EQ(in->presentationState(), 0);
    EXPECT_EQ(Shared(*out), "2 -1 " + window + " 3");
    EXPECT_EQ(Describe(out->stopPresentation()), "ok");
    EXPECT_EQ(eventsUntil("out 0 0"), (Lines{"out 1 0", "out 0 0"}));
    // Type and state drop to 0, but the window handle remains readable after the stop. A handle
    // other than -1 therefore does not mean that something is being shared.
    EXPECT_EQ(Shared(*out), "0 -1 " + window + " 0");
    // Nothing runs to continue, also not with the window shared before.
    EXPECT_EQ(Describe(out->continueWindowPresentation(logo)), "error 0");
    EXPECT_EQ(out->reasonCode(), 1);
    // The refused call also raises an event, whose second number matches reasonCode().
    EXPECT_EQ(eventsUntil("out 0 1"), (Lines{"out 0 1"}));

    EXPECT_EQ(Describe(call->hangup()), "ok");
    // Exit code 0 means SIPp ran its scenario to the end, including our BYE.
    EXPECT_EQ(peer.Wait(30s), 0) << peer.Failure();
    ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 17; }, 20s));
    libre.Finish();
    // Handlers come off first, then every reference is dropped, the engine root last. The
    // journal's reset matters too, as its `created` list holds the call. After this `impl` and the
    // lambdas in `steps` must not be used.
    call->removeEventHandler(journal);
    calls->removeEventHandler(journal);
    journal.reset();
    out.reset();
    in.reset();
    call.reset();
    calls.reset();
    root.reset();
    // Runs what is still queued after the root was released, before the wait for the engine's
    // threads to end.
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(30s));
}

}  // namespace
