// A focus conference through the facade alone: an engine root on a profile
// in the Lync mode, alice registered on kamailio with digest, the python3
// focus (provisioning, addUser, the conference subscription) and SIPp as
// its audio-video MCU, inside the test's network namespace. The conference
// joined by its focus URI reaches Active; it refuses layout modes, has no
// layouts and none of the four mute rights.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ValidationErrorsBase.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "LyncFocusConferenceFixture.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "conference/ConferenceException.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
namespace ct = conference::test;

// Limit for each single wait, not for the test as a whole.
constexpr std::chrono::seconds kLimit{20};
// The two URIs differ in their opaque part: "focus" names the conference that is joined,
// "audio-video" the unit that takes the media call. The roster links the second to the first.
const std::string kFocus = "sip:alice@127.0.0.2;gruu;opaque=app:conf:focus:id:FOCUS1";
const std::string kMcu = "sip:mcu@127.0.0.2;gruu;opaque=app:conf:audio-video:id:FOCUS1";

// One digit per right, so that four answers join into one string and a single comparison shows
// which of them differs.
std::string Flag(bool value) {
    return value ? "1" : "0";
}

// Keeps the connection states in order of arrival. The order matters at the end, where the last
// entry must be Finished and Active must appear somewhere before the list ends.
struct StateEvents : ZVMEConferenceEvents {
    void OnNewConferenceConnectionState(const Conference&, std::int32_t state,
                                        std::int32_t) override {
        states.push_back(state);
    }
    std::vector<std::int32_t> states;
};

// The peers are started before the engine root: proxy, then MCU, then focus. The root then
// registers, waits until the focus's service is known, joins, checks the refusals and leaves.
// Missing programs skip the test and do not fail it.
TEST(ZVMEConferenceFocusRealPeer, AJoinedFocusConferenceRefusesLayoutModesAndHasNoRights) {
    if (!zor::sip::test::HaveKamailio()) {
        GTEST_SKIP() << "kamailio is not installed";
    }
    if (!zor::sip::test::HaveProgram("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    FACADE_SIPP_PULSE_OR_SKIP(pulse);
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;

    // kamailio: registrar with digest, proxy to the focus and the MCU.
    const std::string control = dir.Path("kamailio_ctl");
    const std::uint16_t port = zor::sip::test::FreeSipPort();
    const std::uint16_t focusPort = zor::sip::test::FreeSipPort();
    const std::uint16_t mcuPort = zor::sip::test::FreeSipPort();
    // A port of 0 means none was found. This stops the test before the numbers are written into
    // the configurations of three peers that have to agree on them.
    ASSERT_TRUE(port != 0 && focusPort != 0 && mcuPort != 0);
    zor::sip::test::KamailioProcess kamailio(
        dir.Write("kamailio.cfg", ct::LyncKamailioConfig(port, focusPort, control, mcuPort)),
        dir.Path(), 60);
    ASSERT_TRUE(kamailio.Started());
    const auto up = std::chrono::steady_clock::now() + kLimit;
    // A started process may not answer yet, so its control channel is polled every 50 ms until the
    // reply mentions its uptime. The deadline check inside the loop turns a proxy that stays
    // silent into a failure with its log.
    while (zor::sip::test::KamailioControl(control, "core.uptime").find("uptime") ==
           std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), up) << kamailio.Log();
        std::this_thread::sleep_for(50ms);
    }

    zor::sip::test::SippOptions mcuOptions;
    mcuOptions.directory = dir.Path();
    mcuOptions.name = "mcu";
    mcuOptions.scenario = zor::sip::test::SippScenario(ct::McuScenario(), "mcu");
    mcuOptions.port = mcuPort;
    mcuOptions.seconds = 50;
    zor::sip::test::SippPeer mcu(mcuOptions);
    ASSERT_TRUE(mcu.Started());

    // The roster the focus hands out on the conference subscription: the MCU's URI, alice as
    // presenter and bob.
    const std::string roster =
        ct::FullRoster(kFocus, 1, {kMcu, ""},
                       ct::RosterMember("alice", "Alice", "full", "presenter") +
                           ct::RosterMember("bob", "Bob", "full"));
    // The focus's script as a JSON list, joined from ready-made rules in the order provisioning,
    // addUser, conference subscription, BYE.
    const std::string rules = "[" + ct::ProvisioningRule(false, 3) + ", " + ct::AddUserRule() +
                              ", " + ct::ConferenceSubscribeRule(roster, "") +
                              ", {\"method\": \"BYE\", \"times\": 2}]";
    // The JSON text is joined by hand without escaping, so the parts put in must not hold quotes
    // or backslashes. The lifetime of 45 stays below the 50 given to the process that runs the
    // script.
    const std::string scenario = "{\"port\": " + std::to_string(focusPort) + ", \"proxy\": \"" +
                                 ct::kLyncProxyAddress + ":" + std::to_string(port) +
                                 "\", \"log\": \"" + dir.Path("peer.jsonl") +
                                 "\", \"lifetime\": 45, \"rules\": " + rules + "}";
    zor::sip::test::PeerProcess focus(
        {"python3", LYNC_FOCUS_PEER_SCRIPT, dir.Write("peer.json", scenario)}, 50,
        dir.Path("peer.out"), dir.Path("peer.err"));
    ASSERT_TRUE(focus.Started());
    // SIP runs over UDP here, where a request sent to a port nobody has bound is lost. Waiting for
    // the bound datagram socket keeps the first request from racing the script's start.
    ASSERT_TRUE(focus.WaitListening(SOCK_DGRAM, focusPort))
        << zor::test::ReadWholeFile(dir.Path("peer.err"));
    // Gathers what all three peers have to say. It is streamed into assertions, where it is
    // evaluated only on failure, so the files are read as they stand at that moment.
    const auto peerLog = [&] {
        return zor::test::ReadWholeFile(dir.Path("peer.jsonl")) +
               zor::test::ReadWholeFile(dir.Path("peer.err")) + kamailio.Log() + mcu.Failure();
    };

    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    ASSERT_EQ(Describe(root->initialize("ConferenceFocusRealPeer")), "ok");
    std::shared_ptr<ZVMEEndpoint> endpoint = root->endpoint();
    ASSERT_NE(endpoint, nullptr);
    {
        const auto networking = endpoint->networking();
        // Mode, proxy and CSTA settings are made before registration is enabled, so the first
        // REGISTER already goes out under them.
        ASSERT_EQ(Describe(networking->setSIPCompatibilityMode(1)), "ok");
        ASSERT_EQ(Describe(networking->setSIPProxy(2, std::string(), std::nullopt, std::nullopt,
                                                   std::nullopt, false, std::nullopt)),
                  "ok");
        ASSERT_EQ(Describe(endpoint->CSTASessions()->setCSTASettings(true)), "ok");
        const auto services = endpoint->conferenceServices();
        const auto conferences = endpoint->conferences();
        services->setEnabled(true);
        const auto registration = endpoint->SIPRegistration();
        ASSERT_EQ(
            Describe(registration->setSIPRegistration(
                std::string("sip:alice@") + ct::kLyncProxyAddress,
                std::string("sip:") + ct::kLyncProxyAddress + ":" + std::to_string(port) +
                    ";transport=udp",
                "alice", ct::kLyncPassword, 3600, 30, 60, false, true, std::nullopt, std::nullopt)),
            "ok");
        ASSERT_EQ(Describe(registration->enable()), "ok");
        // The join below relies on this order: registration first, then the focus's service, which
        // arrives with the provisioning that follows registration.
        ASSERT_TRUE(queue->RunUntil([&] { return registration->state() == 3; }, kLimit))
            << peerLog();
        // The provisioning names the focus factory: the focus's service.
        ASSERT_TRUE(queue->RunUntil([&] { return services->count() > 0; }, kLimit)) << peerLog();

        // Starts out as a failure, so the null check after the join proves that success clears the
        // error and does not merely leave it alone.
        ZVMEErrorPtr error = facade::MakeFailure();
        const auto joined = conferences->join(kFocus, std::string("conv-focus"), &error);
        ASSERT_NE(joined, nullptr) << Describe(error);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(joined->URI(), kFocus);
        EXPECT_EQ(joined->conversationID(), "conv-focus");
        auto events = std::make_shared<StateEvents>();
        // Added before initialize, so that the states reported while the call is being set up are
        // recorded too.
        joined->addEventHandler(events);
        std::shared_ptr<ZVMECall> call;
        ASSERT_EQ(Describe(joined->initialize(&call)), "ok");
        ASSERT_NE(call, nullptr);
        ASSERT_TRUE(
            queue->RunUntil([&] { return joined->connectionState() == KDCCS_Active; }, kLimit))
            << joined->connectionState() << "\n"
            << peerLog();

        // Built from the engine's own message constant, so a reworded message does not break the
        // test; the code 7 and the layout of the text stay fixed.
        const std::string unsupported =
            "error 0 engine 7 \"" +
            std::string(conference::UnsupportedServiceTypeException::g_strErrorMessage) + "\"";
        EXPECT_EQ(Describe(joined->setVideoLayoutMode(1)), unsupported);
        EXPECT_EQ(Describe(joined->setVideoLayoutMode(0)), unsupported);
        EXPECT_EQ(joined->videoLayouts(), std::vector<std::string>{});
        EXPECT_EQ(Flag(joined->canMuteAll()) + Flag(joined->canUnmuteAll()) +
                      Flag(joined->canMuteOtherParticipant()) +
                      Flag(joined->canUnmuteOtherParticipant()),
                  "0000");
        // The same as the object found again by its ID.
        const auto found = conferences->objectForKey(joined->ID(), &error);
        ASSERT_NE(found, nullptr) << Describe(error);
        EXPECT_EQ(Describe(found->setVideoLayoutMode(1)), unsupported);
        EXPECT_EQ(found->videoLayouts(), std::vector<std::string>{});
        // Left: the MCU call and the focus dialogs end.
        EXPECT_EQ(Describe(joined->leave()), "ok");
        // Finished is awaited while the peers still run, because ending the conference takes an
        // exchange with them.
        EXPECT_TRUE(
            queue->RunUntil([&] { return joined->connectionState() == KDCCS_Finished; }, kLimit))
            << joined->connectionState();
        // SIPp took the MCU call and its BYE; the focus had our addUser.
        EXPECT_EQ(mcu.Wait(kLimit), 0) << mcu.Failure();
        EXPECT_NE(zor::test::ReadWholeFile(dir.Path("peer.jsonl")).find("addUser"),
                  std::string::npos);
        // Delivers events still waiting in the queue; without it the last recorded state could be
        // an older one than Finished.
        queue->RunPending();
        EXPECT_EQ(events->states.back(), KDCCS_Finished);
        EXPECT_NE(std::find(events->states.begin(), events->states.end(), KDCCS_Active),
                  events->states.end());
        joined->removeEventHandler(events);
        call.reset();
        EXPECT_EQ(Describe(registration->disable()), "ok");
    }  // every facade object goes before the root
    // The endpoint goes before the root that handed it out. Draining the queue then releases what
    // pending tasks still hold, and the final wait shows that no engine thread outlives the root.
    endpoint.reset();
    root.reset();
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
}

}  // namespace
