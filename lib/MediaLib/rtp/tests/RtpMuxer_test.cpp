/*
 * Checks that RTP and RTCP can share one transport path and be told apart again. RtpMuxer has an
 * input and an output for each protocol; Enable switches RTCP over to the RTP output, marked with
 * a send hint. RtpDemuxer sorts what arrives on the RTP path by its first two bytes and leaves the
 * RTCP path alone. Some tests push datagrams straight through the pins into recording sinks,
 * others go over loopback sockets or take ffmpeg as the source, and the last two ask whether an
 * input lets data bypass the filter.
 */
#include "zor/medialib/RtpMuxer.h"

#include "zor/medialib/ByteOrder.h"

#include "zor/net/ConnectionDesc.h"

#include "LogCapture.h"
#include "RtpOutputTestSupport.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "UdpPeer.h"
#include "zor/medialib/RtpOutput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using zor::log::Priority;
using zor::net::ConnectionDesc;

// One recorded datagram. The bytes are copied, because the sender's buffer may be gone when the
// test looks at them. info stays default in DataSink, whose interface does not carry it.
struct Delivery {
    std::string pin;
    std::vector<std::uint8_t> data;
    ConnectionDesc connection;
    packet_ext_info info;
};

// Records what reaches its two data inputs.
class DataSink : public Filter, public IDataPinOwner {
public:
    // Both pins report to this one object, so OnData tells them apart by comparing the pin's
    // address with that of rtp.
    DataSink() : rtp(this), rtcp(this) {}
    const char* GetFilterName() const override { return "DataSink"; }
    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const ConnectionDesc& connection) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        got.push_back({pin == &rtp ? "rtp" : "rtcp", {b, b + length}, connection, {}});
        return result;
    }
    DataPin rtp;
    DataPin rtcp;
    std::vector<Delivery> got;
    // Handed back from OnData; a test sets it to an error to see whether the filter in front
    // returns it.
    Error result = Error::Success;
};

// The counterpart for the receiving side: its pins also carry packet_ext_info, which is recorded
// so that a test can see it arrive intact.
class ReceivedSink : public Filter, public IReceivedDataPinOwner {
public:
    ReceivedSink() : rtp(this), rtcp(this) {}
    const char* GetFilterName() const override { return "ReceivedSink"; }
    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const ConnectionDesc& connection) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        got.push_back({pin == &rtp ? "rtp" : "rtcp", {b, b + length}, connection, info});
        return Error::Success;
    }
    ReceivedDataPin rtp;
    ReceivedDataPin rtcp;
    std::vector<Delivery> got;
};

// The path given to the muxer. Its send_hint is left at its default, which the tests expect to
// read back as 0 where the muxer has not touched it.
ConnectionDesc Path() {
    ConnectionDesc d = zor::net::make_connection_desc(
        zor::net::ITT_UDP, zor::net::inet_address::from_string("127.0.0.1:5004"),
        zor::net::inet_address::from_string("127.0.0.1:6004"));
    return d;
}

// RTCP receiver report, compound head: V=2, RC=0, PT=201, length 1.
std::vector<std::uint8_t> RtcpRr() {
    // Length 1 counts the 32-bit words after the first, so the report is 8 bytes: header and
    // sender SSRC.
    return {0x80, 201, 0x00, 0x01, 0x12, 0x34, 0x56, 0x78};
}

// RTP header: V=2, PT 96, seq 1, ts 0, SSRC 1, two payload bytes.
std::vector<std::uint8_t> Rtp() {
    return {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 0xBB};
}

class RtpMuxerTest : public ::testing::Test {
protected:
    RtpMuxerTest() : muxer("graph RTPMuxer") {
        EXPECT_EQ(muxer.get_pin(RtpMuxerConfig::RTP_PIN_OUT)->connect(&sink.rtp), Error::Success);
        EXPECT_EQ(muxer.get_pin(RtpMuxerConfig::RTCP_PIN_OUT)->connect(&sink.rtcp), Error::Success);
    }
    // data is taken by value, since OnData wants a writable pointer; the buffer lasts until the
    // call returns.
    Error Feed(const std::string& pin, std::vector<std::uint8_t> data) {
        auto* in = static_cast<IDataPin*>(muxer.get_pin(pin));
        return in->OnData(data.data(), data.size(), Path());
    }

    RtpMuxer muxer;
    DataSink sink;
};

TEST_F(RtpMuxerTest, NamesAndPins) {
    EXPECT_STREQ(muxer.GetFilterName(), "graph RTPMuxer");
    for (const std::string* name : {&RtpMuxerConfig::RTP_PIN_IN, &RtpMuxerConfig::RTP_PIN_OUT,
                                    &RtpMuxerConfig::RTCP_PIN_IN, &RtpMuxerConfig::RTCP_PIN_OUT}) {
        EXPECT_NE(muxer.find_pin(*name), nullptr) << *name;
    }
    EXPECT_EQ(RtpMuxerConfig::RTCP_PIN_OUT, "rtcp_out");
    EXPECT_EQ(muxer.find_pin("in"), nullptr);
}

TEST_F(RtpMuxerTest, WhileOnRtcpTakesTheRtpPathWithTheRtcpHint) {
    muxer.Enable(true);
    EXPECT_EQ(Feed(RtpMuxerConfig::RTCP_PIN_IN, RtcpRr()), Error::Success);
    EXPECT_EQ(Feed(RtpMuxerConfig::RTP_PIN_IN, Rtp()), Error::Success);
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[0].pin, "rtp");
    EXPECT_EQ(sink.got[0].data, RtcpRr());
    EXPECT_EQ(sink.got[0].connection.send_hint, kSendHintRtcp);
    // Adding the send hint must leave the addresses as they were, since the RTCP has to leave by
    // the same path as the RTP.
    EXPECT_TRUE(zor::net::same_connection(sink.got[0].connection, Path()));
    EXPECT_EQ(sink.got[1].pin, "rtp");
    EXPECT_EQ(sink.got[1].connection.send_hint, 0);

    muxer.Enable(false);
    EXPECT_EQ(Feed(RtpMuxerConfig::RTCP_PIN_IN, RtcpRr()), Error::Success);
    EXPECT_EQ(Feed(RtpMuxerConfig::RTP_PIN_IN, Rtp()), Error::Success);
    ASSERT_EQ(sink.got.size(), 4u);
    EXPECT_EQ(sink.got[2].pin, "rtcp");
    EXPECT_EQ(sink.got[2].connection.send_hint, 0) << "untouched";
    EXPECT_EQ(sink.got[3].pin, "rtp");
}

TEST_F(RtpMuxerTest, PassesTheOutputsResultBack) {
    sink.result = Error::NetworkFailure;
    muxer.Enable(true);
    EXPECT_EQ(Feed(RtpMuxerConfig::RTCP_PIN_IN, RtcpRr()), Error::NetworkFailure);
    // Without a peer on the RTCP output, delivery there is refused.
    EXPECT_EQ(muxer.get_pin(RtpMuxerConfig::RTCP_PIN_OUT)->connect(nullptr), Error::Success);
    muxer.Enable(false);
    EXPECT_EQ(Feed(RtpMuxerConfig::RTCP_PIN_IN, RtcpRr()), Error::NotConnected);
}

// The muxer logs a change of state, not a call, so the four calls give two messages.
TEST_F(RtpMuxerTest, EnablingTwiceLogsOnce) {
    zor::net::test::LogCapture log("medialib.rtp.muxer", Priority::Debug);
    muxer.Enable(true);
    muxer.Enable(true);
    muxer.Enable(false);
    muxer.Enable(false);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"enabled", "disabled"}));
}

// Two conditions must hold: version 2 in the top two bits of the first byte and a second byte in
// 200..207. The whole second byte counts, marker bit included: 0x80 | 72 is 200 and is taken as a
// sender report, so RTP on a shared path has to keep away from payload types 72..79.
TEST(RtpDemuxer, ClassifiesByVersionAndTheRtcpPacketTypes) {
    struct Case {
        std::vector<std::uint8_t> data;
        bool rtcp;
        const char* what;
    };
    std::vector<Case> cases = {
        {{}, false, "empty"},
        {{0x80}, false, "one byte"},
        {{0x80, 200}, true, "SR"},
        {{0x81, 201, 0, 7}, true, "RR with one block"},
        {{0x80, 207}, true, "XR"},
        {{0x80, 0x80 | 72}, true, "RTP with marker and PT 72 looks like SR"},
        {{0x80, 199}, false, "192..199 are not taken"},
        {{0x80, 192}, false, "FIR (old)"},
        {{0x80, 208}, false, "208..223 are not taken"},
        {{0x80, 223}, false, "223"},
        {{0x80, 96}, false, "RTP PT 96"},
        {{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42}, false, "STUN binding request"},
        {{0x40, 200}, false, "version 1"},
        {{0xC0, 200}, false, "version 3"},
        {{0x16, 0xFE, 0xFD}, false, "DTLS record"},
    };
    // The empty case may pass a null pointer with length 0, so the length has to be checked before
    // a byte is read.
    for (const Case& c : cases) {
        EXPECT_EQ(RtpDemuxer::is_rtcp_data(c.data.data(), c.data.size()), c.rtcp) << c.what;
    }
}

TEST(RtpDemuxer, SplitsTheRtpPathAndPassesTheRtcpPathWhole) {
    RtpDemuxer demuxer("graph RTPDemuxer");
    ReceivedSink sink;
    ASSERT_EQ(demuxer.get_pin(RtpMuxerConfig::RTP_PIN_OUT)->connect(&sink.rtp), Error::Success);
    ASSERT_EQ(demuxer.get_pin(RtpMuxerConfig::RTCP_PIN_OUT)->connect(&sink.rtcp), Error::Success);
    auto* rtpIn = static_cast<IReceivedDataPin*>(demuxer.get_pin(RtpMuxerConfig::RTP_PIN_IN));
    auto* rtcpIn = static_cast<IReceivedDataPin*>(demuxer.get_pin(RtpMuxerConfig::RTCP_PIN_IN));

    packet_ext_info info;
    info.receive_time = std::chrono::steady_clock::time_point(std::chrono::seconds(77));
    info.retransmitted = true;
    ConnectionDesc path = Path();
    path.send_hint = 3;

    std::vector<std::uint8_t> rr = RtcpRr();
    std::vector<std::uint8_t> rtp = Rtp();
    std::vector<std::uint8_t> one = {0x80};
    std::vector<std::uint8_t> stun = {0x00, 0x01, 0x00, 0x00};
    std::vector<std::uint8_t> junk = {0x12, 0x34};
    EXPECT_EQ(rtpIn->OnData(rr.data(), rr.size(), info, path), Error::Success);
    EXPECT_EQ(rtpIn->OnData(rtp.data(), rtp.size(), info, path), Error::Success);
    EXPECT_EQ(rtpIn->OnData(one.data(), one.size(), info, path), Error::Success);
    EXPECT_EQ(rtpIn->OnData(stun.data(), stun.size(), info, path), Error::Success);
    EXPECT_EQ(rtcpIn->OnData(junk.data(), junk.size(), info, path), Error::Success);
    EXPECT_EQ(rtcpIn->OnData(rtp.data(), rtp.size(), info, path), Error::Success);

    ASSERT_EQ(sink.got.size(), 6u);
    // On the RTP input only the receiver report goes to RTCP; the single byte and the STUN start
    // fall through to RTP. On the RTCP input nothing is looked at, so even junk and an RTP packet
    // go to RTCP.
    const char* expected[] = {"rtcp", "rtp", "rtp", "rtp", "rtcp", "rtcp"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sink.got[i].pin, expected[i]) << i;
        EXPECT_EQ(sink.got[i].info.receive_time, info.receive_time) << i;
        EXPECT_TRUE(sink.got[i].info.retransmitted) << i;
        EXPECT_EQ(sink.got[i].connection.send_hint, 3) << i;
    }
    EXPECT_EQ(sink.got[0].data, rr);
    EXPECT_EQ(sink.got[5].data, rtp);
}

// Serialises packets for the transport.
class PacketWriter : public Filter, public packet_pin_owner {
public:
    PacketWriter() : in(this), out(this) {}
    const char* GetFilterName() const override { return "PacketWriter"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                    const ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>&) override {
        // Length gives the size Fill will write, so the buffer must be sized first. It lives only
        // for this call, so whatever sits behind out must use or copy the bytes before returning;
        // the result of the send goes back to the RTP output.
        std::vector<std::uint8_t> bytes(packet->Length());
        packet->Fill(bytes.data());
        return out.OnData(bytes.data(), bytes.size(), connection);
    }
    packet_filter_pin in;
    DataOutputPin out;
};

// Sends what reaches "rtp" from one socket to the description's remote
// address and what reaches "rtcp" to a separate RTCP address.
class UdpSender : public Filter, public IDataPinOwner {
public:
    // The socket is held by reference and has to outlive the filter.
    UdpSender(const zor::net::test::UdpPeer& socket, zor::net::inet_address rtcpAddress)
        : rtp(this), rtcp(this), m_socket(socket), m_rtcp(rtcpAddress) {}
    const char* GetFilterName() const override { return "UdpSender"; }
    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const ConnectionDesc& connection) override {
        const std::string bytes(static_cast<const char*>(data), length);
        m_socket.SendTo(pin == &rtp ? connection.remote : m_rtcp, bytes);
        hints.push_back(connection.send_hint);
        return Error::Success;
    }
    DataPin rtp;
    DataPin rtcp;
    // A datagram does not carry the hint, so it is recorded here in sending order.
    std::vector<std::uint8_t> hints;

private:
    const zor::net::test::UdpPeer& m_socket;
    zor::net::inet_address m_rtcp;
};

// RTP from the RTP output and RTCP share one loopback port through the
// muxer; the demuxer on the receiving side splits them again.
TEST(RtpMuxLoopback, RtpAndRtcpShareOnePortAndSplitAgain) {
    using zor::net::test::UdpPeer;
    zor::base::test::SimulatedClock clock;
    const auto loopback = zor::net::inet_address::from_string("127.0.0.1");
    // receiver gets the shared port; rtcpReceiver stands for the separate RTCP port and must stay
    // silent while the muxer is on.
    UdpPeer sender(loopback), receiver(loopback), rtcpReceiver(loopback);

    RtpOutput output(MEDIA_STREAM_AUDIO, "loop");
    PacketWriter writer;
    RtpMuxer muxer("loop RTPMuxer");
    UdpSender udp(sender, rtcpReceiver.Address());
    ASSERT_EQ(output.get_pin(OUT_PIN_NAME)->connect(&writer.in), Error::Success);
    // The chain is output, writer, muxer, sender: the writer turns packets into bytes, which is
    // what the muxer's pins accept.
    ASSERT_EQ(writer.out.connect(muxer.get_pin(RtpMuxerConfig::RTP_PIN_IN)), Error::Success);
    ASSERT_EQ(muxer.get_pin(RtpMuxerConfig::RTP_PIN_OUT)->connect(&udp.rtp), Error::Success);
    ASSERT_EQ(muxer.get_pin(RtpMuxerConfig::RTCP_PIN_OUT)->connect(&udp.rtcp), Error::Success);
    ConnectionDesc path =
        zor::net::make_connection_desc(zor::net::ITT_UDP, sender.Address(), receiver.Address());
    output.set_destination(path);
    auto* in = static_cast<IPutBufferPin*>(output.get_pin(IN_PIN_NAME));
    // PCMU uses one byte per sample, so the 160-byte blocks below are 20 ms each at 8000 Hz,
    // matching the clock's step.
    in->OnMediaChange(CompressedMedia(true, PayloadClass::PCMU, 0, 8000, 64000));
    output.enable();
    in->OnStart();
    // Has to be on before the report is sent, or it would go to rtcpReceiver.
    muxer.Enable(true);

    // RTCP sender report (SR, PT 200) with an SDES chunk: one compound.
    std::vector<std::uint8_t> sr = {0x80, 200, 0, 6, 0, 0, 0, 1, 0, 0, 0,   2,  0, 0,
                                    0,    3,   0, 0, 0, 4, 0, 0, 0, 5, 0,   0,  0, 6,
                                    0x81, 202, 0, 2, 0, 0, 0, 1, 1, 2, 'a', 'b'};
    auto* rtcpIn = static_cast<IDataPin*>(muxer.get_pin(RtpMuxerConfig::RTCP_PIN_IN));
    const unsigned kPackets = 6;
    for (unsigned i = 0; i < kPackets; ++i) {
        // A marker with PT 0 makes a second byte of 128: still RTP.
        test::TestBlock b(160, i == 0 ? MEMBLK_FLAG_MARKER : 0, 0xFF, 0);
        b.block.time = zor::base::MonotonicNow().count();
        ASSERT_EQ(in->OnFrame(&b.block), Error::Success);
        // Sent after three RTP packets, which puts the report at index 3 in udp.hints and, on the
        // receiving side, in sink.got.
        if (i == 2) {
            ASSERT_EQ(rtcpIn->OnData(sr.data(), sr.size(), path), Error::Success);
        }
        clock.Advance(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(udp.hints, (std::vector<std::uint8_t>{0, 0, 0, kSendHintRtcp, 0, 0, 0}));

    RtpDemuxer demuxer("loop RTPDemuxer");
    ReceivedSink sink;
    ASSERT_EQ(demuxer.get_pin(RtpMuxerConfig::RTP_PIN_OUT)->connect(&sink.rtp), Error::Success);
    ASSERT_EQ(demuxer.get_pin(RtpMuxerConfig::RTCP_PIN_OUT)->connect(&sink.rtcp), Error::Success);
    auto* demuxIn = static_cast<IReceivedDataPin*>(demuxer.get_pin(RtpMuxerConfig::RTP_PIN_IN));
    // The datagrams have been waiting in the receiver's socket since they were sent; there is one
    // more than kPackets because of the report.
    for (unsigned i = 0; i < kPackets + 1; ++i) {
        auto datagram = receiver.Receive();
        ASSERT_TRUE(datagram.has_value()) << i;
        packet_ext_info info;
        demuxIn->OnData(
            datagram->bytes.data(), datagram->bytes.size(), info,
            zor::net::make_connection_desc(zor::net::ITT_UDP, receiver.Address(), datagram->from));
    }
    ASSERT_EQ(sink.got.size(), kPackets + 1);
    unsigned rtp = 0;
    for (const Delivery& d : sink.got) {
        if (d.pin == "rtcp") {
            EXPECT_EQ(d.data, sr);
        } else {
            ++rtp;
            EXPECT_EQ(d.data.size(), 12u + 160u);
            // The mask drops the marker bit, which the first packet has set: 128 & 0x7F is 0.
            EXPECT_EQ(d.data[1] & 0x7F, 0);
        }
    }
    EXPECT_EQ(rtp, kPackets);
    EXPECT_EQ(sink.got[3].pin, "rtcp") << "sent after the third RTP packet";
    EXPECT_FALSE(rtcpReceiver.Receive(0).has_value()) << "nothing on the RTCP port";
}

// ffmpeg sends RTP and its RTCP sender reports to one port
// ("rtcpport" equal to the RTP port); the demuxer must hand every report
// to RTCP and every media packet to RTP.
TEST(RtpDemuxer, SplitsFfmpegsMuxedSenderReports) {
    using zor::net::test::UdpPeer;
    ASSERT_EQ(zor::test::RunTool("which ffmpeg", 10).status, 0) << "ffmpeg (scripts/setup)";
    // The socket has to be open before ffmpeg starts, since nothing reads from it until ffmpeg has
    // finished.
    UdpPeer receiver(zor::net::inet_address::from_string("127.0.0.1"));
    const std::string url = "rtp://127.0.0.1:" + std::to_string(receiver.Address().port()) +
                            "?rtcpport=" + std::to_string(receiver.Address().port());
    // One second of 8 kHz mu-law, sent as fast as ffmpeg can; the datagrams
    // wait in the socket's buffer.
    const auto run = zor::test::RunTool(
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i sine=frequency=440:duration=1"
        " -c:a pcm_mulaw -ar 8000 -f rtp " +
            zor::test::ShellQuote(url) + " 2>&1",
        60);
    ASSERT_EQ(run.status, 0) << run.output;

    RtpDemuxer demuxer("ffmpeg RTPDemuxer");
    ReceivedSink sink;
    ASSERT_EQ(demuxer.get_pin(RtpMuxerConfig::RTP_PIN_OUT)->connect(&sink.rtp), Error::Success);
    ASSERT_EQ(demuxer.get_pin(RtpMuxerConfig::RTCP_PIN_OUT)->connect(&sink.rtcp), Error::Success);
    auto* demuxIn = static_cast<IReceivedDataPin*>(demuxer.get_pin(RtpMuxerConfig::RTP_PIN_IN));
    // Reads until a wait brings nothing, because the test does not know how many packets ffmpeg
    // makes.
    while (auto datagram = receiver.Receive(500)) {
        demuxIn->OnData(
            datagram->bytes.data(), datagram->bytes.size(), packet_ext_info{},
            zor::net::make_connection_desc(zor::net::ITT_UDP, receiver.Address(), datagram->from));
    }

    // Pointers into sink.got stay valid because nothing is added to it after the loop above.
    std::vector<const Delivery*> rtp, rtcp;
    for (const Delivery& d : sink.got) {
        (d.pin == "rtcp" ? rtcp : rtp).push_back(&d);
    }
    ASSERT_GE(rtcp.size(), 1u);
    ASSERT_GE(rtp.size(), 40u) << "8000 bytes of audio in packets of at most ~190";
    // The SSRC is at offset 8 in an RTP header but at offset 4 in a sender report.
    const std::uint32_t ssrc = read32(rtp[0]->data.data() + 8);
    for (const Delivery* d : rtcp) {
        // 28 bytes are the 4-byte header, the SSRC and the 20 bytes of sender information.
        ASSERT_GE(d->data.size(), 28u);
        EXPECT_EQ(d->data[1], 200) << "sender report";
        EXPECT_EQ(read32(d->data.data() + 4), ssrc) << "the report's sender is the RTP source";
    }
    // The media packets: PCMU, one source, no gap in the sequence (nothing
    // taken for RTCP).
    for (std::size_t i = 0; i < rtp.size(); ++i) {
        const auto& b = rtp[i]->data;
        ASSERT_GE(b.size(), 12u);
        EXPECT_EQ(b[0] >> 6, 2);
        EXPECT_EQ(b[1] & 0x7F, 0);
        EXPECT_EQ(read32(b.data() + 8), ssrc);
        if (i != 0) {
            // The cast keeps the sum to 16 bits, so 65535 followed by 0 counts as no gap.
            EXPECT_EQ(read16(b.data() + 2),
                      static_cast<std::uint16_t>(read16(rtp[i - 1]->data.data() + 2) + 1));
        }
    }
}


// Whether an input lets what arrives go straight on to that output.
bool PassesThrough(Filter& filter, const std::string& in, const std::string& out) {
    // passes_to names the pin that data may go to directly, skipping this filter; a null result
    // means that the filter must see the datagram itself.
    return static_cast<IInputPin*>(filter.get_pin(in))->passes_to() == filter.get_pin(out);
}

// RTP may bypass the muxer in either mode. RTCP may do so only while the muxer is disabled: once
// enabled, it has to add the send hint and use the other output. The answer changes with Enable,
// so a shortcut taken earlier must not be kept across that call.
TEST_F(RtpMuxerTest, RtpGoesPastItAndRtcpOnlyWhileNotMultiplexed) {
    EXPECT_TRUE(PassesThrough(muxer, RtpMuxerConfig::RTP_PIN_IN, RtpMuxerConfig::RTP_PIN_OUT));
    EXPECT_TRUE(PassesThrough(muxer, RtpMuxerConfig::RTCP_PIN_IN, RtpMuxerConfig::RTCP_PIN_OUT));
    muxer.Enable(true);
    EXPECT_TRUE(PassesThrough(muxer, RtpMuxerConfig::RTP_PIN_IN, RtpMuxerConfig::RTP_PIN_OUT));
    EXPECT_EQ(static_cast<IInputPin*>(muxer.get_pin(RtpMuxerConfig::RTCP_PIN_IN))->passes_to(),
              nullptr);
    muxer.Enable(false);
    EXPECT_TRUE(PassesThrough(muxer, RtpMuxerConfig::RTCP_PIN_IN, RtpMuxerConfig::RTCP_PIN_OUT));
}

// On the RTP input each datagram has to be classified, so no single output can be named; the RTCP
// input leads to one output whatever arrives.
TEST(RtpDemuxer, OnlyItsRtcpPathLetsDatagramsGoPast) {
    RtpDemuxer demuxer("graph RTPDemuxer");
    EXPECT_TRUE(
        PassesThrough(demuxer, RtpMuxerConfig::RTCP_PIN_IN, RtpMuxerConfig::RTCP_PIN_OUT));
    EXPECT_EQ(static_cast<IInputPin*>(demuxer.get_pin(RtpMuxerConfig::RTP_PIN_IN))->passes_to(),
              nullptr);
}

}  // namespace
}  // namespace zor::medialib
