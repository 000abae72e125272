#pragma once

// One RTP payload format a stream can send or receive: its payload-type
// number, parameters and preference, and how it writes and recognises itself
// in SDP (a=rtpmap, a=fmtp). Payloads are also bitrate users: a stream offers
// its budget to its payloads as alternatives.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/endpoint/BitrateUser.h"
#include "zor/medialib/PayloadClass.h"
#include "zor/sip/SdpMediaChannel.h"

namespace zor::sip {
class SdpH264AVCParameters;
class SdpRtpMapEntry;
}  // namespace zor::sip

namespace endpoint {

struct MediaConstants {
    enum PayloadMediaType : int {
        AUDIO = 1,
        VIDEO = 2,
        APPLICATION = 3,
        APPLICATION_SHARING = 6,
        TEXT = 7,
    };
};

class Payload : public BitrateUser {
public:
    // Bit set chosen by the stream.
    enum PriorityOrder : std::uint32_t {
        PRIORITY_ORDER_DEFAULT = 0,
        // Comfort noise and SILK report no receive priority.
        PRIORITY_ORDER_NO_CN_SILK = 0x1,
    };

    // What FillParameters did with the peer's format.
    enum FillResult : int {
        FILL_NOT_HANDLED = 0,
        FILL_PARAMETERS_TAKEN = 1,
        FILL_NO_FMTP = 2,          // defaults used
        FILL_FMTP_UNPARSABLE = 3,  // defaults used
    };

    static constexpr int NO_PRIORITY = -1;
    static constexpr unsigned int NO_PAYLOAD_TYPE = 255;

    // Both numbers `payloadType`, no priority, active and enabled.
    Payload(unsigned int payloadType, PriorityOrder order);

    // BitrateUser: the default answer.
    void Reset() override;
    unsigned int RequestBitrate(unsigned int offered) override {
        return DefaultRequestBitrate(offered);
    }

    virtual MediaConstants::PayloadMediaType GetMediaType() const = 0;
    virtual zor::medialib::PayloadClass GetPayloadClass() const = 0;
    // Carries no media codec (comfort noise, telephone events).
    virtual bool IsAuxiliary() const { return false; }
    // Has a static RTP payload type (PCMU, PCMA, G722).
    virtual bool IsStaticPayloadType() const { return false; }
    virtual unsigned int GetClockRate() const = 0;
    virtual unsigned int GetChannels() const = 0;
    // Milliseconds of media per frame; 0 when the codec has no fixed frame.
    virtual unsigned int GetFrameDuration() const { return 0; }
    // Receive preference at a bandwidth in kbit/s (lower is preferred);
    // NO_PRIORITY when it cannot be received there.
    virtual int GetReceivePriority(unsigned int kbps) const;
    // Appends the payload type to the description's format list.
    virtual void AddFormat(zor::sip::SdpMediaChannel* description) const;
    virtual void AddSdpRtpMapEntry(zor::sip::SdpMediaChannel* description) const;
    // Appends an fmtp line when the format has parameters.
    virtual void AddSdpFormatParameters(zor::sip::SdpMediaChannel* description) const;
    // Takes the peer's parameters for this payload's own payload type.
    virtual int FillParameters(const zor::sip::SdpMediaChannel& description,
                               const zor::sip::SdpRtpMapEntry* rtpmap, bool forSending);
    // Whether the peer's format (one of the description's rtpmap entries)
    // is this payload.
    virtual bool Match(const zor::sip::SdpMediaChannel& description,
                       const zor::sip::SdpRtpMapEntry& rtpmap) const;
    virtual bool Match(const Payload& other) const;

    unsigned int GetPayloadType() const { return m_payloadType; }
    void SetPayloadType(unsigned int payloadType) { m_payloadType = payloadType; }
    unsigned int GetPredefinedPayloadType() const { return m_predefinedPayloadType; }
    int GetSendPriority() const { return m_sendPriority; }
    void SetSendPriority(int priority) { m_sendPriority = priority; }
    void ResetSendPriority() { m_sendPriority = m_receivePriority; }
    PriorityOrder GetPriorityOrder() const { return m_priorityOrder; }
    void ResetBitrate() { BitrateUser::Reset(); }

    const std::string& get_encoding_name() const;

    // In use: active and enabled.
    bool IsActive() const { return m_active && m_enabled; }
    void SetActive(bool active) { m_active = active; }
    bool IsEnabled() const { return m_enabled; }
    // Set by the stream when the payload matches a format of the peer.
    void SetEnabled(bool enabled) { m_enabled = enabled; }

    std::uint32_t GetRtcpFeedback() const { return m_rtcpFeedback; }
    void SetRtcpFeedback(zor::sip::SdpMediaChannel::SdpFeedbackType feedback, bool set);

    // The number a payload class gets by default; 255 for a class without
    // one. `h264` may be null.
    static unsigned int get_predefined_payload_type(zor::medialib::PayloadClass payloadClass,
                                                    unsigned int clockRate, unsigned int bitrate,
                                                    const zor::sip::SdpH264AVCParameters* h264);

protected:
    void SetPriorities(int receive, int send) {
        m_receivePriority = receive;
        m_sendPriority = send;
    }
    int GetOwnReceivePriority() const { return m_receivePriority; }
    // The peer's fmtp for this payload's number, or null.
    const zor::sip::SdpFormatParameters* OwnFormatParameters(
        const zor::sip::SdpMediaChannel& description) const;
    // Appends "a=fmtp:<pt> <text>".
    void AppendFormatParameters(zor::sip::SdpMediaChannel* description,
                                const std::string& text) const;
    // Name, clock rate and channel test of a peer's rtpmap entry.
    bool MatchRtpMap(const zor::sip::SdpRtpMapEntry& rtpmap, bool acceptStereo) const;

private:
    std::uint32_t m_payloadType;
    std::uint32_t m_predefinedPayloadType;
    std::int32_t m_receivePriority = NO_PRIORITY;
    std::int32_t m_sendPriority = NO_PRIORITY;
    PriorityOrder m_priorityOrder;
    bool m_active = true;
    bool m_enabled = true;
    std::uint32_t m_rtcpFeedback = 0;
};

using PayloadList = std::vector<std::shared_ptr<Payload>>;

// Sets active on every enabled payload.
void ActivateAllPayloads(const std::vector<std::shared_ptr<Payload>>& payloads);
// Clears active on every enabled payload whose bitrate is above `bandwidth`
// (bit/s).
void DeactivatePayloadsByBandwidth(const std::vector<std::shared_ptr<Payload>>& payloads,
                                   unsigned int bandwidth);

}  // namespace endpoint
