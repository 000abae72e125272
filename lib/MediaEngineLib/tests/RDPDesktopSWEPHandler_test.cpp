/*
 * Exercises a desktop handler whose calls carry a single presentation channel over TCP, with a
 * fake endpoint, call and media controls and a clock the test moves. The fixture creates the
 * handler, binds the call's channel to it and connects the channel's graph to a loopback listener.
 * Tests then start sending or receiving, deliver negotiation results and look at the capture
 * state, the recorded cleanup errors and the requests made to the controls. Handler calls run on
 * the fixture's dispatcher and negotiation results mostly come from the network one, so both are
 * settled before results are checked. Tests that loop over cases drop the handler and the channel
 * holder after each round and build them anew.
 */
#include "MediaEngineLib/RDPDesktopSWEPHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RDPPresentationChannel.h"
#include "FilterGraphs/RTPGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/EndpointObject.h"
#include "MediaEngineLib/TxChannelsHandler.h"
#include "endpoint/DesktopPresentationManager.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/medialib/AreaCaptureData.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/net/TcpPacketIO.h"
#include "zor/net/inet_address.h"

namespace {

namespace ml = zor::medialib;
using FilterGraphs::RDPPresentationChannel;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeMediaControls;
using namespace std::chrono_literals;

// Counts the ringing the desktop handler would start, and reaches the
// handler's protected state.
class RdpProbeHandler : public RDPDesktopSWEPHandler {
public:
    explicit RdpProbeHandler(const zor::base::SettingsIO& settings)
        : RDPDesktopSWEPHandler("test.rdp", settings) {}

    // Neither ringing override calls the base class, so moving the counter is their whole effect.
    bool StartRinging() override {
        ++ringing;
        return true;
    }
    bool StopRinging() override {
        --ringing;
        return true;
    }

    // The error each media cleanup ends the call's media with.
    KDTError on_media_cleanup(bool failure) override {
        // Read before the base cleanup runs, so the entry is the error in force when the cleanup
        // began. An entry is added whatever `failure` says, so an empty list means that no cleanup
        // happened at all.
        cleanups.push_back(GetLastError().GetCode());
        return RDPDesktopSWEPHandler::on_media_cleanup(failure);
    }

    DesktopVideoIOGraph* Presentation() const {
        // Null when no graph is stored. The raw pointer does not keep the graph alive, so it is
        // used within one call on the dispatcher.
        return video_graphs.find(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0).get();
    }
    using HardwareHandler::SetMediaSession;
    using SWEPHandler::presentation_capture_device;
    using SWEPHandler::recorder;

    int ringing = 0;
    std::vector<std::int32_t> cleanups;
    // The negotiated session to apply; the call's own when none.
    SessionPtr next;

protected:
    // Lets a test put a prepared session through OnUpdatedMediaSession. `next` is not cleared
    // after use, so later builds return the same object until the test changes it.
    SessionPtr BuildMediaSession(endpoint::IEndpointCall& call,
                                 endpoint::IEndpointBase& endpoint) override {
        return next ? next : RDPDesktopSWEPHandler::BuildMediaSession(call, endpoint);
    }
};

// As the endpoint's media controls: the capture pseudo-device of the chosen
// source becomes the call's presentation capture device.
class SourceControls : public FakeMediaControls {
public:
    // The fake's own method runs first, and the device is set only if it accepts. The request is
    // therefore made even when Choose then fails.
    bool SetPresentationMonitorCapture(long display, endpoint::IEndpointCall* call) override {
        return FakeMediaControls::SetPresentationMonitorCapture(display, call) && Choose();
    }
    bool SetPresentationWindowCapture(long window, endpoint::IEndpointCall* call) override {
        return FakeMediaControls::SetPresentationWindowCapture(window, call) && Choose();
    }
    bool SetPresentationAreaCapture(const ml::AreaCaptureData& area,
                                    endpoint::IEndpointCall* call) override {
        return FakeMediaControls::SetPresentationAreaCapture(area, call) && Choose();
    }

    // Not owned. A test that rebuilds the handler must set this again; while it is null, Choose
    // answers false and so does the capture request.
    SWEPHandler* handler = nullptr;

private:
    bool Choose() {
        return handler != nullptr &&
               handler->SetPresentationCapDevice(std::make_shared<ZvSimulatedDevice>(
                   ZvDevice::VIDEO_CAPTURE)) == ml::Error::Success;
    }
};

class RDPDesktopSWEPHandlerTest : public zor::net::test::DispatcherFixture {
protected:
    RDPDesktopSWEPHandlerTest() {
        endpoint.policy = {true, true, true, true, true, 0, 0};
        endpoint.mediaControls = controls;
    }
    // The handler goes before the channel holder it is bound to, both on the dispatcher where they
    // are used, and the TCP object goes on the network dispatcher. The fixture base is destroyed
    // after this body, so m_dispatcher still works here.
    ~RDPDesktopSWEPHandlerTest() override {
        m_dispatcher->SyncCall([this] {
            handler.reset();
            call.channelHolder.reset();
        });
        net->SyncCall([this] { rtpIo.reset(); });
    }

    template <class F>
    auto On(F&& f) {
        // The call waits for the result, so lambdas may capture the test's locals by reference.
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    // Both dispatchers, twice: a result posted from the network dispatcher
    // runs from the handler's low-priority queue.
    void SettleAll() {
        for (int i = 0; i < 2; ++i) {
            net->SyncCall([] {});
            Settle();
        }
    }
    void AdvanceAll(std::chrono::nanoseconds by) {
        // The clock moves first, so timers that have come due run while the dispatchers settle.
        // Tests can pass 15 or 30 seconds this way without waiting for them.
        m_clock.Advance(by);
        SettleAll();
    }

    void Create() {
        On([&] {
            handler = std::make_unique<RdpProbeHandler>(
                zor::base::SettingsIO::CreateDummySettingsIO("rdp.handler"));
            handler->SetEndpoint(&endpoint);
            handler->HardwareInit(false);
        });
        // Lets work queued by the initialisation run before the caller goes on.
        Settle();
    }

    // A call on the handler with its channel initialised and its RTP graph
    // connected to a TCP listener on 127.0.0.1.
    void WithCallMedia() {
        Create();
        On([&] {
            // The holder is put on the call before the call is handed to the handler, so the
            // channel is in place when MediaInit runs.
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
            handler->MediaInit();
        });
        Settle();
        ASSERT_EQ(On([&] { return handler->GetState(); }), HardwareHandler::State::MediaReady);
        rtpIo = net->SyncCall([&] {
            auto io = std::make_shared<zor::net::TcpPacketIO>("rdp rtp", net.get());
            // Port 0 lets the system pick a free port, so the listener cannot clash with one
            // already in use.
            io->listen_v4(zor::net::inet_address::from_string("127.0.0.1:0"));
            return io;
        });
        ASSERT_EQ(Channel()->GetRTPGraph()->ConnectChannels(rtpIo, nullptr, net),
                  ml::Error::Success);
        // The presentation stream gets an H.264 transmit codec with 96, the first dynamic RTP
        // payload type, and 90000 Hz, the usual RTP clock for video.
        session = std::make_shared<HardwareHandler::MediaSession>(endpoint.policy);
        ml::Codec& codec = session->video.at(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0).transmit_codec;
        codec.payload_class = ml::PayloadClass::H264;
        codec.payload_type = 96;
        codec.clock_rate = 90000;
        // Puts the session in force directly instead of through OnUpdatedMediaSession; the tests
        // start sending or receiving themselves.
        On([&] { handler->SetMediaSession(session); });
    }

    // Looks the channel up on each call, so it follows a holder rebuilt between rounds. The result
    // is null if the slot holds another kind of channel; call.channelHolder must be set.
    std::shared_ptr<RDPPresentationChannel> Channel() const {
        return std::dynamic_pointer_cast<RDPPresentationChannel>(
            call.channelHolder->GetMediaChannel(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0));
    }
    std::shared_ptr<FilterGraphs::PresentationChannel> Presentation() const { return Channel(); }

    // Returns 0 when the transmit side accepts the start. That does not mean media flows: the
    // channel is then still waiting for the encoder negotiation.
    int StartSending() {
        return On([&] {
            return handler->GetTxChannelsHandler().StartSending(Presentation(), session, false);
        });
    }
    std::vector<std::int32_t> Cleanups() {
        // Copied on the dispatcher, so the test thread does not read the list while the handler
        // may be adding to it.
        return On([&] { return handler->cleanups; });
    }
    bool CaptureStarted() {
        // A graph the media cleanup dropped captures nothing.
        return On(
            [&] { return handler->Presentation() && handler->Presentation()->IsCaptureStarted(); });
    }

    // Stands for the network side: the TCP object lives here, and tests deliver negotiation
    // results from it.
    std::shared_ptr<zor::net::IOChannelDispatcher> net =
        zor::net::IOChannelDispatcher::Create("rdp.net", zor::base::Thread::Normal);
    std::shared_ptr<zor::net::TcpPacketIO> rtpIo;
    FakeEndpointBase endpoint;
    std::shared_ptr<SourceControls> controls = std::make_shared<SourceControls>();
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::unique_ptr<RdpProbeHandler> handler;
    std::shared_ptr<HardwareHandler::MediaSession> session;
};

TEST_F(RDPDesktopSWEPHandlerTest, EveryCallGetsOnePresentationChannelOverTheTcpGraph) {
    Create();
    // Both call subtypes must lead to the same channel layout.
    for (const auto subType : {zor::sip::SIP_STANDARD, zor::sip::SIP_WEBRTC_PRESENATION}) {
        call.subType = subType;
        On([&] {
            auto holder = handler->CreateCallMediaHolder(&call);
            ASSERT_TRUE(holder);
            int channels = 0;
            // Probes 9 stream types with 4 indexes each, 36 slots in all, and adds 1 for each slot
            // that is filled. A sum of 1 together with the lookup below proves that the
            // presentation channel is the only one in that range.
            for (int type = 0; type <= 8; ++type) {
                for (int index = 0; index < 4; ++index) {
                    channels +=
                        holder->HasMediaChannel(static_cast<ml::MediaStreamType>(type), index);
                }
            }
            EXPECT_EQ(channels, 1) << subType;
            auto channel = std::dynamic_pointer_cast<RDPPresentationChannel>(
                holder->GetMediaChannel(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0));
            ASSERT_TRUE(channel) << subType;
            EXPECT_EQ(channel->GetRTPGraph()->GetName(), "tcp.presentation");
        });
    }
}

TEST_F(RDPDesktopSWEPHandlerTest, IncomingCallsNeverRingAndNothingIsRecorded) {
    WithCallMedia();
    On([&] {
        // Three incoming calls, ended in three ways: answered, answered by hold and refused. None
        // may touch the ringing counter.
        handler->OnIncomingCall();
        handler->OnIncomingCallAnswered();
        handler->OnIncomingCall();
        handler->OnIncomingCallAnsweredByHold();
        handler->OnIncomingCall();
        handler->OnIncomingCallRefused();
        EXPECT_EQ(handler->ringing, 0);
        EXPECT_FALSE(handler->recorder);
        EXPECT_FALSE(handler->create_recorder());
        EXPECT_FALSE(handler->can_record());
    });
}

// The transmit side waits in the channel for the encoder negotiation; only
// its success shares, and only a device the user chose.
TEST_F(RDPDesktopSWEPHandlerTest, EncoderNegotiationDecidesWhatIsShared) {
    // One round of the table. The two inputs are independent, so the four rows cover each
    // combination of them.
    struct Case {
        const char* name;
        bool chosen;         // the user chose a presentation device
        bool negotiated;     // the negotiation succeeds (else it times out)
        bool capture;        // presentation capture runs afterwards
        std::int32_t error;  // the media error the call's media end with, 0 none
    };
    const Case cases[] = {
        {"chosen, negotiated", true, true, true, 0},
        {"none chosen, negotiated", false, true, false, 0},
        {"chosen, timed out", true, false, false, 40013},
        {"none chosen, timed out", false, false, false, 40013},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs a fresh handler, since the chosen device, the cleanup list and the
        // channel state would otherwise carry over.
        WithCallMedia();
        auto device = std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
        if (c.chosen) {
            ASSERT_EQ(On([&] { return handler->SetPresentationCapDevice(device); }),
                      ml::Error::Success);
        }
        // Sending starts even when no device was chosen; the missing device matters only once the
        // negotiation succeeds.
        ASSERT_EQ(StartSending(), 0);
        EXPECT_EQ(Channel()->transmit_state(), RDPPresentationChannel::OUT_NEGOTIATION_PROGRESS);
        SettleAll();
        // Still off with a device chosen and a session in force, because the encoder negotiation
        // has not answered.
        EXPECT_FALSE(CaptureStarted());

        if (c.negotiated) {
            net->SyncCall([&] { Channel()->OnEncoderNegotiationDone(true); });
            SettleAll();
            EXPECT_EQ(Channel()->transmit_state(), RDPPresentationChannel::TRANSMITTING);
        } else {
            // Stops 1 ms short of the 15 second limit, where nothing may be reported yet. The next
            // millisecond reaches the limit and brings error 40013, so the two steps pin the
            // timeout exactly.
            AdvanceAll(14999ms);
            EXPECT_TRUE(Cleanups().empty());
            AdvanceAll(1ms);
        }
        EXPECT_EQ(CaptureStarted(), c.capture);
        EXPECT_EQ(Cleanups(),
                  c.error != 0 ? std::vector<std::int32_t>{c.error} : std::vector<std::int32_t>{});
        // Reported once.
        AdvanceAll(30s);
        EXPECT_EQ(Cleanups().size(), c.error != 0 ? 1u : 0u);
        // Never a monitor share of its own.
        EXPECT_TRUE(controls->requests.empty());
        // Dropped on the dispatcher, with the handler before the holder, as in the fixture's
        // destructor.
        On([&] {
            handler.reset();
            call.channelHolder.reset();
        });
    }
}

// The negotiated presentation applied as a whole: each side waits in the
// channel for its negotiation, and only the encoder's success shares.
TEST_F(RDPDesktopSWEPHandlerTest, AnAppliedSessionWaitsForBothNegotiations) {
    WithCallMedia();
    auto& t = session->transport.at(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0);
    t.is_set = t.receive_rtp = t.transmit_rtp = t.rtcp = true;
    // The decoder negotiation begins once the media path is confirmed.
    t.media_path_confirmed = true;
    // RTP and RTCP name the same address and port, in line with the single TCP object passed
    // below.
    t.remote_rtp_address = zor::net::inet_address::from_string("127.0.0.1:30004");
    t.remote_rtcp_address = zor::net::inet_address::from_string("127.0.0.1:30004");
    t.transport_channels = std::make_shared<endpoint::StreamTransportChannels>(
        zor::net::ITT_TCP_PASSIVE, net, rtpIo, nullptr);
    session->dispatcher = net;
    auto& v = session->video.at(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0);
    // The receive side takes the same codec, so both directions have something to negotiate.
    v.receive_codecs = {v.transmit_codec};
    auto device = std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
    On([&] {
        ASSERT_EQ(handler->SetPresentationCapDevice(device), ml::Error::Success);
        // WithCallMedia already put this very session object in force. Clearing it first makes the
        // update see a new session and not the one it already has.
        handler->SetMediaSession(nullptr);
        handler->next = session;
        ASSERT_EQ(handler->OnUpdatedMediaSession(), 0);
    });
    SettleAll();
    auto channel = Channel();
    // The two directions keep separate states, and applying the session sets both waiting at once.
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::OUT_NEGOTIATION_PROGRESS);
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::IN_NEGOTIATION_PROGRESS);
    EXPECT_FALSE(CaptureStarted());

    // The decoder answers first on purpose: receiving begins, and capture must still stay off
    // until the encoder answers too.
    net->SyncCall([&] { channel->OnDecoderNegotiationDone(true); });
    SettleAll();
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::RECEIVING);
    EXPECT_FALSE(CaptureStarted());
    net->SyncCall([&] { channel->OnEncoderNegotiationDone(true); });
    SettleAll();
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::TRANSMITTING);
    EXPECT_TRUE(CaptureStarted());
    EXPECT_TRUE(Cleanups().empty());
    EXPECT_TRUE(controls->requests.empty());
}

// A transmit restart forgets the device; the source the user chose on the
// call's desktop presentation manager is shared again, and nothing else.
TEST_F(RDPDesktopSWEPHandlerTest, ARestartSharesTheSourceChosenOnThePresentationManager) {
    // One round of the table: `choose` makes the user's choice on a desktop manager, and `kind`
    // and `value` describe the one request expected after the restart.
    struct Case {
        const char* name;
        std::function<void(endpoint::DesktopPresentationManager&)> choose;
        bool desktop;      // the call's manager is the desktop kind
        const char* kind;  // the media controls request, "" for none
        long value;
    };
    const Case cases[] = {
        {"monitor 2", [](auto& m) { ASSERT_TRUE(m.StartMonitorPresentation(2)); }, true, "monitor",
         2},
        {"window", [](auto& m) { ASSERT_TRUE(m.StartWindowPresentation(77)); }, true, "window", 77},
        {"area", [](auto& m) { ASSERT_TRUE(m.StartAreaPresentation(5, 1, 2, 300, 200)); }, true,
         "area", 0},
        {"nothing chosen", [](auto&) {}, true, "", 0},
        {"not the desktop kind", [](auto&) {}, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithCallMedia();
        // The handler is new in each round, so the controls must be pointed at it again before a
        // choice is made.
        controls->handler = handler.get();
        auto desktop =
            std::make_shared<endpoint::DesktopPresentationManager>(&call, controls.get());
        // Accepts each window id, so 77 does not have to be an existing window.
        desktop->SetWindowValidator([](unsigned long) { return true; });
        // With the plain manager the call offers no desktop source to share again, so the restart
        // must leave capture off.
        call.outgoingPresentation = c.desktop
                                        ? std::shared_ptr<endpoint::PresentationManager>(desktop)
                                        : std::make_shared<endpoint::PresentationManager>(&call);
        On([&] {
            // The choice goes through the controls and sets the handler's device at once. The stop
            // below then clears it, so a later capture can only come from the manager's remembered
            // source.
            c.choose(*desktop);
            // The transmit side stopped once: the device is forgotten.
            handler->on_channel_stopped(false, Presentation(), session);
            EXPECT_FALSE(handler->presentation_capture_device);
        });
        // Drops the request made by the choice itself, so that what is counted below comes from
        // the restart alone.
        controls->requests.clear();
        ASSERT_EQ(StartSending(), 0);
        net->SyncCall([&] { Channel()->OnEncoderNegotiationDone(true); });
        SettleAll();
        const bool shared = *c.kind != '\0';
        // Fatal on a wrong size, because the lines below index the first request.
        ASSERT_EQ(controls->requests.size(), shared ? 1u : 0u);
        if (shared) {
            EXPECT_EQ(controls->requests[0].kind, c.kind);
            EXPECT_EQ(controls->requests[0].value, c.value);
            EXPECT_EQ(controls->requests[0].call, &call);
        }
        EXPECT_EQ(CaptureStarted(), shared);
        // The manager was built with pointers to the call and the controls, so it is released here
        // together with the handler and the holder.
        On([&] {
            call.outgoingPresentation.reset();
            handler.reset();
            call.channelHolder.reset();
        });
    }
}

// A success the channel could not act on (its media start failed) shares
// nothing and is no error.
TEST_F(RDPDesktopSWEPHandlerTest, ASuccessWithoutTransmissionSharesNothing) {
    WithCallMedia();
    auto device = std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
    ASSERT_EQ(On([&] { return handler->SetPresentationCapDevice(device); }), ml::Error::Success);
    ASSERT_EQ(StartSending(), 0);
    // The channel stopped meanwhile: the late success is stale.
    On([&] { Channel()->StopTransmitting(); });
    // Goes straight to the handler with a success, bypassing the channel, which is no longer
    // negotiating. The handler has to look at the channel's state and not rely on the flag alone.
    On([&] { handler->OnEncoderNegotiationDone(true); });
    SettleAll();
    EXPECT_FALSE(CaptureStarted());
    EXPECT_TRUE(Cleanups().empty());
}

TEST_F(RDPDesktopSWEPHandlerTest, DecoderNegotiationFailureOnlyIsAnError) {
    // Shows both outcomes of the receive side: success adds no cleanup, and the timeout ends the
    // media with an error.
    for (const bool negotiated : {true, false}) {
        SCOPED_TRACE(negotiated ? "negotiated" : "timed out");
        WithCallMedia();
        ASSERT_EQ(On([&] { return handler->StartReceiving(Presentation(), session); }), 0);
        // Starts the decoder negotiation and with it the time limit that the second round runs
        // into.
        On([&] { Channel()->OnRemoteAddressesKnown(); });
        EXPECT_EQ(Channel()->receive_state(), RDPPresentationChannel::IN_NEGOTIATION_PROGRESS);
        if (negotiated) {
            net->SyncCall([&] { Channel()->OnDecoderNegotiationDone(true); });
            SettleAll();
            EXPECT_EQ(Channel()->receive_state(), RDPPresentationChannel::RECEIVING);
        } else {
            AdvanceAll(15s);
        }
        // 40014 marks the decoder side; the encoder's timeout is reported as 40013.
        EXPECT_EQ(Cleanups(),
                  negotiated ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{40014});
        On([&] {
            handler.reset();
            call.channelHolder.reset();
        });
    }
}

// From teardown on the channel tells the handler nothing.
TEST_F(RDPDesktopSWEPHandlerTest, ResultsAfterTeardownReachNobody) {
    WithCallMedia();
    ASSERT_EQ(StartSending(), 0);
    // Held by the test, so the channel can still deliver a result after the handler has let go of
    // it.
    auto channel = Channel();
    On([&] { handler->on_deinit_channel(Presentation(), 0); });
    // A failure is used because, on a channel still bound, it would show up as a cleanup entry.
    net->SyncCall([&] { channel->OnEncoderNegotiationDone(false); });
    SettleAll();
    EXPECT_TRUE(Cleanups().empty());
    // The late failure must not move the handler out of its ready state either.
    EXPECT_EQ(On([&] { return handler->GetState(); }), HardwareHandler::State::MediaReady);
}

// The call keeps its channel after the handler is gone with media bound.
TEST_F(RDPDesktopSWEPHandlerTest, ResultsAfterTheHandlerIsGoneReachNobody) {
    WithCallMedia();
    ASSERT_EQ(StartSending(), 0);
    auto channel = Channel();
    // The negotiation is still pending at this point. The channel lives on through the call's
    // holder and the local pointer.
    On([&] { handler.reset(); });
    net->SyncCall([&] {
        channel->OnEncoderNegotiationDone(false);
        channel->OnDecoderNegotiationDone(false);
    });
    // No value is checked afterwards: the test holds when both late failures run to their end
    // without reaching the destroyed handler.
    SettleAll();
}

TEST_F(RDPDesktopSWEPHandlerTest, OnlyTheTransmitStopForgetsThePresentationDevice) {
    struct Case {
        bool rx;
        bool kept;
    };
    // A receive stop (rx true) keeps the device, and a transmit stop (rx false) forgets it.
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.rx ? "rx" : "tx");
        WithCallMedia();
        auto device = std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
        On([&] {
            ASSERT_EQ(handler->SetPresentationCapDevice(device), ml::Error::Success);
            handler->on_channel_stopped(c.rx, Presentation(), session);
            // Compares pointers, so a kept device must be the same object and not merely some
            // device.
            EXPECT_EQ(handler->presentation_capture_device == device, c.kept);
            handler.reset();
            call.channelHolder.reset();
        });
    }
}

// The desktop handler would report no audio and no video session here.
TEST_F(RDPDesktopSWEPHandlerTest, AudioAndVideoStatisticsStayEmpty) {
    WithCallMedia();
    On([&] {
        ml::CombinedStatistics statistics(endpoint.policy);
        EndpointObject::MediaInfo info;
        // The null pointers are typed to pick the audio and the video overload; neither call may
        // need a channel.
        handler->OnCollectStatistics(std::shared_ptr<FilterGraphs::AudioChannel>(), statistics,
                                     info);
        handler->OnCollectStatistics(std::shared_ptr<FilterGraphs::VideoChannel>(), statistics,
                                     info);
        EXPECT_EQ(info.audioReceptionStatus, MEARS_GoodReception);
        EXPECT_EQ(info.videoReceptionStatus, MEVRS_GoodReception);
        EXPECT_TRUE(info.audioCaptureDevice.empty());
        EXPECT_TRUE(info.videoCaptureDevice.empty());
        EXPECT_EQ(info.transmitResolutionConstraint, 0);
    });
}

}  // namespace
