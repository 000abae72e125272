#include "zor/endpoint/AudioPayload.h"

#include "zor/sip/SdpBitrateParameter.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpOpusParameters.h"

namespace endpoint {

using zor::medialib::PayloadClass;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpRtpMapEntry;

namespace {

// Receive priority of a fixed-rate codec: none below its rate.
int AtLeast(unsigned int kbps, unsigned int neededKbps, int priority) {
    return kbps < neededKbps ? Payload::NO_PRIORITY : priority;
}

std::string BitrateText(unsigned int bitrate) {
    return zor::sip::SdpBitrateParameter(bitrate).Save();
}

}  // namespace

// --- G.711 and G.722 ----------------------------------------------------------

G722::G722() : AudioPayload(9, PRIORITY_ORDER_DEFAULT) {
    SetPriorities(50, 50);
    SetBitrate(STATIC, 64000);
}

PayloadClass G722::GetPayloadClass() const {
    return PayloadClass::G722;
}

int G722::GetReceivePriority(unsigned int kbps) const {
    return AtLeast(kbps, 64, 50);
}

G711_ULAW::G711_ULAW() : AudioPayload(0, PRIORITY_ORDER_DEFAULT) {
    SetPriorities(61, 61);
    SetBitrate(STATIC, 64000);
}

PayloadClass G711_ULAW::GetPayloadClass() const {
    return PayloadClass::PCMU;
}

int G711_ULAW::GetReceivePriority(unsigned int kbps) const {
    return AtLeast(kbps, 64, 61);
}

G711_ALAW::G711_ALAW() : AudioPayload(8, PRIORITY_ORDER_DEFAULT) {
    SetPriorities(60, 60);
    SetBitrate(STATIC, 64000);
}

PayloadClass G711_ALAW::GetPayloadClass() const {
    return PayloadClass::PCMA;
}

int G711_ALAW::GetReceivePriority(unsigned int kbps) const {
    return AtLeast(kbps, 64, 60);
}

// --- G.722.1 and Siren ----------------------------------------------------------

G7221::G7221(unsigned int payloadType, bool annexC, unsigned int bitrate,
             unsigned int minimumBandwidth)
    : AudioPayload(payloadType, PRIORITY_ORDER_DEFAULT),
      m_annexC(annexC),
      m_minimumBandwidth(minimumBandwidth) {
    const int priority = PriorityOf(annexC, bitrate);
    SetPriorities(priority, priority);
    SetBitrate(STATIC, bitrate);
}

int G7221::PriorityOf(bool annexC, unsigned int bitrate) {
    if (annexC) {
        switch (bitrate) {
            case 24000:
                return 20;
            case 32000:
                return 11;
            case 48000:
                return 10;
            default:
                return NO_PRIORITY;
        }
    }
    switch (bitrate) {
        case 16000:
            return 22;
        case 24000:
            return 21;
        case 32000:
            return 12;
        default:
            return NO_PRIORITY;
    }
}

PayloadClass G7221::GetPayloadClass() const {
    return PayloadClass::G7221;
}

int G7221::GetReceivePriority(unsigned int kbps) const {
    return AtLeast(kbps, GetBitrate() / 1000, PriorityOf(m_annexC, GetBitrate()));
}

void G7221::AddSdpFormatParameters(SdpMediaChannel* description) const {
    AppendFormatParameters(description, BitrateText(GetBitrate()));
}

bool G7221::Match(const SdpMediaChannel& description, const SdpRtpMapEntry& rtpmap) const {
    if (!MatchRtpMap(rtpmap, false)) {
        return false;
    }
    // RFC 5577 §6: the bitrate parameter is required; a missing or
    // out-of-range one is taken as ours, a text without it as 32000.
    unsigned int peerBitrate = GetBitrate();
    if (const auto* fmtp = description.FindFormatParameters(rtpmap.GetPayloadType())) {
        zor::sip::SdpBitrateParameter parameter;
        if (parameter.Parse(fmtp->GetParameters())) {
            peerBitrate = parameter.GetBitrate();
        }
    }
    return peerBitrate == GetBitrate();
}

bool G7221::Match(const Payload& other) const {
    return Payload::Match(other) && other.GetBitrate() == GetBitrate();
}

PayloadClass Siren7::GetPayloadClass() const {
    return PayloadClass::SIREN;
}

// --- Opus -----------------------------------------------------------------------

OPUS::OPUS(bool inbandFec, PriorityOrder order) : AudioPayload(120, order), m_inbandFec(inbandFec) {
    SetPriorities(2, 2);
    SetBitrate(STATIC, 32000);
}

PayloadClass OPUS::GetPayloadClass() const {
    return PayloadClass::OPUS;
}

int OPUS::GetReceivePriority(unsigned int kbps) const {
    return AtLeast(kbps, GetBitrate() / 1000, GetSendPriority());
}

void OPUS::AddSdpRtpMapEntry(SdpMediaChannel* description) const {
    // RFC 7587 §7: always opus/48000/2, whatever is sent.
    description->m_Attributes.push_back(
        std::make_shared<SdpRtpMapEntry>(GetPayloadType(), get_encoding_name(), 48000, 2));
}

void OPUS::AddSdpFormatParameters(SdpMediaChannel* description) const {
    AppendFormatParameters(description,
                           zor::sip::SdpOpusParameters(m_maxAverageBitrate, m_inbandFec).save());
}

int OPUS::FillParameters(const SdpMediaChannel& description, const SdpRtpMapEntry* /*rtpmap*/,
                         bool /*forSending*/) {
    m_maxAverageBitrate = 0;
    m_inbandFec = false;
    if (const auto* fmtp = OwnFormatParameters(description)) {
        zor::sip::SdpOpusParameters parameters;
        if (parameters.parse(fmtp->GetParameters())) {
            m_maxAverageBitrate = parameters.max_average_bitrate();
            m_inbandFec = parameters.inband_fec();
            if (m_maxAverageBitrate != 0) {
                SetBitrate(STATIC, m_maxAverageBitrate);
            }
        }
    }
    return FILL_PARAMETERS_TAKEN;
}

bool OPUS::Match(const SdpMediaChannel& /*description*/, const SdpRtpMapEntry& rtpmap) const {
    return MatchRtpMap(rtpmap, true);
}

// --- Telephone events and comfort noise -------------------------------------------

TelephoneEvent::TelephoneEvent(unsigned int payloadType, unsigned int clockRate)
    : AudioPayload(payloadType, PRIORITY_ORDER_DEFAULT), m_clockRate(clockRate) {
    SetPriorities(1, 1);
    SetBitrate(STATIC, 1000);
}

PayloadClass TelephoneEvent::GetPayloadClass() const {
    return PayloadClass::TELEPHONE_EVENT;
}

int TelephoneEvent::GetReceivePriority(unsigned int /*kbps*/) const {
    return 80;
}

CNAudio::CNAudio(unsigned int payloadType, unsigned int clockRate, PriorityOrder order)
    : AudioPayload(payloadType, order), m_clockRate(clockRate) {
    const int priority = PriorityOf(clockRate);
    SetPriorities(priority, priority);
    SetBitrate(STATIC, 0);
}

int CNAudio::PriorityOf(unsigned int clockRate) {
    switch (clockRate) {
        case 8000:
            return 75;
        case 16000:
            return 76;
        case 32000:
            return 77;
        case 48000:
            return 78;
        default:
            return NO_PRIORITY;
    }
}

PayloadClass CNAudio::GetPayloadClass() const {
    return PayloadClass::CN;
}

int CNAudio::GetReceivePriority(unsigned int /*kbps*/) const {
    if ((GetPriorityOrder() & PRIORITY_ORDER_NO_CN_SILK) != 0) {
        return NO_PRIORITY;
    }
    return PriorityOf(m_clockRate);
}

// --- SILK -------------------------------------------------------------------------

namespace {

struct SilkRate {
    int priority;
    unsigned int neededKbps;
    unsigned int minimumBandwidth;
};

SilkRate SilkRateOf(unsigned int clockRate) {
    switch (clockRate) {
        case 8000:
            return {8, 24, 20000};
        case 16000:
            return {7, 32, 30000};
        case 24000:
            return {6, 48, 40000};
        default:
            return {6, 0, 40000};
    }
}

}  // namespace

SILK::SILK(unsigned int payloadType, unsigned int clockRate, unsigned int bitrate,
           PriorityOrder order)
    : AudioPayload(payloadType, order), m_clockRate(clockRate) {
    const int priority = SilkRateOf(clockRate).priority;
    SetPriorities(priority, priority);
    SetBitrate(STATIC, bitrate);
}

PayloadClass SILK::GetPayloadClass() const {
    return PayloadClass::SILK;
}

int SILK::GetReceivePriority(unsigned int kbps) const {
    if ((GetPriorityOrder() & PRIORITY_ORDER_NO_CN_SILK) != 0) {
        return NO_PRIORITY;
    }
    if (m_clockRate != 8000 && m_clockRate != 16000 && m_clockRate != 24000) {
        return NO_PRIORITY;
    }
    const SilkRate rate = SilkRateOf(m_clockRate);
    return AtLeast(kbps, rate.neededKbps, rate.priority);
}

void SILK::AddSdpFormatParameters(SdpMediaChannel* description) const {
    AppendFormatParameters(description, BitrateText(GetBitrate()));
}

int SILK::FillParameters(const SdpMediaChannel& /*description*/, const SdpRtpMapEntry* rtpmap,
                         bool /*forSending*/) {
    if (rtpmap == nullptr) {
        return FILL_NO_FMTP;
    }
    m_clockRate = rtpmap->GetClockRate();
    return FILL_PARAMETERS_TAKEN;
}

unsigned int SILK::GetMinimumSessionBandwidth() const {
    return SilkRateOf(m_clockRate).minimumBandwidth;
}

}  // namespace endpoint
