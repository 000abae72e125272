/*
 * Runs the text RTP graph over real loopback UDP sockets while time is simulated. Packets built by
 * hand go from two UDP peers to the graph's RTP and RTCP sockets, and what the graph sends is read
 * back by the same peers and parsed. The fixture owns the dispatcher, the media clock, the sockets
 * and the graph. Received frames come out on the media clock, so the tests alternate between
 * letting the dispatchers run and advancing simulated time until a sink, a peer or the log shows
 * the result. Later tests put a relay double or a codec graph around the same graph.
 */
#include "FilterGraphs/TextRTPGraph.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FilterGraphs/TextCodecGraph.h"
#include "IceTestDoubles.h"
#include "LogCapture.h"
#include "LoopbackSockets.h"
#include "SimulatedClock.h"
#include "UdpPeer.h"
#include "zor/base/Clock.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/NullPushFilter.h"
#include "zor/medialib/PutBufferProxy.h"
#include "zor/medialib/T140Deserializator.h"
#include "zor/medialib/T140Serializer.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/transport/TurnFilter.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/t140/message.h"

namespace FilterGraphs {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;
using zor::net::test::UdpPeer;

// The clock rate of 1000 makes one RTP time stamp tick one millisecond, so a frame 40 ms later is
// stamped 40 ticks higher.
zor::medialib::Codec Codec(zor::medialib::PayloadClass cls, std::uint8_t payloadType) {
    zor::medialib::Codec codec;
    codec.payload_class = cls;
    codec.clock_rate = 1000;
    codec.payload_type = payloadType;
    return codec;
}

// The fixed RTP header fields in host byte order, with the CSRC list already skipped, so `payload`
// starts at the first media byte.
struct Rtp {
    bool marker;
    unsigned payload_type;
    std::uint16_t sequence;
    std::uint32_t timestamp;
    std::uint32_t ssrc;
    std::string payload;
};

// Yields nullopt for data shorter than the 12-byte fixed header or with a version other than 2,
// which lets a reader skip stray datagrams instead of misreading them.
std::optional<Rtp> ParseRtp(const std::string& b) {
    if (b.size() < 12 || (static_cast<std::uint8_t>(b[0]) >> 6) != 2) {
        return std::nullopt;
    }
    // The step through uint8_t matters where char is signed: a byte 0x98 would otherwise widen to
    // 0xffffff98 and spoil the shifts below.
    const auto u8 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[i]));
    };
    // Network order, most significant byte first. As u8 returns an unsigned 32-bit value, the
    // shift by 24 cannot run into a sign bit.
    const auto u32 = [&](std::size_t i) {
        return u8(i) << 24 | u8(i + 1) << 16 | u8(i + 2) << 8 | u8(i + 3);
    };
    // The low four bits of the first byte count the CSRC entries of four bytes each: 0x80 gives a
    // header of 12 bytes, 0x82 one of 12 + 4 * 2 = 20.
    const std::size_t header = 12 + 4 * (u8(0) & 0x0f);
    if ((u8(0) & 0x10) != 0 || b.size() < header) {
        return std::nullopt;  // the graph sends no extensions on text
    }
    // The second byte holds two fields: 0xE2 splits into a set marker (0x80) and payload type 98
    // (0x62).
    return Rtp{(u8(1) & 0x80) != 0,
               u8(1) & 0x7f,
               static_cast<std::uint16_t>(u8(2) << 8 | u8(3)),
               u32(4),
               u32(8),
               b.substr(header)};
}

// The inverse of ParseRtp for a header without CSRC entries. `payloadType` must stay below 128, or
// its top bit would land in the marker's place.
std::string MakeRtp(unsigned payloadType, bool marker, std::uint16_t sequence,
                    std::uint32_t timestamp, std::uint32_t ssrc, const std::string& payload) {
    std::string b(12, '\0');
    // Version 2 in the top two bits; padding, extension and CSRC count stay zero, so the payload
    // begins right at byte 12.
    b[0] = static_cast<char>(0x80);
    b[1] = static_cast<char>((marker ? 0x80 : 0) | payloadType);
    b[2] = static_cast<char>(sequence >> 8);
    b[3] = static_cast<char>(sequence);
    // The shifts run 24, 16, 8, 0, which writes the highest byte first: time stamp 5000 (0x1388)
    // becomes 00 00 13 88.
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = static_cast<char>(timestamp >> (24 - 8 * i));
        b[8 + i] = static_cast<char>(ssrc >> (24 - 8 * i));
    }
    return b + payload;
}

// A sender report of `ssrc` with the NTP time `ntp` and no report blocks.
std::string MakeSenderReport(std::uint32_t ssrc, std::uint64_t ntp) {
    // 8 bytes of header and SSRC plus 20 bytes of sender info. The RTP time stamp and the packet
    // and octet counts stay zero.
    std::string b(28, '\0');
    b[0] = static_cast<char>(0x80);
    // 200 is the RTCP packet type of a sender report. The length below follows from the size: 28
    // bytes are 7 words, less one is 6.
    b[1] = static_cast<char>(200);
    b[3] = 6;  // length in words less one
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = static_cast<char>(ssrc >> (24 - 8 * i));
    }
    // The 64-bit NTP time fills bytes 8 to 15, seconds first, then the fraction.
    for (int i = 0; i < 8; ++i) {
        b[8 + i] = static_cast<char>(ntp >> (56 - 8 * i));
    }
    return b;
}

// The LSR of the report block about `ssrc` in a compound's first SR or RR.
std::optional<std::uint32_t> LastSrOf(const std::string& b, std::uint32_t ssrc) {
    if (b.size() < 8) {
        return std::nullopt;
    }
    const auto u8 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[i]));
    };
    const auto u32 = [&](std::size_t i) {
        return u8(i) << 24 | u8(i + 1) << 16 | u8(i + 2) << 8 | u8(i + 3);
    };
    const unsigned type = u8(1);
    // Just the packet at the front of the compound is looked at; one that starts with another type
    // than SR (200) or RR (201) gives nullopt.
    if (type != 200 && type != 201) {
        return std::nullopt;
    }
    // A receiver report's blocks follow its 8-byte header directly, while a sender report has 20
    // bytes of sender info in between, hence 28.
    std::size_t at = type == 200 ? 28 : 8;
    // The low five bits of the first byte give the number of blocks, 24 bytes each. The size check
    // ends the walk when the data is shorter than that count claims.
    for (unsigned n = 0; n < (u8(0) & 0x1f) && at + 24 <= b.size(); ++n, at += 24) {
        if (u32(at) == ssrc) {
            // Within a block the LSR comes after the SSRC, the loss fields, the highest sequence
            // number and the jitter, four bytes each, so at offset 16. It is zero as long as the
            // reporter has had no sender report from that source.
            return u32(at + 16);
        }
    }
    return std::nullopt;
}

// Records the frames a graph or codec graph delivers (on the clock thread).
class FrameSink : public zor::medialib::NullPushFilter {
public:
    // Joins the chained blocks of one frame into one string, so a call adds exactly one entry
    // however many blocks it brings. A frame without data is recorded as an empty string, so it
    // still counts.
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override {
        std::lock_guard lock(m_mutex);
        std::string bytes;
        for (const mem_block* b = block; b != nullptr; b = b->next) {
            if (b->data != nullptr) {
                bytes.append(reinterpret_cast<const char*>(b->data), b->length);
            }
        }
        m_frames.push_back(bytes);
        return Error::Success;
    }
    // Returns a copy made under the lock, so a test can compare or walk it while OnFrame goes on
    // appending on the clock thread.
    std::vector<std::string> Frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_frames;
};

// Members are built in declaration order and several depend on it: the dispatcher must exist
// before the sockets bound on it, and the loopback address before the two peers that take it.
class TextRTPGraphTest : public ::testing::Test {
protected:
    // Declared first, so simulated time is in force before the clock and the graph are built and
    // ends after they are destroyed.
    zor::base::test::SimulatedClock m_sim;
    std::shared_ptr<zor::net::IOChannelDispatcher> m_net =
        zor::net::IOChannelDispatcher::Create("text.net", zor::base::Thread::Normal);
    std::shared_ptr<zor::medialib::MediaClock> m_clock =
        std::make_shared<zor::medialib::LazyDispatcherClock>(zor::base::Thread::Normal,
                                                             "udp.text.mediaclock");
    test::LoopbackRtpPair m_sockets = test::BindLoopbackRtpPair(m_net, "text", false);
    const zor::net::inet_address m_loopback{std::array<std::uint8_t, 4>{127, 0, 0, 1}, 0};
    UdpPeer m_rtpPeer{m_loopback};
    UdpPeer m_rtcpPeer{m_loopback};
    std::unique_ptr<TextRTPGraph> m_graph =
        std::make_unique<TextRTPGraph>("udp.text", zor::medialib::MEDIA_STREAM_TEXT);

    // The peers stand in for the far end: what the graph sends as RTP or RTCP arrives at
    // `m_rtpPeer` or `m_rtcpPeer`. A failed connect is fatal here, so the test body is then not
    // run.
    void SetUp() override {
        ASSERT_EQ(m_graph->ConnectChannels(m_sockets.rtp, m_sockets.rtcp, m_net), Error::Success);
        m_graph->SetTransportAddresses(m_sockets.RtpAddress(), m_sockets.RtcpAddress(),
                                       m_rtpPeer.Address(), m_rtcpPeer.Address());
    }
    // The graph stops and lets go of its channels before it is destroyed, and the sockets are
    // released after it. StopRtcp is called even for tests that never started RTCP.
    void TearDown() override {
        m_graph->StopRtcp();
        m_graph->DisconnectChannels();
        m_graph.reset();
        m_sockets = {};
        zor::medialib::DispatcherClock::WaitForHandedOffThreads();
    }
    // Waits for work already queued by running an empty call on each dispatcher. The network goes
    // first because a packet read there is then played out on the clock. A datagram not yet read
    // from its socket is not waited for, which is why callers repeat this in a loop.
    void Settle() {
        m_net->SyncCall([] {});
        m_clock->GetDispatcher()->SyncCall([] {});
    }
    // Codecs, clock and sink are in place before receiving starts, and the clock is enabled last,
    // so its ticks find a complete chain. A failing ASSERT leaves just this helper; the calling
    // test carries on.
    void StartReceiving(zor::medialib::Filter& sink) {
        m_graph->set_input_set_codecs({Codec(zor::medialib::PayloadClass::T140, 98)});
        m_clock->set_interval(500ms);
        m_graph->set_input_media_clock(m_clock);
        ASSERT_EQ(m_graph->connect_rtp_input_to(sink), Error::Success);
        ASSERT_EQ(m_graph->StartReceiving(), Error::Success);
        m_clock->Enable();
    }
    // Simulated time in clock ticks until `count` frames reached the sink.
    bool PlayUntil(const FrameSink& sink, std::size_t count) {
        // At most 400 steps of 100 ms, so 40 s of simulated time. The sink is checked before each
        // advance, so a frame that is already there costs no time.
        for (int step = 0; step < 400; ++step) {
            Settle();
            if (sink.Frames().size() >= count) {
                return true;
            }
            m_sim.Advance(100ms);
        }
        return false;
    }
    // May return fewer than `count` packets when the peer's wait runs out, so callers must check
    // the size before indexing. Datagrams that do not parse as RTP are dropped and not counted.
    std::vector<Rtp> ReceiveRtp(std::size_t count) {
        std::vector<Rtp> out;
        while (out.size() < count) {
            auto d = m_rtpPeer.Receive(5000);
            if (!d) {
                break;
            }
            if (auto p = ParseRtp(d->bytes)) {
                out.push_back(*p);
            }
        }
        return out;
    }
};

// Nothing is started here, yet SetUp has already set the peer's address, so a packet sent by one
// of these calls would have somewhere to go and show up at the RTP peer.
TEST_F(TextRTPGraphTest, NamesAndTheLeftOutServices) {
    EXPECT_EQ(m_graph->rtp_receiver().name, "udp.text RTP");
    EXPECT_EQ(m_graph->rtp_transmitter().name, "udp.text RTP");
    EXPECT_EQ(m_graph->rtcp_receiver().name, "udp.text RTCP");
    EXPECT_EQ(m_graph->rtcp_transmitter().name, "udp.text RTCP");
    EXPECT_EQ(m_graph->stream_index(), 0);
    EXPECT_FALSE(m_graph->SubmitKeepAlive(m_rtpPeer.Address(), m_rtcpPeer.Address()));
    EXPECT_FALSE(m_graph->SubmitH46019KeepAlive(m_rtpPeer.Address(), m_rtcpPeer.Address()));
    m_graph->RetransmitPacket(1, {1, 2, 3});
    m_graph->nack_ptypes({Codec(zor::medialib::PayloadClass::T140, 98)});
    EXPECT_FALSE(m_graph->is_intra_frame_missing());
    // Keep-alives and retransmissions put nothing on the wire.
    EXPECT_FALSE(m_rtpPeer.Receive(100).has_value());
}

// One packet through each chain: RTP out and in, RTCP out and in.
TEST_F(TextRTPGraphTest, OnePacketThroughEachChain) {
    // RTP transmit path.
    zor::medialib::PutBufferProxy source;
    ASSERT_EQ(m_graph->connect_to_output(source), Error::Success);
    ASSERT_EQ(m_graph->StartTransmitting(), Error::Success);
    // The format, with payload type 98 and clock rate 1000, has to be announced before OnStart and
    // the first frame.
    ASSERT_EQ(source.out_pin.OnMediaChange(zor::medialib::CompressedMedia(
                  true, zor::medialib::PayloadClass::T140, 98, 1000, 0)),
              Error::Success);
    ASSERT_EQ(source.out_pin.OnStart(), Error::Success);
    std::string text = "abc";
    mem_block block;
    // The block merely points into `text`, so the string has to outlive the OnFrame call.
    block.data = reinterpret_cast<std::uint8_t*>(text.data());
    block.length = static_cast<std::uint32_t>(text.size());
    block.flags = MEMBLK_FLAG_MARKER;
    block.payload_type = 98;
    block.time = std::chrono::nanoseconds(zor::base::MonotonicNow()).count();
    source.out_pin.OnFrame(&block);
    const auto sent = ReceiveRtp(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload_type, 98u);
    EXPECT_TRUE(sent[0].marker);
    EXPECT_EQ(sent[0].payload, "abc");

    // RTP receive path, played out on the media clock.
    FrameSink sink;
    StartReceiving(sink);
    // The payload type matches the codec set by StartReceiving. The SSRC has to be that of the
    // later sender report, because a report block describes a source whose RTP has been received.
    m_rtpPeer.SendTo(m_sockets.RtpAddress(), MakeRtp(98, true, 7, 5000, 0x1234, "xyz"));
    ASSERT_TRUE(PlayUntil(sink, 1));
    EXPECT_EQ(sink.Frames(), std::vector<std::string>{"xyz"});

    // RTCP both ways: our sender report reaches the graph, whose next report
    // about 0x1234 carries its middle 32 bits as LSR.
    ASSERT_EQ(m_graph->StartRtcp(), Error::Success);
    m_rtcpPeer.SendTo(m_sockets.RtcpAddress(), MakeSenderReport(0x1234, 0x1122334455667788ull));
    std::optional<std::uint32_t> lsr;
    bool anyReport = false;
    // Goes on past reports whose LSR is still zero, which may leave before our sender report was
    // handled. The limit is 100 steps of 500 ms, or 50 s of simulated time.
    for (int step = 0; step < 100 && !(lsr && *lsr != 0); ++step) {
        m_sim.Advance(500ms);
        Settle();
        // Drains what has arrived in this step. The first two steps wait longer at the socket; the
        // later ones keep the loop short.
        while (auto d = m_rtcpPeer.Receive(step < 2 ? 20 : 5)) {
            anyReport = true;
            if (auto l = LastSrOf(d->bytes, 0x1234)) {
                lsr = l;
            }
        }
    }
    EXPECT_TRUE(anyReport);
    ASSERT_TRUE(lsr.has_value());
    // The seconds are 0x11223344 and the fraction 0x55667788; the low half of the first and the
    // high half of the second give 0x3344 and 0x5566.
    EXPECT_EQ(*lsr, 0x33445566u);
}

// Relayed over UDP, packets the transmitter's timer thread pushes reach the
// relay allocation on the graph's dispatcher (it aborts on any other).
TEST_F(TextRTPGraphTest, PacketsPushedOffTheDispatcherReachTheRelayOnIt) {
    const zor::net::inet_address relayed = zor::net::inet_address::from_string("127.0.0.1:49152");
    std::shared_ptr<test::ThreadRecordingRelay> relay;
    // Puts a recording double in place of a real relay. The graph's slot and the local `relay`
    // share ownership, so the counters can still be read at the end.
    m_graph->turn_rtp_rx().setIetfAllocationFactory(
        [&](std::shared_ptr<zor::medialib::turn::Allocation>& slot,
            zor::medialib::turn::AllocationOwner* owner,
            const zor::medialib::TURNFilterRx::AllocationRequest& request) {
            relay = std::make_shared<test::ThreadRecordingRelay>(owner, *request.dispatcher,
                                                                 relayed, false);
            slot = relay;
            // Completion is posted after the slot is filled, so the owner finds its allocation
            // there when it is notified on the dispatcher.
            request.dispatcher->Post([owner] { owner->notifyOnAllocDone(); });
        });
    auto owner = test::MakeIceOwner(
        *m_net, std::make_shared<test::IceTestStream>(zor::medialib::MEDIA_STREAM_TEXT, true));
    zor::fwt::MediaRelayInfo info;
    info.type = zor::fwt::MEDIA_RELAY_TURN;
    info.udpPort = 3478;
    info.addresses = {zor::net::inet_address::from_string("127.0.0.1:0")};
    m_graph->ObtainStunTurnCandidates(std::make_unique<zor::fwt::IceCandidateQueryHandler>(
        owner, std::make_shared<zor::fwt::MediaRelayInfoList>(
                   std::vector<zor::fwt::MediaRelayInfo>{info})));
    // The factory must have run before `relay` is read; waiting for the finished query ensures
    // that.
    ASSERT_TRUE(owner->WaitFor([&] { return owner->queries == 1; }));
    ASSERT_TRUE(relay);
    // Replaces the local addresses from SetUp by the relayed one, which makes the outgoing packets
    // take the relay rather than the sockets.
    m_graph->SetTransportAddresses(relayed, relayed, m_rtpPeer.Address(), m_rtcpPeer.Address());

    zor::medialib::PutBufferProxy source;
    ASSERT_EQ(m_graph->connect_to_output(source), Error::Success);
    ASSERT_EQ(m_graph->StartTransmitting(), Error::Success);
    ASSERT_EQ(source.out_pin.OnMediaChange(zor::medialib::CompressedMedia(
                  true, zor::medialib::PayloadClass::T140, 98, 1000, 0)),
              Error::Success);
    ASSERT_EQ(source.out_pin.OnStart(), Error::Success);
    std::string text = "abc";
    mem_block block;
    block.data = reinterpret_cast<std::uint8_t*>(text.data());
    block.length = static_cast<std::uint32_t>(text.size());
    block.flags = MEMBLK_FLAG_MARKER;
    block.payload_type = 98;
    block.time = std::chrono::nanoseconds(zor::base::MonotonicNow()).count();
    // This call comes from the test thread, not from the dispatcher, so the graph itself has to
    // carry the packet over.
    ASSERT_EQ(source.out_pin.OnFrame(&block), Error::Success);
    // A barrier: a send posted to the dispatcher has run before the counters are read.
    m_net->SyncCall([] {});
    EXPECT_EQ(relay->sent.load(), 1);
    EXPECT_EQ(relay->offDispatcher.load(), 0);
    m_graph->StopTransmitting();
}

// The codec graph's transmit side: payload type from the "t140" encoder
// only, pieces of at most the packetizer's size, one time stamp per message
// and the marker on its last piece.
TEST_F(TextRTPGraphTest, CodecGraphCutsMessagesIntoPackets) {
    TextCodecGraph codec("udp.text");
    ASSERT_EQ(codec.connect_with(*m_graph), Error::Success);
    codec.apply_encoder(Codec(zor::medialib::PayloadClass::T140, 98));
    // Applied last on purpose: if this encoder were taken, the packets below would carry type 100
    // instead of 98.
    codec.apply_encoder(Codec(zor::medialib::PayloadClass::H224, 100));
    EXPECT_EQ(codec.stored_payload_max_size(), 1400u);
    zor::medialib::PutBufferProxy producer;
    ASSERT_EQ(codec.conn_to_encoder(producer, true), Error::Success);
    ASSERT_EQ(m_graph->StartTransmitting(), Error::Success);
    zor::medialib::TextMedia media(zor::medialib::TextMedia::T140);
    media.SetClockRate(1000);
    media.SetTicksPerFrame(500);
    ASSERT_EQ(producer.out_pin.OnMediaChange(media), Error::Success);
    ASSERT_EQ(producer.out_pin.OnStart(), Error::Success);

    // The block carries a pointer to the message object, not serialized bytes, and `msg` lives
    // just until OnFrame returns. `at` moves the frame's time so that different messages get
    // different RTP time stamps.
    const auto send = [&](int id, const std::string& text, std::chrono::milliseconds at) {
        t140::message msg(id, "me", text, false);
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(&msg);
        block.time = std::chrono::nanoseconds(zor::base::MonotonicNow() + at).count();
        return producer.out_pin.OnFrame(&block);
    };
    // Before any rtp_payload_max_size the packetizer's own 1380 holds.
    ASSERT_EQ(send(1, std::string(2000, 'a'), 0ms), Error::Success);
    // Applies to the second message: at least 700 bytes are cut into 500 and a rest, whereas the
    // first was cut at 1380.
    codec.rtp_payload_max_size(500);
    ASSERT_EQ(send(2, std::string(700, 'b'), 40ms), Error::Success);
    std::vector<Rtp> packets = ReceiveRtp(4);
    ASSERT_EQ(packets.size(), 4u);
    std::vector<std::size_t> sizes;
    std::vector<bool> markers;
    for (const Rtp& p : packets) {
        EXPECT_EQ(p.payload_type, 98u);
        sizes.push_back(p.payload.size());
        markers.push_back(p.marker);
    }
    // The second piece of each message is not checked for size, since it depends on what
    // serialization adds around the text.
    EXPECT_EQ(sizes[0], 1380u);
    EXPECT_EQ(sizes[2], 500u);
    EXPECT_EQ(markers, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(packets[0].timestamp, packets[1].timestamp);
    EXPECT_EQ(packets[2].timestamp, packets[3].timestamp);
    EXPECT_NE(packets[0].timestamp, packets[2].timestamp);
    // The pieces joined read back as the message.
    t140::message back;
    // Neither packet has to be readable alone; the payloads are joined in sending order, with
    // nothing between them, before parsing.
    ASSERT_TRUE(
        zor::medialib::T140Deserializator::Parse(packets[0].payload + packets[1].payload, back).ok);
    EXPECT_EQ(back.id(), 1);
    EXPECT_EQ(back.payload(), std::string(2000, 'a'));
    // An empty frame leaves as one empty marked payload.
    mem_block empty;
    // No data is set, just a time 80 ms on, so the frame is later than both messages.
    empty.time = std::chrono::nanoseconds(zor::base::MonotonicNow() + 80ms).count();
    ASSERT_EQ(producer.out_pin.OnFrame(&empty), Error::Success);
    packets = ReceiveRtp(1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_TRUE(packets[0].marker);
    EXPECT_TRUE(packets[0].payload.empty());
    producer.out_pin.OnStop();
    m_graph->StopTransmitting();
}

// The codec graph's receive side: routing by the decoders configured, the
// later of two codecs of one payload type winning, nothing before
// configure_decoding and again after unconfigure and configure.
TEST_F(TextRTPGraphTest, CodecGraphDecodesTheConfiguredPayloadType) {
    TextCodecGraph codec("udp.text");
    ASSERT_EQ(codec.connect_with(*m_graph), Error::Success);
    FrameSink consumer;
    // Here the decoder's output is a t140::message behind `data`, not text bytes as in FrameSink,
    // so the block must have data. The text is copied under the lock because the test polls from
    // another thread.
    struct MessageSink : zor::medialib::NullPushFilter {
        Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override {
            std::lock_guard lock(mutex);
            texts.push_back(reinterpret_cast<const t140::message*>(block->data)->payload());
            return Error::Success;
        }
        std::vector<std::string> Texts() {
            std::lock_guard lock(mutex);
            return texts;
        }
        std::mutex mutex;
        std::vector<std::string> texts;
    } messages;
    ASSERT_EQ(codec.conn_decoder_to(messages, true), Error::Success);
    // A later codec with the same payload type replaces the earlier route.
    codec.apply_decoders({Codec(zor::medialib::PayloadClass::H224, 98),
                          Codec(zor::medialib::PayloadClass::T140, 98)});
    // Configuring twice with an unconfigure between shows that the routes can be taken down and
    // set up again from the stored decoders.
    codec.configure_decoding(*m_graph);
    codec.unconfigure_decoding(*m_graph);
    codec.configure_decoding(*m_graph);
    m_clock->set_interval(500ms);
    m_graph->set_input_media_clock(m_clock);
    ASSERT_EQ(m_graph->StartReceiving(), Error::Success);
    m_clock->Enable();

    // The serialized message is cut after 10 bytes. Both packets share time stamp 100 and have
    // consecutive sequence numbers, and just the second has the marker, so one message can come
    // out only if they are joined.
    const std::string archive =
        zor::medialib::T140Serializer::Serialize(t140::message(9, "far", "hi there", false));
    m_rtpPeer.SendTo(m_sockets.RtpAddress(),
                     MakeRtp(98, false, 1, 100, 0x42, archive.substr(0, 10)));
    m_rtpPeer.SendTo(m_sockets.RtpAddress(), MakeRtp(98, true, 2, 100, 0x42, archive.substr(10)));
    bool got = false;
    for (int step = 0; step < 400 && !got; ++step) {
        Settle();
        got = !messages.Texts().empty();
        m_sim.Advance(100ms);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"hi there"});
    // The sink and the codec graph are locals and are destroyed before TearDown runs, so receiving
    // and the clock are stopped here.
    m_graph->StopReceiving();
    m_clock->Disable();
    m_graph->set_input_media_clock(nullptr);
}

// An unmarked frame with nothing after it: the ticks of the input's clock
// end its wait 2 s after it came in, with the log line; its marked end,
// arriving later, makes no message.
TEST_F(TextRTPGraphTest, CodecGraphDiscardsAnUnmarkedFrameOnTheClockWhenNothingFollows) {
    // Capture has to begin before the packet is sent, since the discard is visible only as a log
    // line.
    zor::net::test::LogCapture log("medialib.t140.depack", zor::log::Priority::Warn);
    TextCodecGraph codec("udp.text");
    ASSERT_EQ(codec.connect_with(*m_graph), Error::Success);
    FrameSink consumer;
    ASSERT_EQ(codec.conn_decoder_to(consumer, true), Error::Success);
    codec.apply_decoders({Codec(zor::medialib::PayloadClass::T140, 98)});
    m_clock->set_interval(500ms);
    m_graph->set_input_media_clock(m_clock);
    codec.configure_decoding(*m_graph);
    ASSERT_EQ(m_graph->StartReceiving(), Error::Success);
    m_clock->Enable();

    // One packet makes the range 1-1, and the length 4 is that of "half".
    const std::string discarded =
        "Discarding the unfinished frame [seq 1-1, stamp 100, len 4]: no end mark within 2 s";
    // Taken before the send, in simulated time, which moves on by the advances in the loop below
    // and not with the real time the test takes.
    const auto sent = zor::base::MonotonicNow();
    m_rtpPeer.SendTo(m_sockets.RtpAddress(), MakeRtp(98, false, 1, 100, 0x42, "half"));
    std::chrono::nanoseconds waited{};
    for (int step = 0; step < 400 && log.Count(discarded) == 0; ++step) {
        Settle();
        waited = zor::base::MonotonicNow() - sent;
        m_sim.Advance(100ms);
    }
    EXPECT_EQ(log.Count(discarded), 1u);
    EXPECT_GE(waited, 2s);
    // Sequence number 2 and the same stamp make this the proper end of the frame given up above,
    // so a message would appear if "half" were still held.
    m_rtpPeer.SendTo(m_sockets.RtpAddress(), MakeRtp(98, true, 2, 100, 0x42, "!"));
    // Ten steps of 100 ms cover two intervals of the 500 ms clock, enough for ticks to play out
    // the late packet.
    for (int step = 0; step < 10; ++step) {
        Settle();
        m_sim.Advance(100ms);
    }
    // The loop ends with an advance, so the work it set off must finish before the sink is
    // checked.
    Settle();
    EXPECT_TRUE(consumer.Frames().empty());
    m_graph->StopReceiving();
    m_clock->Disable();
    m_graph->set_input_media_clock(nullptr);
    codec.unconfigure_decoding(*m_graph);
}

}  // namespace
}  // namespace FilterGraphs
