// Layered "X-H264UC" end to end: an openh264 stream with two temporal layers
// and prefix NAL units, packed per access unit (PACSI, STAP-A, FU-A) and sent
// by RtpOutput under the base SSRC and SSRC + 1, sent as datagrams over a UDP
// socket on 127.0.0.1, received by UdpRtpInput, then the UC sequence control
// (mode 2), the depacketizer and the decoder filter over libavcodec: every
// picture of both layers comes out.
#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include "CodecTestSinks.h"
#include "DispatcherFixture.h"
#include "RtpOutputTestSupport.h"
#include "TransportTestSupport.h"
#include "UcAvVideoDecoder.h"
#include "UdpPeer.h"
#include "zor/base/Clock.h"
#include "zor/medialib/H264DecoderFilter.h"
#include "zor/medialib/H264PacketizationFilter.h"
#include "zor/medialib/H264UC.h"
#include "zor/medialib/H264UCEncoderFilter.h"
#include "zor/medialib/H264UCSequenceControlFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/RFC6190.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/UdpRtpInput.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/transport/UdpSocketFilters.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/net/inet_address.h"

using namespace zor::medialib;
using namespace std::chrono_literals;

namespace {

constexpr int kW = 320;
constexpr int kH = 180;
constexpr int kFrames = 24;
// Nothing negotiates a payload type here, so the RTP output, the packer and the receiving input
// are all given this one.
constexpr std::uint8_t kPt = 122;

struct UcAccess {
    byte_string_list nals;  // without start codes, prefix NAL units included
};

// The luma is a horizontal ramp that moves two pixels left per picture. The divisor 368 is the
// width plus 2 * 24, so the largest position, 319 + 2 * 23 = 365, gives 365 * 255 / 368 = 252 and
// the cast does not wrap.
std::vector<byte_string> SourcePictures() {
    std::vector<byte_string> pictures;
    for (int f = 0; f < kFrames; ++f) {
        byte_string p(kW * kH * 3 / 2);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                p[y * kW + x] = static_cast<std::uint8_t>((x + 2 * f) * 255 / (kW + 48));
            }
        }
        for (std::size_t i = kW * kH; i < p.size(); ++i) {
            p[i] = static_cast<std::uint8_t>(96 + (i % 64));
        }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

// Gives one UcAccess per picture, in input order, so index f means the same picture in the source,
// the access units and the decoded output. The NAL units are copied out of the encoder's buffers
// before the next EncodeFrame call.
std::vector<UcAccess> EncodeTwoLayers(const std::vector<byte_string>& pictures) {
    ISVCEncoder* encoder = nullptr;
    EXPECT_EQ(WelsCreateSVCEncoder(&encoder), 0);
    SEncParamExt param;
    encoder->GetDefaultParams(&param);
    param.iUsageType = CAMERA_VIDEO_REAL_TIME;
    param.iPicWidth = kW;
    param.iPicHeight = kH;
    param.fMaxFrameRate = 30;
    param.iTargetBitrate = 800000;
    param.iRCMode = RC_BITRATE_MODE;
    // Two temporal layers are what later makes the sender use two SSRCs. The prefix NAL units
    // enabled below carry the temporal id from which the test works out the SSRC to expect.
    param.iTemporalLayerNum = 2;
    param.iSpatialLayerNum = 1;
    param.bSimulcastAVC = false;
    param.bPrefixNalAddingCtrl = true;
    // The test wants one decoded picture per source picture, so rate control must not drop any.
    param.bEnableFrameSkip = false;
    param.iMultipleThreadIdc = 1;
    param.uiIntraPeriod = 0;
    param.sSpatialLayers[0].iVideoWidth = kW;
    param.sSpatialLayers[0].iVideoHeight = kH;
    param.sSpatialLayers[0].fFrameRate = 30;
    param.sSpatialLayers[0].iSpatialBitrate = 800000;
    param.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    EXPECT_EQ(encoder->InitializeExt(&param), 0);
    std::vector<UcAccess> out;
    for (std::size_t f = 0; f < pictures.size(); ++f) {
        SSourcePicture pic{};
        pic.iColorFormat = videoFormatI420;
        pic.iPicWidth = kW;
        pic.iPicHeight = kH;
        pic.iStride[0] = kW;
        pic.iStride[1] = pic.iStride[2] = kW / 2;
        // pData takes non-const pointers, hence the cast. U starts after the 57600 luma bytes and
        // V at 57600 * 5 / 4 = 72000.
        auto* base = const_cast<std::uint8_t*>(pictures[f].data());
        pic.pData[0] = base;
        pic.pData[1] = base + kW * kH;
        pic.pData[2] = base + kW * kH * 5 / 4;
        pic.uiTimeStamp = static_cast<long long>(f * 33);
        SFrameBSInfo info{};
        EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0);
        UcAccess au;
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            // The NAL units of a layer lie back to back in pBsBuf, so p steps by each length,
            // which counts the start code too.
            const unsigned char* p = layer.pBsBuf;
            for (int n = 0; n < layer.iNalCount; ++n) {
                const int len = layer.pNalLengthInByte[n];
                // A third byte of 1 means a three-byte start code; otherwise the four-byte form is
                // taken. For 00 00 00 01 67, p[2] is 0, so four bytes are cut and the stored unit
                // begins with its header byte 67.
                int sc = (len > 4 && p[2] == 1) ? 3 : 4;
                au.nals.emplace_back(p + sc, p + len);
                p += len;
            }
        }
        out.push_back(std::move(au));
    }
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
    return out;
}

// Peak signal-to-noise ratio over a.size() bytes, so b must hold at least that many. Identical
// input returns 99, which avoids a division by zero. The test's limit of 30 dB is a mean squared
// error of about 65, or some 8 levels per pixel: 10 * log10(65025 / 65) = 30.
double LumaPsnr(const byte_string& a, const std::uint8_t* b) {
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// The receiving socket on 127.0.0.1 (kernel-chosen port) with its receiver
// filter; datagrams are recorded for the test thread to wait on.
class H264UCLoopback : public zor::net::test::DispatcherFixture {
protected:
    using udp_socket = boost::asio::ip::udp::socket;

    void SetUp() override {
        const auto local = zor::net::inet_address::from_string("127.0.0.1:0");
        m_socket = std::make_shared<udp_socket>(*m_dispatcher);
        ASSERT_TRUE(
            zor::net::configure_socket(*m_socket, static_cast<std::uint16_t>(local.family())));
        ASSERT_TRUE(zor::net::bind(*m_socket, local, false));
        m_io = m_dispatcher->SyncCall([&] {
            auto channel = std::make_unique<zor::net::UdpIOChannel>(
                "uc rtp", m_socket, static_cast<std::uint16_t>(local.family()), 65535);
            return std::make_unique<zor::net::UdpPacketIO>(std::move(channel), nullptr,
                                                           m_dispatcher.get());
        });
        m_dispatcher->SyncCall([&] {
            m_rx.SetUDPPacketIO(m_io.get());
            m_rx.output().connect(&m_received.input());
        });
        // The bind asked for port 0, so the real port is known only now; the test sends to this
        // address.
        m_local = m_io->getLocalIPv4Address();
        ASSERT_NE(m_local.port(), 0);
    }
    // Undoes SetUp in reverse: the receiver lets go of the packet IO before that is destroyed, and
    // the socket reference goes last. gtest also calls TearDown after a fatal failure in SetUp,
    // when m_io may still be null, which reset accepts.
    void TearDown() override {
        m_dispatcher->SyncCall([&] {
            m_rx.SetUDPPacketIO(nullptr);
            m_io.reset();
            m_socket.reset();
        });
    }

    std::shared_ptr<udp_socket> m_socket;
    std::unique_ptr<zor::net::UdpPacketIO> m_io;
    zor::net::inet_address m_local;
    UdpPacketReceiver m_rx{"uc RTP"};
    zor::medialib::test::ReceivedSink m_received;
    zor::net::test::UdpPeer m_sender{zor::net::inet_address::from_string("127.0.0.1:0")};
};

}  // namespace

// RtpOutput is connected to a memory sink, not to a socket: the test serializes each packet, sends
// it from m_sender, waits for it in m_received, then parses it and feeds UdpRtpInput by hand. The
// media chain is thus driven step by step from the test body, one access unit at a time.
TEST_F(H264UCLoopback, EveryPictureOfBothLayersIsDecoded) {
    auto& clock = m_clock;
    const auto pictures = SourcePictures();
    const auto aus = EncodeTwoLayers(pictures);
    ASSERT_EQ(aus.size(), static_cast<std::size_t>(kFrames));

    RtpOutput output(MEDIA_STREAM_VIDEO, "uc");
    zor::medialib::test::PacketSink wire;
    zor::medialib::test::StatSink out_stats;
    ASSERT_EQ(output.get_pin(OUT_PIN_NAME)->connect(&wire.in), Error::Success);
    ASSERT_EQ(output.get_pin(STAT_PIN_NAME)->connect(&out_stats.in), Error::Success);
    auto* out_in = static_cast<IPutBufferPin*>(output.get_pin(IN_PIN_NAME));
    ASSERT_EQ(
        out_in->OnMediaChange(CompressedMedia(true, PayloadClass::H264UC, kPt, 90000, 800000)),
        Error::Success);
    output.set_destination(
        zor::net::make_connection_desc(zor::net::ITT_UDP, m_sender.Address(), m_local));
    output.set_ssrc_changing_policy(SSRC_KEEP);
    // A range of one value pins the base SSRC to 5000, which makes 5001 predictable for the
    // enhancement layer.
    output.ssrc_range({5000, 5000});
    output.enable();
    ASSERT_EQ(out_in->OnStart(), Error::Success);

    UdpRtpInput input(MEDIA_STREAM_VIDEO, "uc");
    H264UCSequenceControlFilter sequence;
    sequence.setMode(H264UCSequenceControlFilter::BLOCKING_ENHANCEMENT);
    H264PacketizationFilter depacketizer(H264PacketizationFilter::depacketize);
    // The factory ignores the flag, supplies the libavcodec test decoder for each request and
    // returns the result of opening it.
    H264DecoderFilter decoder(
        [](bool, const VideoDecoder::open_arg_t& arg, std::unique_ptr<VideoDecoder>& d) {
            d = std::make_unique<zor::medialib::test::UcAvVideoDecoder>();
            return d->open(arg);
        });
    zor::medialib::test::CodecPictureSink sink;
    zor::medialib::test::StatSink in_stats;
    input.add_media_properties(CompressedMedia(true, PayloadClass::H264UC, kPt, 90000, 0));
    ASSERT_EQ(input.find_pin(OUT_PIN_NAME)->connect(sequence.find_pin(IN_PIN_NAME)),
              Error::Success);
    ASSERT_EQ(input.find_pin(STAT_PIN_NAME)->connect(&in_stats.in), Error::Success);
    ASSERT_EQ(sequence.find_pin(OUT_PIN_NAME)->connect(depacketizer.find_pin(IN_PIN_NAME)),
              Error::Success);
    ASSERT_EQ(depacketizer.find_pin(OUT_PIN_NAME)->connect(decoder.find_pin(IN_PIN_NAME)),
              Error::Success);
    ASSERT_EQ(decoder.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)), Error::Success);
    input.enable();

    // The UC encoder filter packs the access units the kit would hand it.
    H264UCEncoderFilter packer;
    packer.SetPType(kPt);
    packer.max_payload_size = 1000;
    ASSERT_EQ(packer.find_pin(OUT_PIN_NAME)->connect(out_in), Error::Success);
    VideoMedia raw(VideoMedia::LIVE);
    raw.color_kind = VideoMedia::COLOR_YUV;
    raw.pixel_format = VideoMedia::YV12;
    raw.width = kW;
    raw.height = kH;
    ASSERT_EQ(static_cast<IPutBufferPin*>(packer.find_pin(IN_PIN_NAME))->OnMediaChange(raw),
              Error::Success);

    const zor::medialib::rtp_extension_mapping no_extensions;
    std::set<std::uint32_t> ssrcs;
    std::size_t datagrams = 0;
    for (int f = 0; f < kFrames; ++f) {
        bool enhancement = false;
        // Type 14 is a prefix NAL unit, and the top three bits of its fourth byte are the temporal
        // id: 0x27 >> 5 = 1 marks an enhancement picture. An access unit with no prefix unit
        // counts as base layer.
        for (const auto& n : aus[f].nals) {
            if ((n[0] & 0x1F) == 14) {
                enhancement = (n[3] >> 5) != 0;
            }
        }
        const std::size_t sent_before = wire.sent.size();
        ASSERT_EQ(packer.HandleNalUnits(aus[f].nals, zor::base::MonotonicNow().count()),
                  Error::Success);
        ASSERT_GT(wire.sent.size(), sent_before) << "frame " << f;
        for (std::size_t i = sent_before; i < wire.sent.size(); ++i) {
            const auto& packet = wire.sent[i].packet;
            EXPECT_EQ(packet->ssrc, enhancement ? 5001u : 5000u);
            EXPECT_EQ(wire.sent[i].connection.remote, m_local);
            ssrcs.insert(packet->ssrc);
            std::string bytes(packet->Length(), '\0');
            packet->Fill(bytes.data());
            m_sender.SendTo(wire.sent[i].connection.remote, bytes);
        }
        // Loopback keeps the order of one sender's datagrams; wait for all of them.
        const std::size_t first = datagrams;
        // The count and the indexes cover the whole run, not just this picture: with 10 earlier
        // datagrams and 4 new ones, the test waits for 14 and the loop below visits 10 to 13.
        datagrams += wire.sent.size() - sent_before;
        ASSERT_TRUE(m_received.WaitFor(datagrams)) << "frame " << f;
        const auto got = m_received.Got();
        for (std::size_t i = first; i < datagrams; ++i) {
            const auto& d = got[i];
            EXPECT_EQ(d.desc.remote, m_sender.Address());
            auto packet =
                Packet::parse(reinterpret_cast<const std::uint8_t*>(d.bytes.data()),
                              static_cast<std::uint32_t>(d.bytes.size()), no_extensions, nullptr);
            ASSERT_TRUE(packet) << "datagram " << i;
            // Packet::parse is given only the bytes, so the receive time recorded with the
            // datagram is put in by hand before the packet enters the input.
            packet->arrival_time = d.info.receive_time;
            EXPECT_EQ(input.on_packet(nullptr, packet, d.desc, nullptr), Error::Success);
        }
        // Three steps of 11 ms add up to 33 ms, about one picture interval at 30 pictures a
        // second, with a clock event for the input after each step.
        for (int t = 0; t < 3; ++t) {
            clock.Advance(11ms);
            input.on_media_clock_event(RTPInputBase::time_point(zor::base::MonotonicNow()));
        }
    }
    // No more packets come, so another 100 * 15 = 1500 ms of clock events give pictures still held
    // in the chain time to come out before they are counted.
    for (int t = 0; t < 100; ++t) {
        clock.Advance(15ms);
        input.on_media_clock_event(RTPInputBase::time_point(zor::base::MonotonicNow()));
    }
    EXPECT_EQ(ssrcs, (std::set<std::uint32_t>{5000, 5001}));
    // Pictures are matched by index below, so the count is a fatal check: a short list would be
    // read past its end.
    ASSERT_EQ(sink.pictures.size(), static_cast<std::size_t>(kFrames));
    double worst = 99;
    for (int f = 0; f < kFrames; ++f) {
        const double psnr = LumaPsnr(sink.pictures[f].luma, pictures[f].data());
        worst = std::min(worst, psnr);
        EXPECT_GT(psnr, 30.0) << "frame " << f;
    }
    std::cout << datagrams << " datagrams over 127.0.0.1, worst luma PSNR " << worst << " dB over "
              << kFrames << " pictures\n";
}
