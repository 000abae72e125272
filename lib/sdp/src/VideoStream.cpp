#include "zor/endpoint/VideoStream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>

#include "zor/base/SettingsIO.h"
#include "zor/endpoint/SSRCRangeRegistry.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportType.h"

namespace endpoint {

namespace {

using Media = zor::sip::SdpMediaChannel;
using H264Parameters = zor::sip::SdpH264Parameters;

constexpr unsigned int kDefaultReceiveLevel = H264Parameters::LEVEL_6_2;
constexpr unsigned int kFecPayloadType = 123;

constexpr const char* kMochaPrefix = "Mocha/";

std::uint32_t Without(std::uint32_t flags, std::uint32_t bits) {
    return flags & ~bits;
}

int ReadOverride(const char* key) {
    return root_settings::instance().ReadInt(key, 0, INT_MAX, 0);
}

void CopyLimits(zor::sip::SdpH264AVCParameters& parameters, const PerformanceLimits& limits) {
    if (limits.maxFrameSize) {
        parameters.set_max_fs(*limits.maxFrameSize);
    }
    if (limits.maxMacroblockRate) {
        parameters.set_max_mbps(*limits.maxMacroblockRate);
    }
    if (limits.maxBitrate) {
        parameters.set_max_br(*limits.maxBitrate);
    }
}

bool Prefers(const Payload& candidate, const Payload& best) {
    return static_cast<std::uint32_t>(candidate.GetSendPriority()) <
           static_cast<std::uint32_t>(best.GetSendPriority());
}

}  // namespace

VideoStream::VideoStream(zor::medialib::MediaStreamType kind, int index,
                         const std::shared_ptr<CodecSettings>& codecSettings,
                         std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed,
                         const std::shared_ptr<PerformanceInfo>& performanceInfo)
    : Stream(kind, index, codecSettings, std::move(channels), allowed,
             zor::sip::ToString(zor::sip::SDP_TRANSPORT_RTP_AVP)),
      m_performanceInfo(performanceInfo) {
    SetRtcpFeedback(Media::SDP_FB_NACK_PLI | Media::SDP_FB_CCM_FIR | Media::SDP_FB_NACK);
    auto& extensions = GetRtpHeaderExtensions();
    extensions[1] = 1;  // transmission time offset
    if (kind == zor::medialib::MEDIA_STREAM_VIDEO ||
        kind == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO) {
        extensions[3] = 3;  // frame information
    }
    if (kind == zor::medialib::MEDIA_STREAM_VIDEO) {
        extensions[2] = 2;  // audio level
    }
}

VideoStream::~VideoStream() {
    m_performanceInfo.reset();
}

void VideoStream::Reset() {
    Stream::Reset();
    ClearLocallyHeld();
}

int VideoStream::GetMediaType() const {
    return MediaConstants::VIDEO;
}

VideoStream::ReceiveLimits VideoStream::ComputeReceiveLimits() const {
    ReceiveLimits result;
    result.limits = m_performanceInfo->GetDecoderLimits();
    PerformanceLimits& limits = result.limits;
    result.level = kDefaultReceiveLevel;
    if (limits.maxFrameSize) {
        result.level = H264Parameters::highest_receivable_level_fs(*limits.maxFrameSize);
    }
    if (limits.maxMacroblockRate) {
        result.level = std::min<unsigned int>(
            result.level, H264Parameters::highest_receivable_level_mbps(*limits.maxMacroblockRate));
    }

    const int maxFs = ReadOverride("sdp-max-fs");
    const int maxMbps = ReadOverride("sdp-max-mbps");
    const int level = ReadOverride("sdp-h264-level");
    if (maxFs != 0) {
        limits.maxFrameSize = static_cast<std::uint32_t>(maxFs);
    }
    if (maxMbps != 0) {
        limits.maxMacroblockRate = static_cast<std::uint32_t>(maxMbps);
    } else if (maxFs != 0) {
        // 30 frames of the largest size; saturates instead of wrapping.
        const std::uint64_t rate = std::uint64_t{30} * static_cast<std::uint64_t>(maxFs);
        limits.maxMacroblockRate = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(rate, std::numeric_limits<std::uint32_t>::max()));
    }
    if (level != 0) {
        result.level = static_cast<unsigned int>(level);
    }
    return result;
}

void VideoStream::make_payload_list() {
    GetPayloadPriorityOrder();
    SetPriorityValue(1);

    std::vector<Codec> codecs;
    if (const auto& settings = GetCodecSettings()) {
        settings->GetVideoCodecs(codecs);
    }
    auto offered = [this, &codecs](std::int32_t identifier) {
        auto it = find_codec(codecs, identifier);
        return it != codecs.end() && OffersCodec(*it);
    };

    const PerformanceLimits encoder = m_performanceInfo->GetEncoderLimits(false);
    unsigned int sendLevel = 0;
    if (encoder.maxFrameSize) {
        sendLevel = H264Parameters::highest_receivable_level_fs(*encoder.maxFrameSize);
    }
    if (encoder.maxMacroblockRate) {
        sendLevel = std::max<unsigned int>(
            sendLevel, H264Parameters::highest_receivable_level_mbps(*encoder.maxMacroblockRate));
    }
    const ReceiveLimits receive = ComputeReceiveLimits();
    const std::uint32_t feedback = GetRtcpFeedback();

    auto addH264 = [&](int packetizationMode, unsigned int baselineType, unsigned int highType) {
        zor::sip::SdpH264AVCParameters baseline;
        zor::sip::SdpH264AVCParameters high;
        baseline.set_profile(H264Parameters::PROFILE_BASELINE);
        high.set_profile(H264Parameters::PROFILE_HIGH);
        for (auto* parameters : {&baseline, &high}) {
            parameters->set_level(static_cast<H264Parameters::Level>(sendLevel));
            parameters->set_packetization_mode(packetizationMode);
        }
        auto make = [packetizationMode, feedback](unsigned int type,
                                                  const zor::sip::SdpH264AVCParameters& p) {
            return packetizationMode == 0 ? new H264(type, p, feedback)
                                          : new H264AVCPM1(type, p, feedback);
        };
        if (sendLevel != 0) {
            CopyLimits(baseline, encoder);
            CopyLimits(high, encoder);
            AddSendablePayload(make(baselineType, baseline));
            AddSendablePayload(make(highType, high));
        }
        if (receive.level != 0) {
            for (auto* parameters : {&baseline, &high}) {
                parameters->set_level(static_cast<H264Parameters::Level>(receive.level));
                CopyLimits(*parameters, receive.limits);
            }
            AddReceivablePayload(make(baselineType, baseline));
            AddReceivablePayload(make(highType, high));
        }
    };

    if (offered(CodecSettings::VIDEO_H264)) {
        addH264(0, 110, 111);
    }
    if (offered(CodecSettings::VIDEO_H264_AVC_PM1)) {
        addH264(1, 100, 101);
    }
    const bool scalable = offered(CodecSettings::VIDEO_H264UC);
    if (scalable) {
        AddSendablePayload(new X_H264UC(122, feedback));
        AddReceivablePayload(new X_H264UC(
            122, feedback | Media::SDP_FB_X_MESSAGE_SRC | Media::SDP_FB_X_MESSAGE_PLI));
    }
    if (offered(CodecSettings::VIDEO_XULPFEC) &&
        (offered(CodecSettings::VIDEO_H264) || offered(CodecSettings::VIDEO_H264_AVC_PM1) ||
         scalable)) {
        unsigned int type = kFecPayloadType;
        if (!CheckDynamicPayloadTypeIsFree(type, GetSendablePayloads(), GetReceivablePayloads())) {
            type = GetFreeDynamicPayloadType(GetSendablePayloads(), GetReceivablePayloads());
        }
        // Repair data only beside a codec it protects: without an encoder
        // the sendable list has none.
        if (type != 0 && HoldsCodec(GetSendablePayloads())) {
            AddSendablePayload(new XULPFECUCPayload(type));
        }
        if (type != 0 && HoldsCodec(GetReceivablePayloads())) {
            AddReceivablePayload(new XULPFECUCPayload(type));
        }
    }
    if (scalable) {
        ReleaseLocalSsrcRange();
        SetLocalSsrcRange(m_SSRCRangeRegistry.Register(GetKind()));
    }
}

void VideoStream::sip_compatibility_mode(KDSIPCompatibilityMode mode) {
    Stream::sip_compatibility_mode(mode);
    const std::uint32_t bits = Media::SDP_FB_X_MESSAGE_SRC | Media::SDP_FB_X_MESSAGE_PLI;
    SetRtcpFeedback(mode == KDCM_LyncServer ? GetRtcpFeedback() | bits
                                            : Without(GetRtcpFeedback(), bits));
}

std::shared_ptr<Payload> VideoStream::GetHighestPrioritySendableCodecPayload() const {
    const std::uint32_t feedback = GetRtcpFeedback();
    if ((feedback & (Media::SDP_FB_NACK | Media::SDP_FB_X_ART)) == 0 &&
        GetKind() == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO) {
        std::shared_ptr<Payload> best;
        for (const auto& payload : GetSendablePayloads()) {
            const auto* h264 = dynamic_cast<const H264*>(payload.get());
            if (h264 == nullptr || !payload->IsActive() ||
                h264->GetParameters().packetization_mode() != 0) {
                continue;
            }
            if (!best || Prefers(*payload, *best)) {
                best = payload;
            }
        }
        if (best) {
            return best;
        }
    }
    return Stream::GetHighestPrioritySendableCodecPayload();
}

void VideoStream::OnNewSessionReceiveBitrate(int bitrate) {
    GetCategory().Trace("OnNewSessionReceiveBitrate(%d)", bitrate);
    const ReceiveLimits receive = ComputeReceiveLimits();
    for (const auto& payload : GetReceivablePayloads()) {
        const auto payloadClass = payload->GetPayloadClass();
        if (payloadClass != zor::medialib::PayloadClass::H264 &&
            payloadClass != zor::medialib::PayloadClass::H264_SVC) {
            continue;
        }
        auto* h264 = dynamic_cast<H264*>(payload.get());
        if (h264 == nullptr) {
            continue;
        }
        h264->SetReceiveLevel(static_cast<H264Parameters::Level>(receive.level));
        CopyLimits(h264->GetParameters(), receive.limits);
    }
}

void VideoStream::on_create_content_attr(zor::sip::SdpMediaChannel* description,
                                         Session& /*session*/, bool /*isOffer*/) {
    description->m_Attributes.push_back(std::make_shared<zor::sip::SdpContentAttribute>(
        std::vector<std::string>{zor::sip::SdpContentAttribute::SDP_CONTENT_MAIN}));
}

int VideoStream::on_process_content_attr(const zor::sip::SdpSession& /*remote*/,
                                         const zor::sip::SdpMediaChannel& description,
                                         Session& /*session*/, bool /*remoteIsOffer*/) {
    const zor::sip::SdpContentAttribute* content = description.FindContentAttribute();
    if (content == nullptr ||
        content->IsContentType(zor::sip::SdpContentAttribute::SDP_CONTENT_MAIN)) {
        return RESULT_OK;
    }
    return RESULT_UNABLE_TO_MATCH_CHANNELS;
}

int VideoStream::on_process_rtcp_feedback_attr(const zor::sip::SdpSession& remote,
                                               const zor::sip::SdpMediaChannel& description,
                                               Session& session, bool remoteIsOffer) {
    Stream::on_process_rtcp_feedback_attr(remote, description, session, remoteIsOffer);
    std::uint32_t flags = GetRtcpFeedback();
    if (remoteIsOffer) {
        if (!m_dbaAllowed) {
            flags = Without(flags, Media::SDP_FB_CCM_TMMBR);
        }
        if (!m_artAllowed) {
            flags = Without(flags, Media::SDP_FB_X_ART);
        }
        const std::uint32_t considered = Media::SDP_FB_X_ART | Media::SDP_FB_X_MESSAGE_PLI |
                                         Media::SDP_FB_X_MESSAGE_SRC | Media::SDP_FB_CCM_TMMBR;
        const std::uint32_t tmmbrAndLegacyArt =
            Media::SDP_FB_CCM_TMMBR | Media::SDP_FB_X_MESSAGE_SRC | Media::SDP_FB_X_MESSAGE_PLI;
        if ((flags & considered) == tmmbrAndLegacyArt) {
            flags = Without(flags, Media::SDP_FB_X_MESSAGE_SRC | Media::SDP_FB_X_MESSAGE_PLI);
        }
        const std::string& name = remote.m_sSessionName;
        if (name.size() >= 7 && name.compare(0, 6, kMochaPrefix) == 0) {
            flags |= Media::SDP_FB_PREFER_PLI;
        }
    }

    for (const auto& payload : GetReceivablePayloads()) {
        const zor::sip::SdpRtpMapEntry* entry = nullptr;
        for (const auto& attribute : description.m_Attributes) {
            if (attribute->GetType() != zor::sip::SdpAttribute::RTPMAP) {
                continue;
            }
            const auto& candidate = static_cast<const zor::sip::SdpRtpMapEntry&>(*attribute);
            if (payload->Match(description, candidate)) {
                entry = &candidate;
                break;
            }
        }
        const bool keep = payload->IsActive() && entry != nullptr &&
                          description.FindRtcpFeedbackCapability(
                              static_cast<std::uint8_t>(entry->GetPayloadType()),
                              zor::sip::SdpRtcpFeedbackCapability::NACK) != nullptr &&
                          (payload->GetRtcpFeedback() & Media::SDP_FB_NACK) != 0;
        payload->SetRtcpFeedback(Media::SDP_FB_NACK, keep);
    }

    if ((flags & Media::SDP_FB_X_ART) != 0 && m_artAllowed) {
        if ((flags & Media::SDP_FB_CCM_TMMBR) != 0) {
            flags = Without(
                flags, Media::SDP_FB_NACK_PLI | Media::SDP_FB_CCM_FIR | Media::SDP_FB_CCM_TMMBR);
        }
        flags = Without(flags, Media::SDP_FB_GOOG_REMB);
    }
    SetRtcpFeedback(flags);
    return RESULT_OK;
}

void VideoStream::enable_dba(bool allowed) {
    m_dbaAllowed = allowed;
    SetRtcpFeedback(allowed ? GetRtcpFeedback() | Media::SDP_FB_CCM_TMMBR
                            : Without(GetRtcpFeedback(), Media::SDP_FB_CCM_TMMBR));
}

void VideoStream::enable_art(bool allowed) {
    m_artAllowed = allowed;
    SetRtcpFeedback(allowed ? GetRtcpFeedback() | Media::SDP_FB_X_ART
                            : Without(GetRtcpFeedback(), Media::SDP_FB_X_ART));
}

}  // namespace endpoint
