#include "endpoint/RtpRtcpKeepaliveManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "LogCapture.h"
#include "LoopbackNetworking.h"
#include "LoopbackSockets.h"
#include "UdpPeer.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"

namespace endpoint {
namespace {

using namespace std::chrono_literals;
using zor::medialib::MediaStreamType;
using zor::net::inet_address;
using zor::net::test::UdpPeer;

std::string KeepAliveBytes() {
    const auto& bytes = zor::medialib::kMSKeepAliveDatagram;
    return {bytes.begin(), bytes.end()};
}

class PlainStream : public Stream {
public:
    PlainStream(MediaStreamType kind, int index, KDMediaMode mode, bool disabled)
        : Stream(kind, index, NULL_CODEC_SETTINGS, StreamTransportChannels::nothing(), mode,
                 "RTP/AVP"),
          m_disabled(disabled) {
        ResetActualMediaMode(false);
    }
    int GetMediaType() const override { return 0; }
    void make_payload_list() override {}
    bool IsDisabled() const override { return m_disabled; }

private:
    bool m_disabled;
};

class PlainChannel : public FilterGraphs::MediaChannel {
public:
    PlainChannel(MediaStreamType kind, int index)
        : MediaChannel(new FilterGraphs::UdpRtpGraph("udp.keepalive", kind, index)) {}
    zor::medialib::Error StartReceiving() override { return zor::medialib::Error::Success; }
    zor::medialib::Error StartTransmitting() override { return zor::medialib::Error::Success; }
    void StopReceiving() override {}
    void StopTransmitting() override {}
    void OnTransmitSRTPProfileChanged(FilterGraphs::RTPGraph*) override {}
};

// One stream of the test call: its UDP graph on sockets of its own, sending
// to two peers standing for the remote RTP and RTCP ports.
struct Leg {
    MediaStreamType kind;
    int index;
    KDMediaMode mode;
    bool muxed = false;
    bool disabled = false;
    bool inHolder = true;
    bool remoteRtcp = true;
    // Keep-alives each peer gets per round.
    int rtp = 0;
    int rtcp = 0;
};

struct LiveLeg {
    Leg leg;
    std::shared_ptr<PlainStream> stream;
    std::shared_ptr<PlainChannel> channel;
    FilterGraphs::test::LoopbackRtpPair sockets;
    std::unique_ptr<UdpPeer> rtpPeer;
    std::unique_ptr<UdpPeer> rtcpPeer;
};

class RtpRtcpKeepaliveManagerTest : public zor::net::test::DispatcherFixture {
protected:
    ~RtpRtcpKeepaliveManagerTest() override {
        m_dispatcher->SyncCall([this] { manager.reset(); });
        for (LiveLeg& live : legs) {
            live.channel->GetRTPGraph()->DisconnectChannels();
        }
        legs.clear();
    }

    std::shared_ptr<zor::net::IOChannelDispatcher> Dispatcher() {
        return {m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {}};
    }

    void Build(const std::vector<Leg>& table, KeepAliveMode mode = KEEPALIVE_MEDIA) {
        call.channelHolder = std::make_shared<FilterGraphs::MediaChannelHolder>();
        session = std::make_shared<Session>();
        for (const Leg& leg : table) {
            LiveLeg live;
            live.leg = leg;
            live.rtpPeer = std::make_unique<UdpPeer>(inet_address::from_string("127.0.0.1:0"));
            live.rtcpPeer = std::make_unique<UdpPeer>(inet_address::from_string("127.0.0.1:0"));
            live.stream =
                std::make_shared<PlainStream>(leg.kind, leg.index, leg.mode, leg.disabled);
            ASSERT_EQ(live.stream->GetActualMode(), leg.mode);
            live.stream->SetRtcpMuxInUse(leg.muxed);
            live.stream->SetRemoteRtpAddress(live.rtpPeer->Address());
            if (leg.remoteRtcp) {
                live.stream->SetRemoteRtcpAddress(live.rtcpPeer->Address());
            }
            live.channel = std::make_shared<PlainChannel>(leg.kind, leg.index);
            live.sockets =
                FilterGraphs::test::BindLoopbackRtpPair(Dispatcher(), "keepalive", false);
            auto* graph = live.channel->GetRTPGraph();
            ASSERT_EQ(graph->ConnectChannels(live.sockets.rtp, live.sockets.rtcp, Dispatcher()),
                      zor::medialib::Error::Success);
            graph->SetTransportAddresses(live.sockets.RtpAddress(), live.sockets.RtcpAddress(),
                                         live.rtpPeer->Address(), live.rtcpPeer->Address());
            if (leg.inHolder) {
                ASSERT_TRUE(call.channelHolder->AddMediaChannel(live.channel));
            }
            session->AddStream(live.stream);
            legs.push_back(std::move(live));
        }
        manager = std::make_shared<RtpRtcpKeepaliveManager>(call, mode);
    }

    void Activate() {
        m_dispatcher->SyncCall([this] { manager->Activate(session); });
    }

    // The clock on by 600 ms in 10 ms steps (the graphs send within 100 ms
    // of being asked); the keep-alives each peer got meanwhile.
    struct Got {
        int rtp = 0;
        int rtcp = 0;
    };
    std::vector<Got> Collect() {
        std::vector<Got> got(legs.size());
        for (int step = 0; step < 60; ++step) {
            Advance(10ms);
            for (std::size_t i = 0; i < legs.size(); ++i) {
                while (auto d = legs[i].rtpPeer->Receive(0)) {
                    EXPECT_EQ(d->bytes, keepAlive);
                    EXPECT_EQ(d->from, legs[i].sockets.RtpAddress());
                    ++got[i].rtp;
                }
                while (auto d = legs[i].rtcpPeer->Receive(0)) {
                    EXPECT_EQ(d->bytes, keepAlive);
                    EXPECT_EQ(d->from, legs[i].sockets.RtcpAddress());
                    ++got[i].rtcp;
                }
            }
        }
        return got;
    }

    // Each peer got what its row says (or nothing) since the last round.
    void ExpectRound(bool sent, const std::string& when) {
        SCOPED_TRACE(when);
        std::vector<Got> got = Collect();
        for (std::size_t i = 0; i < legs.size(); ++i) {
            const Leg& leg = legs[i].leg;
            // The dispatcher may still be sending what became due; waiting
            // for what is expected keeps it out of the next round.
            for (; sent && got[i].rtp < leg.rtp && legs[i].rtpPeer->Receive(); ++got[i].rtp) {
            }
            for (; sent && got[i].rtcp < leg.rtcp && legs[i].rtcpPeer->Receive(); ++got[i].rtcp) {
            }
            SCOPED_TRACE(std::string(zor::medialib::ToString(leg.kind)) + " " +
                         std::to_string(leg.index));
            EXPECT_EQ(got[i].rtp, sent ? leg.rtp : 0);
            EXPECT_EQ(got[i].rtcp, sent ? leg.rtcp : 0);
        }
    }

    FilterGraphs::test::ScopedLoopbackNetworking networking;
    zor::mediaengine::test::FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::shared_ptr<Session> session;
    std::vector<LiveLeg> legs;
    std::shared_ptr<RtpRtcpKeepaliveManager> manager;
    std::string keepAlive = KeepAliveBytes();
};

using zor::medialib::MEDIA_STREAM_AUDIO;
using zor::medialib::MEDIA_STREAM_FECC;
using zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
using zor::medialib::MEDIA_STREAM_TEXT;
using zor::medialib::MEDIA_STREAM_VIDEO;

// Which streams are kept and where their keep-alives go: at once, then every
// 15 s; a second activation starts the schedule afresh; none after
// deactivation.
TEST_F(RtpRtcpKeepaliveManagerTest, KeptStreamsReachTheirPeersAtOnceThenEvery15Seconds) {
    Build({
        {.kind = MEDIA_STREAM_AUDIO, .index = 0, .mode = KDMM_SENDRECV, .rtp = 1, .rtcp = 1},
        {.kind = MEDIA_STREAM_VIDEO, .index = 0, .mode = KDMM_SENDRECV, .muxed = true, .rtp = 1},
        {.kind = MEDIA_STREAM_SECONDARY_VIDEO,
         .index = 0,
         .mode = KDMM_RECVONLY,
         .rtp = 1,
         .rtcp = 1},
        {.kind = MEDIA_STREAM_SECONDARY_VIDEO,
         .index = 1,
         .mode = KDMM_SENDONLY,
         .rtp = 1,
         .rtcp = 1},
        {.kind = MEDIA_STREAM_VIDEO, .index = 1, .mode = KDMM_INACTIVE},
        {.kind = MEDIA_STREAM_FECC, .index = 0, .mode = KDMM_SENDRECV, .disabled = true},
        {.kind = MEDIA_STREAM_TEXT, .index = 0, .mode = KDMM_SENDRECV, .inHolder = false},
        {.kind = MEDIA_STREAM_AUDIO, .index = 1, .mode = KDMM_SENDRECV, .remoteRtcp = false},
    });
    ASSERT_FALSE(HasFatalFailure());
    {
        zor::net::test::LogCapture capture("endpoint.RtpRtcpKeepaliveManager");
        Activate();
        EXPECT_EQ(capture.Count("stream audio (0) is enabled, media mode 4"), 1u);
        EXPECT_EQ(capture.Count("stream FECC (0) is disabled, media mode 4"), 1u);
        EXPECT_EQ(capture.Count("stream video (1) is enabled, media mode 8"), 1u);
    }
    ExpectRound(true, "at activation");
    Advance(13600ms);
    ExpectRound(false, "until 14.8 s");
    ExpectRound(true, "at 15 s");

    // A re-activation at 20 s sends at once and restarts the period: nothing
    // at the first schedule's 30 s, the next at 35 s.
    Advance(4570ms);
    Activate();
    ExpectRound(true, "at re-activation");
    Advance(13600ms);
    ExpectRound(false, "until 14.8 s after re-activation");
    ExpectRound(true, "15 s after re-activation");

    m_dispatcher->SyncCall([this] {
        manager->Deactivate();
        manager->Deactivate();
    });
    Advance(30s);
    ExpectRound(false, "after deactivation");
}

// The mode picks the graph operation: media keep-alives to both paths,
// H.460.19 keep-alives to the RTP path only, nothing for an unknown mode.
TEST_F(RtpRtcpKeepaliveManagerTest, TheModePicksWhatIsSent) {
    struct Case {
        int mode;
        std::string bytes;
        int rtp;
        int rtcp;
    };
    const auto& h46019 = zor::medialib::kH46019KeepAliveDatagram;
    for (const Case& c :
         {Case{KEEPALIVE_MEDIA, KeepAliveBytes(), 1, 1},
          Case{KEEPALIVE_H46019, {h46019.begin(), h46019.end()}, 1, 0}, Case{7, {}, 0, 0}}) {
        SCOPED_TRACE(c.mode);
        keepAlive = c.bytes;
        Build({{.kind = MEDIA_STREAM_AUDIO,
                .index = 0,
                .mode = KDMM_SENDRECV,
                .rtp = c.rtp,
                .rtcp = c.rtcp}},
              static_cast<KeepAliveMode>(c.mode));
        ASSERT_FALSE(HasFatalFailure());
        Activate();
        ExpectRound(true, "at activation");
        m_dispatcher->SyncCall([this] { manager.reset(); });
        for (LiveLeg& live : legs) {
            live.channel->GetRTPGraph()->DisconnectChannels();
        }
        legs.clear();
    }
}

// A stream the session dropped and a stream whose channel the call no longer
// holds are skipped at the next expiry; the others go on.
TEST_F(RtpRtcpKeepaliveManagerTest, StreamsOrChannelsGoneSinceActivationAreSkipped) {
    Build({
        {.kind = MEDIA_STREAM_AUDIO, .index = 0, .mode = KDMM_SENDRECV, .rtp = 1, .rtcp = 1},
        {.kind = MEDIA_STREAM_VIDEO, .index = 0, .mode = KDMM_SENDRECV, .rtp = 1, .rtcp = 1},
        {.kind = MEDIA_STREAM_SECONDARY_VIDEO,
         .index = 0,
         .mode = KDMM_SENDRECV,
         .rtp = 1,
         .rtcp = 1},
    });
    ASSERT_FALSE(HasFatalFailure());
    Activate();
    ExpectRound(true, "at activation");

    // Video leaves the session; the presentation channel leaves the holder.
    session->DeleteStream(legs[1].stream);
    legs[1].stream.reset();
    legs[1].leg.rtp = legs[1].leg.rtcp = 0;
    auto holder = std::make_shared<FilterGraphs::MediaChannelHolder>();
    ASSERT_TRUE(holder->AddMediaChannel(legs[0].channel));
    m_dispatcher->SyncCall([&] { call.channelHolder = holder; });
    legs[2].leg.rtp = legs[2].leg.rtcp = 0;

    Advance(13600ms);
    ExpectRound(false, "until 14.8 s");
    ExpectRound(true, "at 15 s");
}

}  // namespace
}  // namespace endpoint
