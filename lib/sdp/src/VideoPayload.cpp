#include "zor/endpoint/VideoPayload.h"

#include "zor/sip/SdpMediaAttributes.h"

namespace endpoint {

using zor::medialib::PayloadClass;
using zor::sip::SdpH264AVCParameters;
using zor::sip::SdpH264Parameters;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpRtpMapEntry;

namespace {

// Telephone events, camera control, application sharing and FEC are taken
// whenever the peer offers them, after every media codec.
constexpr int kAuxiliaryReceivePriority = 80;

}  // namespace

VideoPayload::VideoPayload(unsigned int payloadType, unsigned int feedback)
    : Payload(payloadType, PRIORITY_ORDER_DEFAULT) {
    SetRtcpFeedback(static_cast<SdpMediaChannel::SdpFeedbackType>(feedback), true);
}

// --- H.264 --------------------------------------------------------------------

H264::H264(unsigned int payloadType, const SdpH264AVCParameters& parameters, unsigned int feedback)
    : VideoPayload(payloadType, feedback),
      m_parameters(parameters),
      m_receiveLevel(parameters.level()) {
    SetPrioritiesFor(11, 10);
}

void H264::SetReceiveLevel(SdpH264Parameters::Level level) {
    m_receiveLevel = level;
    ApplyReceiveLevel();
}

void H264::ApplyReceiveLevel() {
    int level = m_receiveLevel;
    if (m_levelCeiling != 0 && m_levelCeiling < level) {
        level = m_levelCeiling;
    }
    m_parameters.set_level(static_cast<SdpH264Parameters::Level>(level));
}

void H264::SetPrioritiesFor(int baseline, int other) {
    const int priority =
        m_parameters.profile() == SdpH264Parameters::PROFILE_BASELINE ? baseline : other;
    SetPriorities(priority, priority);
}

PayloadClass H264::GetPayloadClass() const {
    return PayloadClass::H264;
}

int H264::GetReceivePriority(unsigned int /*kbps*/) const {
    return GetOwnReceivePriority();
}

void H264::AddSdpFormatParameters(SdpMediaChannel* description) const {
    AppendFormatParameters(description, m_parameters.save());
}

int H264::FillParameters(const SdpMediaChannel& description, const SdpRtpMapEntry* /*rtpmap*/,
                         bool forSending) {
    if (!forSending) {
        // The peer's offer bounds the level we answer with, unless it
        // allows level asymmetry; then so does our answer.
        SdpH264AVCParameters offered;
        offered.set_defaults();
        if (const auto* fmtp = OwnFormatParameters(description)) {
            offered.parse(fmtp->GetParameters());
        }
        const bool asymmetry = offered.level_asymmetry_allowed();
        m_parameters.set_level_asymmetry_allowed(asymmetry);
        m_levelCeiling = asymmetry ? 0 : offered.level();
        ApplyReceiveLevel();
        return FILL_NOT_HANDLED;
    }
    if (const auto* fmtp = OwnFormatParameters(description)) {
        // The AVC reader takes every text (unknown items are skipped).
        m_parameters.parse(fmtp->GetParameters());
        return FILL_PARAMETERS_TAKEN;
    }
    m_parameters.set_defaults();
    m_parameters.set_packetization_mode(DefaultPacketizationMode());
    return FILL_NO_FMTP;
}

bool H264::Match(const SdpMediaChannel& description, const SdpRtpMapEntry& rtpmap) const {
    if (!MatchRtpMap(rtpmap, false)) {
        return false;
    }
    // RFC 6184 §8.1: absent parameters mean Baseline, mode 0. Levels are
    // not compared: each side sends within what the other receives.
    SdpH264AVCParameters peer;
    peer.set_defaults();
    if (const auto* fmtp = description.FindFormatParameters(rtpmap.GetPayloadType())) {
        peer.parse(fmtp->GetParameters());
    }
    return peer.packetization_mode() == m_parameters.packetization_mode() &&
           peer.profile() == m_parameters.profile();
}

bool H264::Match(const Payload& other) const {
    const auto* h264 = dynamic_cast<const H264*>(&other);
    return h264 != nullptr && Payload::Match(other) &&
           h264->m_parameters.packetization_mode() == m_parameters.packetization_mode() &&
           h264->m_parameters.profile() == m_parameters.profile();
}

H264AVCPM1::H264AVCPM1(unsigned int payloadType, const SdpH264AVCParameters& parameters,
                       unsigned int feedback)
    : H264(payloadType, parameters, feedback) {
    SetPrioritiesFor(9, 8);
}

PayloadClass H264AVCPM1::GetPayloadClass() const {
    return PayloadClass::H264_SVC;
}

bool H264AVCPM1::Match(const Payload& other) const {
    return dynamic_cast<const H264AVCPM1*>(&other) != nullptr && H264::Match(other);
}

// --- UC H.264 -------------------------------------------------------------------

X_H264UC::X_H264UC(unsigned int payloadType, unsigned int feedback)
    : VideoPayload(payloadType, feedback) {
    m_parameters.set_defaults();
    SetPriorities(40, 40);
}

PayloadClass X_H264UC::GetPayloadClass() const {
    return PayloadClass::H264UC;
}

int X_H264UC::GetReceivePriority(unsigned int /*kbps*/) const {
    return GetSendPriority();
}

void X_H264UC::AddSdpFormatParameters(SdpMediaChannel* description) const {
    AppendFormatParameters(description, m_parameters.save());
}

int X_H264UC::FillParameters(const SdpMediaChannel& description, const SdpRtpMapEntry* /*rtpmap*/,
                             bool forSending) {
    if (!forSending) {
        return FILL_NOT_HANDLED;
    }
    // The format's parameters are fixed; only their presence is judged.
    m_parameters.set_defaults();
    const auto* fmtp = OwnFormatParameters(description);
    if (fmtp == nullptr) {
        return FILL_NO_FMTP;
    }
    zor::sip::SdpH264UCParameters check;
    return check.parse(fmtp->GetParameters()) ? FILL_PARAMETERS_TAKEN : FILL_FMTP_UNPARSABLE;
}

bool X_H264UC::Match(const Payload& other) const {
    return dynamic_cast<const X_H264UC*>(&other) != nullptr && Payload::Match(other);
}

// --- Application sharing, FEC, camera control, text ------------------------------

X_RDP::X_RDP(unsigned int payloadType, unsigned int feedback)
    : VideoPayload(payloadType, feedback) {}

PayloadClass X_RDP::GetPayloadClass() const {
    return PayloadClass::XDATA;
}

int X_RDP::GetReceivePriority(unsigned int /*kbps*/) const {
    return kAuxiliaryReceivePriority;
}

XULPFECUCPayload::XULPFECUCPayload(unsigned int payloadType) : VideoPayload(payloadType, 0) {}

PayloadClass XULPFECUCPayload::GetPayloadClass() const {
    return PayloadClass::ULPFEC;
}

int XULPFECUCPayload::GetReceivePriority(unsigned int /*kbps*/) const {
    return kAuxiliaryReceivePriority;
}

H224::H224(unsigned int payloadType) : Payload(payloadType, PRIORITY_ORDER_DEFAULT) {
    SetPriorities(1, 1);
}

PayloadClass H224::GetPayloadClass() const {
    return PayloadClass::H224;
}

int H224::GetReceivePriority(unsigned int /*kbps*/) const {
    return kAuxiliaryReceivePriority;
}

T140Payload::T140Payload(unsigned int payloadType) : Payload(payloadType, PRIORITY_ORDER_DEFAULT) {
    SetPriorities(1, 1);
    SetBitrate(STATIC, 2000);
}

PayloadClass T140Payload::GetPayloadClass() const {
    return PayloadClass::T140;
}

int T140Payload::GetReceivePriority(unsigned int kbps) const {
    return kbps < 2 ? NO_PRIORITY : 1;
}

}  // namespace endpoint
