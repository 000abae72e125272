/*
 * Checks the way from a FECCManager to the camera-control graph, and the DTMF transmit mode set on
 * the hardware handler. A command goes from the manager through the endpoint to its hardware
 * handler, on to the current call's camera-control channel, and ends in a fake graph that logs it;
 * queries take the same way and return the fake's answers. Activate has to build that chain before
 * commands can pass. The DTMF tests read the resulting mode from the audio channel's codec graph
 * and watch the handler's start and stop hooks. Handlers and managers are created and destroyed on
 * the dispatcher thread.
 */
#include "MediaEngineLib/FECCManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/FECCIOGraph.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/TxChannelsHandler.h"
#include "TestAudioIOGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Session.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/sip/PointCall.h"

namespace {

using State = HardwareHandler::State;
using MediaSession = HardwareHandler::MediaSession;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::medialib::FECCVideoQuality;

// The device side of camera control: records what is sent, answers the
// queries from fields.
class FakeFECCIOGraph : public FilterGraphs::FECCIOGraph {
public:
    FakeFECCIOGraph() : FECCIOGraph("test.fecc", zor::medialib::MEDIA_STREAM_FECC, 0) {}

    void ConnectWith(FilterGraphs::RTPGraph&) override {}
    void DisconnectFrom(FilterGraphs::RTPGraph&) override {}
    void ConfigureReceiving(FilterGraphs::RTPGraph&) override {}
    void UnconfigureReceiving(FilterGraphs::RTPGraph&) override {}
    zor::medialib::Error StartReceiving() override { return zor::medialib::Error::Success; }
    zor::medialib::Error StartTransmitting() override { return zor::medialib::Error::Success; }
    void StopReceiving() override {}
    void StopTransmitting() override {}
    void ConnectWith(FilterGraphs::FECCCodecGraph&) override {}
    void DisconnectFrom(FilterGraphs::FECCCodecGraph&) override {}
    void ConfigureReceiving(FilterGraphs::FECCCodecGraph&) override {}

    zor::medialib::Error Send(FECCMemBlock& block) override {
        sent.push_back({block.action, block.direction, block.number, block.timeout, block.quality});
        return zor::medialib::Error::Success;
    }
    // Nonzero, here and for the default source, so an answer from the graph can be told from the 0
    // of a refused query.
    std::uint8_t GetPresetsCount() override { return 5; }
    std::uint8_t GetDefaultVideoSourceID() override { return 2; }
    bool IsDirectionSupported(std::uint8_t source, std::uint8_t mask) override {
        // Logged before the answer, with the source as the first number. 0x88 & 0x80 is nonzero,
        // so pan is supported; 0x88 & 0x20 is 0, so tilt is not.
        asked.push_back({source, mask});
        return (directions & mask) != 0;
    }
    bool IsVideoQualitySupported(std::uint8_t source, FECCVideoQuality quality) override {
        // Shares the log with the direction queries; here the second number is the quality's enum
        // value.
        asked.push_back({source, static_cast<int>(quality)});
        return quality != FECCVideoQuality::DoubleResolutionSI;
    }
    bool IsVideoSourceSupported(std::uint8_t) override { return true; }
    std::vector<std::uint8_t> GetVideoSourceIDs() override { return {1, 2}; }
    std::string GetVideoSourceName(std::uint8_t source) override {
        return source == 2 ? "Document Camera" : "";
    }

    struct Sent {
        FECCMemBlock::Action action;
        std::uint8_t direction;
        std::int32_t number;
        std::int32_t timeout;
        FECCVideoQuality quality;
    };
    std::vector<Sent> sent;
    std::vector<std::pair<int, int>> asked;
    std::uint8_t directions = 0x80 | 0x08;  // pan and zoom
};

// Logs the audio start and stop hooks and then runs the real ones, so the handler behaves as usual
// while a test sees the order. SetMediaSession is made public for the tests.
class CameraHandler : public HardwareHandler {
public:
    CameraHandler()
        : HardwareHandler("test.hwfecc", zor::base::SettingsIO::CreateDummySettingsIO("hw")) {}

    int on_start_channel(bool receive, const std::shared_ptr<FilterGraphs::AudioChannel>& c,
                         const SessionPtr& s) override {
        hooks.push_back(receive ? "start audio rx" : "start audio tx");
        return HardwareHandler::on_start_channel(receive, c, s);
    }
    void on_stop_channel(bool receive, const std::shared_ptr<FilterGraphs::AudioChannel>& c,
                         const SessionPtr& s) override {
        hooks.push_back(receive ? "stop audio rx" : "stop audio tx");
        HardwareHandler::on_stop_channel(receive, c, s);
    }

    using HardwareHandler::SetMediaSession;

    std::vector<std::string> hooks;
};

class FECCTest : public zor::net::test::DispatcherFixture {
protected:
    FECCTest() {
        endpoint.policy.audio = endpoint.policy.fecc = true;
        call.session = std::make_shared<endpoint::Session>();
        // The handler and the endpoint point at each other: the handler is given the endpoint, and
        // the manager later finds the handler through endpoint.hardwareHandler.
        OnDispatcher([this] {
            handler = std::make_unique<CameraHandler>();
            handler->SetEndpoint(&endpoint);
            endpoint.hardwareHandler = handler.get();
            manager = std::make_unique<FECCManager>(&endpoint);
        });
    }
    ~FECCTest() override {
        // Runs while the base fixture, and with it the dispatcher, still exists. The manager goes
        // first, as it reaches the handler through the endpoint, and the call's channels go last.
        OnDispatcher([this] {
            manager.reset();
            handler.reset();
            call.channelHolder.reset();
        });
    }

    template <class F>
    void OnDispatcher(F&& f) {
        // Blocks until f has run, so lambdas may capture locals by reference and the test thread
        // may read the results afterwards.
        m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // MediaActive with the call's channels and a camera-control device graph.
    void Activate() {
        // The call gets its channels before it becomes current, and the graph is attached near the
        // end, when the camera-control channel can be looked up.
        OnDispatcher([this] {
            handler->HardwareInit(false);
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
            handler->MediaInit();
            handler->SetState(State::MediaActive);
            // Null when the call has no camera-control channel, as with compatibilityMode 2.
            if (auto fecc = Fecc()) {
                fecc->SetFECCIOGraph(graph);
            }
            manager->SetCurrentSession(call.session);
        });
    }

    std::shared_ptr<FilterGraphs::FECCChannel> Fecc() {
        return std::dynamic_pointer_cast<FilterGraphs::FECCChannel>(
            handler->GetMediaChannel(zor::medialib::MEDIA_STREAM_FECC, 0));
    }
    std::shared_ptr<FilterGraphs::AudioChannel> Audio() {
        return std::dynamic_pointer_cast<FilterGraphs::AudioChannel>(
            handler->GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0));
    }

    FakeEndpointBase endpoint;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::unique_ptr<CameraHandler> handler;
    std::unique_ptr<FECCManager> manager;
    std::shared_ptr<FakeFECCIOGraph> graph = std::make_shared<FakeFECCIOGraph>();
};

// --- the manager's gate ---

struct GateCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    // A plain function pointer, so the setups are lambdas without captures. They reach the fixture
    // by casting t down to FECCManagerGate, which is what the test passes in.
    void (*setup)(FECCTest& t);
    bool forwarded;
};

void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

class FECCManagerGate : public FECCTest, public ::testing::WithParamInterface<GateCase> {
public:
    // The fixture's members for the table's setup functions.
    using FECCTest::call;
    using FECCTest::endpoint;
    using FECCTest::handler;
    using FECCTest::manager;
};

TEST_P(FECCManagerGate, ForwardsOnlyToTheActiveHandlerOfItsOwnCall) {
    // The full chain is built first and the setup then breaks one link, so a refusal can be put
    // down to that link.
    Activate();
    OnDispatcher([this] {
        GetParam().setup(*this);
        const bool f = GetParam().forwarded;
        // A refused command returns false; a refused query returns 0, false or an empty value.
        EXPECT_EQ(manager->SendCommandPTZFStart(0x80), f);
        EXPECT_EQ(manager->SendCommandStorePreset(3), f);
        EXPECT_EQ(manager->GetPresetsNum(), f ? 5 : 0);
        EXPECT_EQ(manager->GetDefaultVideoSourceID(), f ? 2 : 0);
        EXPECT_EQ(manager->IsPanSupported(0), f);
        EXPECT_EQ(manager->GetVideoSourceIDs(),
                  (f ? std::vector<std::uint8_t>{1, 2} : std::vector<std::uint8_t>{}));
        EXPECT_EQ(manager->VideoSourceName(2), f ? "Document Camera" : "");
    });
    // 2 for the start and the store command; queries do not go through Send.
    EXPECT_EQ(graph->sent.size(), GetParam().forwarded ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FECCManagerGate,
    ::testing::Values(
        GateCase{"Active", [](FECCTest&) {}, true},
        GateCase{"SessionNeverSet",
                 [](FECCTest& t) {
                     auto& g = static_cast<FECCManagerGate&>(t);
                     g.manager = std::make_unique<FECCManager>(&g.endpoint);
                 },
                 false},
        GateCase{"SessionGone",
                 [](FECCTest& t) {
                     auto& g = static_cast<FECCManagerGate&>(t);
                     g.call.session.reset();
                 },
                 false},
        GateCase{"Terminated",
                 [](FECCTest& t) { static_cast<FECCManagerGate&>(t).manager->Terminate(); }, false},
        GateCase{"NoEndpoint",
                 [](FECCTest& t) {
                     auto& g = static_cast<FECCManagerGate&>(t);
                     g.manager = std::make_unique<FECCManager>(nullptr);
                     // A valid session is set, so the null endpoint is the one thing that can
                     // close the gate.
                     g.manager->SetCurrentSession(g.call.session);
                 },
                 false},
        GateCase{"NoHandler",
                 [](FECCTest& t) {
                     static_cast<FECCManagerGate&>(t).endpoint.hardwareHandler = nullptr;
                 },
                 false},
        GateCase{"HandlerNotActive",
                 [](FECCTest& t) {
                     static_cast<FECCManagerGate&>(t).handler->SetState(State::MediaReady);
                 },
                 false},
        // Another call's manager: its session is alive but not the
        // handler's current call's.
        GateCase{"OtherCallsSession",
                 [](FECCTest& t) {
                     auto& g = static_cast<FECCManagerGate&>(t);
                     // static keeps the session alive after the setup returns; otherwise the gate
                     // could close over an expired session and not over a foreign one.
                     static auto other = std::make_shared<endpoint::Session>();
                     g.manager->SetCurrentSession(other);
                 },
                 false}),
    [](const auto& info) { return info.param.name; });

// --- clamps and refusals ---

struct TimeoutCase {
    long timeout;
    std::int32_t sent;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << "timeout " << c.timeout;
}

// The limits must be applied to the long, before it becomes 32 bits. Where long has 64 bits,
// LONG_MAX cut to 32 bits is -1 and would end up as 0 and not as 32767.
class PTZFTimeout : public FECCTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(PTZFTimeout, ClampedTo0To32767) {
    Activate();
    OnDispatcher([this] { EXPECT_TRUE(manager->SendCommandPTZF(0x20, GetParam().timeout)); });
    ASSERT_EQ(graph->sent.size(), 1u);
    EXPECT_EQ(graph->sent[0].action, FECCMemBlock::Start);
    EXPECT_EQ(graph->sent[0].direction, 0x20);
    EXPECT_EQ(graph->sent[0].timeout, GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Table, PTZFTimeout,
                         ::testing::Values(TimeoutCase{-5, 0}, TimeoutCase{0, 0},
                                           TimeoutCase{1000, 1000}, TimeoutCase{32767, 32767},
                                           TimeoutCase{32768, 32767}, TimeoutCase{40000, 32767},
                                           TimeoutCase{LONG_MAX, 32767}, TimeoutCase{LONG_MIN, 0}));

TEST_F(FECCTest, CommandsCarryTheirArguments) {
    Activate();
    OnDispatcher([this] {
        EXPECT_TRUE(manager->SendCommandPTZFStart(0x08));
        EXPECT_TRUE(manager->SendCommandPTZFStop(0x08));
        EXPECT_TRUE(manager->SendCommandSelectVideoSource(15, 2));
        EXPECT_TRUE(manager->SendCommandActivatePreset(0));
        // Four-bit numbers only.
        EXPECT_FALSE(manager->SendCommandSelectVideoSource(16, 0));
        EXPECT_FALSE(manager->SendCommandStorePreset(16));
        EXPECT_FALSE(manager->SendCommandActivatePreset(255));
        // Goes past the manager: the handler refuses an out-of-range number by itself.
        EXPECT_FALSE(handler->SendFECCCommandStorePreset(200));
    });
    // Four accepted, four refused: the refused numbers did not reach the graph. 15 is the largest
    // that passes.
    ASSERT_EQ(graph->sent.size(), 4u);
    EXPECT_EQ(graph->sent[0].action, FECCMemBlock::Start);
    // A start without a timeout is sent with the largest one, the same 32767 that longer timeouts
    // are cut to.
    EXPECT_EQ(graph->sent[0].timeout, 32767);
    EXPECT_EQ(graph->sent[1].action, FECCMemBlock::Stop);
    EXPECT_EQ(graph->sent[1].direction, 0x08);
    EXPECT_EQ(graph->sent[2].action, FECCMemBlock::SelectVideoSource);
    EXPECT_EQ(graph->sent[2].number, 15);
    EXPECT_EQ(graph->sent[2].quality, FECCVideoQuality::NormalResolutionSI);
    EXPECT_EQ(graph->sent[3].action, FECCMemBlock::ActivatePreset);
    EXPECT_EQ(graph->sent[3].number, 0);
}

TEST_F(FECCTest, QueriesAskTheCapabilityMasks) {
    Activate();
    OnDispatcher([this] {
        EXPECT_TRUE(manager->IsPanSupported(1));
        EXPECT_FALSE(manager->IsTiltSupported(1));
        EXPECT_TRUE(manager->IsZoomSupported(1));
        EXPECT_FALSE(manager->IsFocusSupported(1));
        EXPECT_TRUE(manager->IsMotionVideoSupported(0));
        EXPECT_TRUE(manager->IsNormalResolutionSISupported(0));
        EXPECT_FALSE(manager->IsDoubleResolutionSISupported(0));
    });
    // One query per call and in call order. The first four pairs hold source and direction mask,
    // the last three source and quality: 0, 2 and 3 for motion, normal and double resolution.
    EXPECT_EQ(graph->asked,
              (std::vector<std::pair<int, int>>{
                  {1, 0x80}, {1, 0x20}, {1, 0x08}, {1, 0x02}, {0, 0}, {0, 2}, {0, 3}}));
}

TEST_F(FECCTest, CommandsWithoutCameraControlChannelFail) {
    // Audio and presentation channels only.
    call.compatibilityMode = 2;
    // The mode has to be set before this call, which creates the channels. The gate itself is open
    // here; commands fail since there is no channel to carry them.
    Activate();
    OnDispatcher([this] {
        EXPECT_FALSE(Fecc());
        EXPECT_FALSE(manager->SendCommandPTZFStart(0x80));
        EXPECT_FALSE(manager->SendCommandSelectVideoSource(1, 0));
        EXPECT_EQ(manager->GetPresetsNum(), 0);
        EXPECT_TRUE(manager->GetVideoSourceIDs().empty());
    });
}

TEST_F(FECCTest, FarEndStateReachesTheCurrentCall) {
    Activate();
    HardwareHandler::FECCStateSubscriber subscriber(handler.get());
    // From the camera-control graph's media thread.
    subscriber.OnUpdatedState();
    // The report is passed on through the dispatcher, so the count may be read once that has
    // settled.
    Settle();
    EXPECT_EQ(call.feccStateUpdates, 1);
    // Without a current call the report is dropped.
    OnDispatcher([this] { handler->SetCurrentCall(nullptr); });
    subscriber.OnUpdatedState();
    Settle();
    EXPECT_EQ(call.feccStateUpdates, 1);
}

// --- DTMF ---

TEST_F(FECCTest, DTMFModeSetBeforeTheAudioChannelIsKept) {
    OnDispatcher([this] {
        // No channel exists yet, so the handler keeps the mode itself and returns it from the
        // getter.
        handler->SetDTMFTransmitMode(zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        EXPECT_EQ(handler->GetDTMFTransmitMode(), zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        // Nothing to play into yet.
        handler->SendDTMFTone(zor::medialib::DTMF_TONE_5, true);
    });
    Activate();
    OnDispatcher([this] {
        // telephone-event negotiated: automatic would send events.
        Audio()->GetCodecGraph().set_dtmf_event_ptype(101);
        // The kept mode has not reached the codec graph, which still chooses events. This makes
        // the inband result at the end proof that StartSending applied it.
        EXPECT_EQ(Audio()->GetCodecGraph().get_dtmf_transmission_type(),
                  zor::medialib::DTMF_TRANSMISSION_EVENTS);
        // The audio channel's transmit start applies it.
        Audio()->SetAudioIOGraph(std::make_shared<FilterGraphs::test::TestAudioIOGraph>(1000.0));
        zor::medialib::StreamSupportPolicy policy;
        policy.audio = true;
        auto session = std::make_shared<MediaSession>(policy);
        session->telephone_event.transmit_payload_type = 101;
        EXPECT_EQ(handler->GetTxChannelsHandler().StartSending(Audio(), session, false), 0);
        EXPECT_EQ(handler->GetDTMFTransmitMode(), zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        EXPECT_EQ(Audio()->GetCodecGraph().get_dtmf_transmission_type(),
                  zor::medialib::DTMF_TRANSMISSION_INBAND);
    });
}

TEST_F(FECCTest, NewAudioChannelStartsAutomatic) {
    Activate();
    OnDispatcher([this] {
        EXPECT_EQ(handler->GetDTMFTransmitMode(), zor::medialib::DTMF_TRANSMIT_AUTOMATIC);
        handler->SetDTMFTransmitMode(zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        EXPECT_EQ(handler->GetDTMFTransmitMode(), zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        // Replaces the call's channels. The mode went with the old audio channel, so the new one
        // is automatic again; a mode set while there is no channel is kept instead, as in the test
        // above.
        handler->SetCurrentCall(nullptr);
        call.channelHolder = handler->CreateCallMediaHolder(&call);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
        EXPECT_EQ(handler->GetDTMFTransmitMode(), zor::medialib::DTMF_TRANSMIT_AUTOMATIC);
    });
}

struct DTMFRestartCase {
    std::string name;
    bool transmit;
    bool localHold;
    std::vector<std::string> expectedHooks;
};

void PrintTo(const DTMFRestartCase& c, std::ostream* os) {
    *os << c.name;
}

class DTMFModeChange : public FECCTest, public ::testing::WithParamInterface<DTMFRestartCase> {};

TEST_P(DTMFModeChange, RestartsAudioTransmissionOnlyWhileItSends) {
    Activate();
    OnDispatcher([this] {
        zor::medialib::StreamSupportPolicy policy;
        policy.audio = true;
        auto session = std::make_shared<MediaSession>(policy);
        auto t = session->transport.find(zor::medialib::MEDIA_STREAM_AUDIO, 0);
        t->is_set = true;
        t->transmit_rtp = GetParam().transmit;
        session->local_hold = GetParam().localHold;
        session->telephone_event.transmit_payload_type = 101;
        handler->SetMediaSession(session);
        Audio()->GetCodecGraph().set_dtmf_event_ptype(101);
        // Drops what the setup logged, so the list holds just what the mode change causes.
        handler->hooks.clear();
        handler->SetDTMFTransmitMode(zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        EXPECT_EQ(handler->hooks, GetParam().expectedHooks);
        EXPECT_EQ(handler->GetDTMFTransmitMode(), zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
        // Holds in the three cases alike: without a restart the mode still reaches the codec graph
        // at once. With event payload type 101 set, automatic would give events.
        EXPECT_EQ(Audio()->GetCodecGraph().get_dtmf_transmission_type(),
                  zor::medialib::DTMF_TRANSMISSION_INBAND);
    });
}

// A restart stops before it starts. LocalHold has transmit_rtp set as well, yet the hold keeps
// audio from being sent, so there is nothing to restart.
INSTANTIATE_TEST_SUITE_P(
    Table, DTMFModeChange,
    ::testing::Values(DTMFRestartCase{"Sending", true, false, {"stop audio tx", "start audio tx"}},
                      DTMFRestartCase{"NotSending", false, false, {}},
                      DTMFRestartCase{"LocalHold", true, true, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
