#pragma once

// The video, application-sharing, camera-control and text payload formats.

#include "zor/endpoint/Payload.h"
#include "zor/sip/SdpH264Parameters.h"

namespace endpoint {

class VideoPayload : public Payload {
public:
    // `feedback`: bits of SdpMediaChannel::SdpFeedbackType.
    VideoPayload(unsigned int payloadType, unsigned int feedback);

    MediaConstants::PayloadMediaType GetMediaType() const override { return MediaConstants::VIDEO; }
    unsigned int GetClockRate() const override { return 90000; }
    unsigned int GetChannels() const override { return 0; }
};

// H.264 (RFC 6184) in packetization mode 0, or as its parameters say.
class H264 : public VideoPayload {
public:
    H264(unsigned int payloadType, const zor::sip::SdpH264AVCParameters& parameters,
         unsigned int feedback);

    zor::medialib::PayloadClass GetPayloadClass() const override;
    int GetReceivePriority(unsigned int kbps) const override;
    void AddSdpFormatParameters(zor::sip::SdpMediaChannel* description) const override;
    int FillParameters(const zor::sip::SdpMediaChannel& description,
                       const zor::sip::SdpRtpMapEntry* rtpmap, bool forSending) override;
    bool Match(const zor::sip::SdpMediaChannel& description,
               const zor::sip::SdpRtpMapEntry& rtpmap) const override;
    bool Match(const Payload& other) const override;

    const zor::sip::SdpH264AVCParameters& GetParameters() const { return m_parameters; }
    zor::sip::SdpH264AVCParameters& GetParameters() { return m_parameters; }

    // The highest level we receive at; what the parameters name is held at
    // or below the level of the peer's last offer unless that offer allowed
    // level asymmetry (RFC 6184 §8.2.2).
    void SetReceiveLevel(zor::sip::SdpH264Parameters::Level level);

protected:
    // Packetization mode assumed when the peer gives no fmtp.
    virtual int DefaultPacketizationMode() const { return 0; }
    // Profile 66 prefers the lower of the two numbers.
    void SetPrioritiesFor(int baseline, int other);

    zor::sip::SdpH264AVCParameters m_parameters;

private:
    void ApplyReceiveLevel();

    zor::sip::SdpH264Parameters::Level m_receiveLevel;
    // 0: no ceiling.
    int m_levelCeiling = 0;
};

// H.264 in packetization mode 1 (non-interleaved), its own payload class.
class H264AVCPM1 : public H264 {
public:
    H264AVCPM1(unsigned int payloadType, const zor::sip::SdpH264AVCParameters& parameters,
               unsigned int feedback);

    zor::medialib::PayloadClass GetPayloadClass() const override;
    bool Match(const Payload& other) const override;

protected:
    int DefaultPacketizationMode() const override { return 1; }
};

// The layered UC H.264 format (X-H264UC).
class X_H264UC : public VideoPayload {
public:
    X_H264UC(unsigned int payloadType, unsigned int feedback);

    zor::medialib::PayloadClass GetPayloadClass() const override;
    int GetReceivePriority(unsigned int kbps) const override;
    void AddSdpFormatParameters(zor::sip::SdpMediaChannel* description) const override;
    int FillParameters(const zor::sip::SdpMediaChannel& description,
                       const zor::sip::SdpRtpMapEntry* rtpmap, bool forSending) override;
    bool Match(const Payload& other) const override;

    const zor::sip::SdpH264UCParameters& GetParameters() const { return m_parameters; }

private:
    zor::sip::SdpH264UCParameters m_parameters;
};

// Application-sharing data (x-data).
class X_RDP : public VideoPayload {
public:
    X_RDP(unsigned int payloadType, unsigned int feedback);

    MediaConstants::PayloadMediaType GetMediaType() const override {
        return MediaConstants::APPLICATION_SHARING;
    }
    zor::medialib::PayloadClass GetPayloadClass() const override;
    int GetReceivePriority(unsigned int kbps) const override;
};

// Forward error correction for the UC format (x-ulpfecuc).
class XULPFECUCPayload : public VideoPayload {
public:
    explicit XULPFECUCPayload(unsigned int payloadType);

    zor::medialib::PayloadClass GetPayloadClass() const override;
    int GetReceivePriority(unsigned int kbps) const override;
};

// Far-end camera control (H.224 over RTP).
class H224 : public Payload {
public:
    explicit H224(unsigned int payloadType);

    MediaConstants::PayloadMediaType GetMediaType() const override {
        return MediaConstants::APPLICATION;
    }
    zor::medialib::PayloadClass GetPayloadClass() const override;
    unsigned int GetClockRate() const override { return 4800; }
    unsigned int GetChannels() const override { return 0; }
    int GetReceivePriority(unsigned int kbps) const override;
};

// Real-time text (RFC 4103).
class T140Payload : public Payload {
public:
    explicit T140Payload(unsigned int payloadType);

    MediaConstants::PayloadMediaType GetMediaType() const override { return MediaConstants::TEXT; }
    zor::medialib::PayloadClass GetPayloadClass() const override;
    unsigned int GetClockRate() const override { return 1000; }
    unsigned int GetChannels() const override { return 1; }
    int GetReceivePriority(unsigned int kbps) const override;
};

}  // namespace endpoint
