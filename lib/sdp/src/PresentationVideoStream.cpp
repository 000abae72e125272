#include "zor/endpoint/PresentationVideoStream.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "zor/endpoint/Session.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/log/Category.h"
#include "zor/medialib/PayloadClass.h"
#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpValues.h"

namespace endpoint {

namespace {

// A peer's AS figure (kbit/s) in bit/s; a figure beyond 32 bits saturates.
unsigned int KbpsToBps(std::uint32_t kbps) {
    const std::uint64_t bps = static_cast<std::uint64_t>(kbps) * 1000u;
    return static_cast<unsigned int>(
        std::min<std::uint64_t>(bps, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

PresentationVideoStream::PresentationVideoStream(
    const std::shared_ptr<CodecSettings>& codecSettings,
    std::shared_ptr<StreamTransportChannels> channels,
    const std::shared_ptr<PerformanceInfo>& performanceInfo)
    : VideoStream(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0, codecSettings,
                  std::move(channels), KDMM_INACTIVE, performanceInfo) {
    SetRtcpFeedback(zor::sip::SdpMediaChannel::SDP_FB_NACK_PLI |
                    zor::sip::SdpMediaChannel::SDP_FB_CCM_FIR |
                    zor::sip::SdpMediaChannel::SDP_FB_NACK);
}

void PresentationVideoStream::on_presentation_states(KDPresentationState incoming,
                                                     KDPresentationState outgoing) {
    KDMediaMode allowed = KDMM_INACTIVE;
    if (outgoing == KDPS_STARTING) {
        allowed = KDMM_SENDONLY | KDMM_INACTIVE;
    } else if (incoming == KDPS_STARTING) {
        allowed = KDMM_RECVONLY | KDMM_INACTIVE;
    } else if (outgoing == KDPS_ACTIVE) {
        allowed = KDMM_SENDONLY | KDMM_INACTIVE;
    } else if (incoming == KDPS_ACTIVE) {
        allowed = KDMM_RECVONLY | KDMM_INACTIVE;
    }
    SetAllowedModes(allowed);
    // The actual mode stays when the new set has it, else becomes inactive.
    ApplyCandidateModes(GetActualMode() | KDMM_INACTIVE);
}

void PresentationVideoStream::make_payload_list() {
    GetCategory().Trace("%s: entry", "make_payload_list");
    VideoStream::make_payload_list();

    const PerformanceLimits limits =
        GetPerformanceInfo() ? GetPerformanceInfo()->GetEncoderLimits(true) : PerformanceLimits{};
    if (!limits.maxFrameSize && !limits.maxMacroblockRate) {
        GetCategory().Error("unable to determine H.264 encoder max level");
        return;
    }

    using zor::sip::SdpH264Parameters;
    int level = 0;
    if (limits.maxFrameSize) {
        level = SdpH264Parameters::highest_receivable_level_fs(*limits.maxFrameSize);
    }
    if (limits.maxMacroblockRate) {
        level = std::max<int>(
            level, SdpH264Parameters::highest_receivable_level_mbps(*limits.maxMacroblockRate));
    }

    for (const auto& payload : GetSendablePayloads()) {
        const auto payloadClass = payload->GetPayloadClass();
        if (payloadClass != zor::medialib::PayloadClass::H264 &&
            payloadClass != zor::medialib::PayloadClass::H264_SVC) {
            continue;
        }
        auto* h264 = dynamic_cast<H264*>(payload.get());
        if (h264 == nullptr) {
            continue;
        }
        zor::sip::SdpH264AVCParameters& parameters = h264->GetParameters();
        parameters.set_level(static_cast<SdpH264Parameters::Level>(level));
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
}

void PresentationVideoStream::on_create_bandwidth_attr(zor::sip::SdpMediaChannel* description,
                                                       Session& /*session*/, bool /*isOffer*/) {
    const unsigned int preferred = GetPreferredBitrate();
    if (preferred != 0) {
        description->m_pBandwidth = std::make_unique<zor::sip::SdpBandwidthInfo>(
            zor::sip::SdpBandwidthInfo::TIAS, preferred);
    }
}

int PresentationVideoStream::on_process_bandwidth_attr(const zor::sip::SdpSession& remote,
                                                       const zor::sip::SdpMediaChannel& description,
                                                       Session& session, bool /*remoteIsOffer*/) {
    using zor::sip::SdpBandwidthInfo;
    unsigned int value = 0;
    if (description.m_pBandwidth) {
        const SdpBandwidthInfo& line = *description.m_pBandwidth;
        value = line.GetModifier() == SdpBandwidthInfo::AS ? KbpsToBps(line.GetValue())
                                                           : line.GetValue();
    } else if (remote.m_pBandwidth && remote.m_pBandwidth->GetModifier() == SdpBandwidthInfo::AS) {
        value = session.get_data_bandwidth(KbpsToBps(remote.m_pBandwidth->GetValue()), true, true);
    } else {
        return RESULT_OK;
    }
    SetBitrate(STATIC, value);
    SetPreferredBitrate(value);
    return RESULT_OK;
}

void PresentationVideoStream::on_create_content_attr(zor::sip::SdpMediaChannel* description,
                                                     Session& /*session*/, bool /*isOffer*/) {
    using zor::sip::SdpContentAttribute;
    description->m_Attributes.push_back(std::make_shared<SdpContentAttribute>(
        std::vector<std::string>{SdpContentAttribute::SDP_CONTENT_SLIDES}));
}

int PresentationVideoStream::on_process_content_attr(const zor::sip::SdpSession& /*remote*/,
                                                     const zor::sip::SdpMediaChannel& description,
                                                     Session& /*session*/, bool /*remoteIsOffer*/) {
    const zor::sip::SdpContentAttribute* content = description.FindContentAttribute();
    if (content != nullptr &&
        content->IsContentType(zor::sip::SdpContentAttribute::SDP_CONTENT_SLIDES)) {
        return RESULT_OK;
    }
    return RESULT_UNABLE_TO_MATCH_CHANNELS;
}

}  // namespace endpoint
