#include "zor/endpoint/Payload.h"

#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SipUtils.h"

namespace endpoint {

using zor::medialib::PayloadClass;
using zor::sip::SdpFormatParameters;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpRtpMapEntry;

Payload::Payload(unsigned int payloadType, PriorityOrder order)
    : BitrateUser(0),
      m_payloadType(payloadType),
      m_predefinedPayloadType(payloadType),
      m_priorityOrder(order) {}

void Payload::Reset() {
    BitrateUser::Reset();
    m_active = true;
    m_payloadType = m_predefinedPayloadType;
    m_sendPriority = m_receivePriority;
}

const std::string& Payload::get_encoding_name() const {
    return zor::medialib::get_encoding_name(GetPayloadClass());
}

int Payload::GetReceivePriority(unsigned int /*kbps*/) const {
    return m_receivePriority;
}

void Payload::AddFormat(SdpMediaChannel* description) const {
    description->m_Formats.push_back(m_payloadType);
}

void Payload::AddSdpRtpMapEntry(SdpMediaChannel* description) const {
    description->m_Attributes.push_back(std::make_shared<SdpRtpMapEntry>(
        m_payloadType, get_encoding_name(), GetClockRate(), static_cast<int>(GetChannels())));
}

void Payload::AddSdpFormatParameters(SdpMediaChannel* /*description*/) const {}

void Payload::AppendFormatParameters(SdpMediaChannel* description, const std::string& text) const {
    // An fmtp line without parameter text is not valid SDP (RFC 4566 §6).
    if (!text.empty()) {
        description->m_Attributes.push_back(
            std::make_shared<SdpFormatParameters>(m_payloadType, text));
    }
}

const SdpFormatParameters* Payload::OwnFormatParameters(const SdpMediaChannel& description) const {
    return description.FindFormatParameters(m_payloadType);
}

int Payload::FillParameters(const SdpMediaChannel& /*description*/,
                            const SdpRtpMapEntry* /*rtpmap*/, bool /*forSending*/) {
    return FILL_NOT_HANDLED;
}

bool Payload::MatchRtpMap(const SdpRtpMapEntry& rtpmap, bool acceptStereo) const {
    const unsigned int ours = GetChannels();
    const int theirs = rtpmap.GetChannels();
    const bool channelsMatch = (theirs >= 0 && static_cast<unsigned int>(theirs) == ours) ||
                               (theirs == 0 && ours == 1) ||
                               (acceptStereo && theirs == 2 && ours == 1);
    // The numbers first: the name is a table lookup and a text compare, and
    // an offer is matched payload by payload against every rtpmap.
    return channelsMatch && rtpmap.GetClockRate() == GetClockRate() &&
           SipUtils::EqualIgnoreCase(rtpmap.GetEncodingName(), get_encoding_name());
}

bool Payload::Match(const SdpMediaChannel& /*description*/, const SdpRtpMapEntry& rtpmap) const {
    return MatchRtpMap(rtpmap, false);
}

bool Payload::Match(const Payload& other) const {
    return SipUtils::EqualIgnoreCase(get_encoding_name(), other.get_encoding_name()) &&
           GetClockRate() == other.GetClockRate() && GetChannels() == other.GetChannels();
}

void Payload::SetRtcpFeedback(SdpMediaChannel::SdpFeedbackType feedback, bool set) {
    if (set) {
        m_rtcpFeedback |= static_cast<std::uint32_t>(feedback);
    } else {
        m_rtcpFeedback &= ~static_cast<std::uint32_t>(feedback);
    }
}

unsigned int Payload::get_predefined_payload_type(PayloadClass payloadClass, unsigned int clockRate,
                                                  unsigned int bitrate,
                                                  const zor::sip::SdpH264AVCParameters* h264) {
    const bool baseline =
        h264 == nullptr || h264->profile() == zor::sip::SdpH264Parameters::PROFILE_BASELINE;
    switch (static_cast<int>(payloadClass)) {
        case static_cast<int>(PayloadClass::PCMU):
            return 0;
        case static_cast<int>(PayloadClass::PCMA):
            return 8;
        case static_cast<int>(PayloadClass::G722):
            return 9;
        case static_cast<int>(PayloadClass::G7221):
        case static_cast<int>(PayloadClass::SIREN):
            if (clockRate == 16000) {
                return bitrate == 32000 ? 125 : bitrate == 16000 ? 126 : 124;
            }
            if (clockRate == 32000) {
                return bitrate == 32000 ? 122 : bitrate == 48000 ? 123 : 121;
            }
            return 120;
        case static_cast<int>(PayloadClass::OPUS):
            return 120;
        case static_cast<int>(PayloadClass::CN):
            return clockRate == 16000   ? 118
                   : clockRate == 32000 ? 119
                   : clockRate == 48000 ? 102
                                        : 13;
        case static_cast<int>(PayloadClass::SILK):
            return clockRate == 8000 ? 103 : clockRate == 16000 ? 104 : 105;
        case static_cast<int>(PayloadClass::TELEPHONE_EVENT):
            return 101;
        // The unused class slots keep the numbers they once had.
        case 10:
            return 34;
        case 11:
            return 96;
        case 12:
            return 97;
        case static_cast<int>(PayloadClass::H264):
            return baseline ? 110 : 111;
        case static_cast<int>(PayloadClass::H264_SVC):
            return baseline ? 100 : 101;
        case static_cast<int>(PayloadClass::H224):
        case static_cast<int>(PayloadClass::T140):
            return 98;
        case static_cast<int>(PayloadClass::XDATA):
            return 127;
        case static_cast<int>(PayloadClass::H264UC):
            return 122;
        case static_cast<int>(PayloadClass::ULPFEC):
            return 123;
        default:
            return NO_PAYLOAD_TYPE;
    }
}

void ActivateAllPayloads(const std::vector<std::shared_ptr<Payload>>& payloads) {
    for (const auto& payload : payloads) {
        if (payload->IsEnabled()) {
            payload->SetActive(true);
        }
    }
}

void DeactivatePayloadsByBandwidth(const std::vector<std::shared_ptr<Payload>>& payloads,
                                   unsigned int bandwidth) {
    for (const auto& payload : payloads) {
        if (payload->IsEnabled() && payload->GetBitrate() > bandwidth) {
            payload->SetActive(false);
        }
    }
}

}  // namespace endpoint
