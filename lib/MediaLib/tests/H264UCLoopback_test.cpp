// Layered "X-H264UC" end to end: an openh264 stream with two temporal layers
// and prefix NAL units, packed per access unit (PACSI, STAP-A, FU-A) and sent
// by RtpOutput under the base SSRC and SSRC + 1, received by UdpRtpInput, then
// the UC sequence control (mode 2), the depacketizer and the decoder filter
// over libavcodec: every picture of both layers comes out.
#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "RtpOutputTestSupport.h"
#include "SimulatedClock.h"
#include "UcAvVideoDecoder.h"
#include "zor/base/Clock.h"
#include "zor/medialib/H264DecoderFilter.h"
#include "zor/medialib/H264PacketizationFilter.h"
#include "zor/medialib/H264UC.h"
#include "zor/medialib/H264UCSequenceControlFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/RFC6190.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/UdpRtpInput.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/inet_address.h"

using namespace zor::medialib;
using namespace std::chrono_literals;

namespace {

constexpr int kW = 320;
constexpr int kH = 180;
constexpr int kFrames = 24;
constexpr std::uint8_t kPt = 122;

struct UcAccess {
    byte_string_list nals;  // without start codes, prefix NAL units included
};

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
    param.iTemporalLayerNum = 2;
    param.iSpatialLayerNum = 1;
    param.bSimulcastAVC = false;
    param.bPrefixNalAddingCtrl = true;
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
            const unsigned char* p = layer.pBsBuf;
            for (int n = 0; n < layer.iNalCount; ++n) {
                const int len = layer.pNalLengthInByte[n];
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

// One access unit as UC payloads: the prefix NAL unit's SVC header becomes the
// PACSI; enhancement-layer units are flagged for SSRC + 1.
struct UcPayload {
    byte_string bytes;
    bool marker;
};

std::vector<UcPayload> PackUc(const UcAccess& au, std::uint16_t& nal_counter,
                              std::uint8_t& au_counter, bool& enhancement,
                              std::uint32_t max_payload) {
    byte_string_list sets;
    std::vector<UcPayload> out;
    std::uint16_t donc = nal_counter;
    byte_string pacsi;
    for (const auto& n : au.nals) {
        const int type = n[0] & 0x1F;
        if (type == 7 || type == 8) {
            ++nal_counter;
            sets.push_back(n);
        } else if (type == 14 && n.size() >= 4 && (n[1] & 0x80) != 0) {
            H264::nalu_header_svc_extension_t e{};
            e.idr_flag = (n[1] >> 6) & 1;
            e.priority_id = n[1] & 0x3F;
            e.no_inter_layer_pred_flag = n[2] >> 7;
            e.dependency_id = (n[2] >> 4) & 7;
            e.quality_id = n[2] & 0xF;
            e.temporal_id = n[3] >> 5;
            e.use_ref_base_pic_flag = (n[3] >> 4) & 1;
            e.discardable_flag = (n[3] >> 3) & 1;
            e.output_flag = (n[3] >> 2) & 1;
            RFC6190::create_pacsi(pacsi, e, donc);
            enhancement = e.temporal_id != 0;
        } else if ((type == 1 || type == 5) && !pacsi.empty()) {
            ++nal_counter;
            if (type == 5) {
                byte_string layout;
                H264UC::create_ms_stream_single_layout(layout, kW, kH, 800000);
                RFC6190::add_sei_to_pacsi(pacsi, layout);
            }
            byte_string info;
            H264UC::create_ms_bitstream_info(info);
            H264UC::update_ms_bitstream_info(info, ++au_counter,
                                             static_cast<std::uint8_t>(1 + sets.size()));
            RFC6190::add_sei_to_pacsi(pacsi, info);
            out.push_back({pacsi, false});
            if (!sets.empty()) {
                byte_string stap;
                RFC6184::create_stap_a(stap, sets[0]);
                for (std::size_t i = 1; i < sets.size(); ++i)
                    RFC6184::add_to_stap_a(stap, sets[i]);
                out.push_back({stap, false});
            }
            if (n.size() <= max_payload) {
                out.push_back({n, true});
            } else {
                byte_string_list fragments;
                RFC6184::split_to_fu_a(n, static_cast<std::uint16_t>(max_payload), fragments);
                for (std::size_t i = 0; i < fragments.size(); ++i) {
                    out.push_back({fragments[i], i + 1 == fragments.size()});
                }
            }
            pacsi.clear();
            sets.clear();
            donc = nal_counter;
        }
    }
    return out;
}

class UcPictures : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "UcPictures"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        const auto* p = static_cast<const YUV420Block*>(block);
        byte_string y;
        for (std::uint32_t r = 0; r < p->height; ++r) {
            y.insert(y.end(), p->y + r * p->y_pitch, p->y + r * p->y_pitch + p->width);
        }
        lumas.push_back(std::move(y));
        return Error::Success;
    }
    std::vector<byte_string> lumas;
};

double LumaPsnr(const byte_string& a, const std::uint8_t* b) {
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

}  // namespace

TEST(H264UCLoopback, EveryPictureOfBothLayersIsDecoded) {
    zor::base::test::SimulatedClock clock;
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
    output.set_destination(zor::net::make_connection_desc(
        zor::net::ITT_UDP, zor::net::inet_address::from_string("127.0.0.1:5004"),
        zor::net::inet_address::from_string("127.0.0.1:6004")));
    output.set_ssrc_changing_policy(SSRC_KEEP);
    output.ssrc_range({5000, 5000});
    output.enable();
    ASSERT_EQ(out_in->OnStart(), Error::Success);

    UdpRtpInput input(MEDIA_STREAM_VIDEO, "uc");
    H264UCSequenceControlFilter sequence;
    sequence.setMode(H264UCSequenceControlFilter::BLOCKING_ENHANCEMENT);
    H264PacketizationFilter depacketizer(H264PacketizationFilter::depacketize);
    H264DecoderFilter decoder(
        [](bool, const VideoDecoder::open_arg_t& arg, std::unique_ptr<VideoDecoder>& d) {
            d = std::make_unique<zor::medialib::test::UcAvVideoDecoder>();
            return d->open(arg);
        });
    UcPictures sink;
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

    std::uint16_t nal_counter = 0;
    std::uint8_t au_counter = 0;
    std::set<std::uint32_t> ssrcs;
    for (int f = 0; f < kFrames; ++f) {
        bool enhancement = false;
        const auto payloads = PackUc(aus[f], nal_counter, au_counter, enhancement, 1000);
        ASSERT_FALSE(payloads.empty()) << "frame " << f;
        const std::size_t sent_before = wire.sent.size();
        for (const auto& p : payloads) {
            mem_block b(7);
            b.data = const_cast<std::uint8_t*>(p.bytes.data());
            b.length = static_cast<std::uint32_t>(p.bytes.size());
            b.payload_type = kPt;
            b.time = zor::base::MonotonicNow().count();
            b.flags = (p.marker ? MEMBLK_FLAG_MARKER : 0) |
                      (enhancement ? MEMBLK_FLAG_SECONDARY_STREAM : MEMBLK_FLAG_PRIORITY);
            ASSERT_EQ(out_in->OnFrame(&b), Error::Success);
        }
        ASSERT_GT(wire.sent.size(), sent_before);
        for (std::size_t i = sent_before; i < wire.sent.size(); ++i) {
            auto packet = wire.sent[i].packet;
            EXPECT_EQ(packet->ssrc, enhancement ? 5001u : 5000u);
            ssrcs.insert(packet->ssrc);
            packet->arrival_time = RTPInputBase::time_point(zor::base::MonotonicNow());
            input.on_packet(nullptr, packet, zor::net::ConnectionDesc{}, nullptr);
        }
        for (int t = 0; t < 3; ++t) {
            clock.Advance(11ms);
            input.on_media_clock_event(RTPInputBase::time_point(zor::base::MonotonicNow()));
        }
    }
    for (int t = 0; t < 100; ++t) {
        clock.Advance(15ms);
        input.on_media_clock_event(RTPInputBase::time_point(zor::base::MonotonicNow()));
    }
    EXPECT_EQ(ssrcs, (std::set<std::uint32_t>{5000, 5001}));
    ASSERT_EQ(sink.lumas.size(), static_cast<std::size_t>(kFrames));
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_GT(LumaPsnr(sink.lumas[f], pictures[f].data()), 30.0) << "frame " << f;
    }
}
