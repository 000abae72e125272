#pragma once

// The audio stream of a call: its payloads from the audio codec settings,
// its packet time and the byte order of the peer's G.722.1 frames.

#include <cstdint>
#include <memory>

#include "zor/endpoint/Stream.h"
#include "zor/medialib/G7221Endian.h"
#include "zor/medialib/PayloadClass.h"

namespace endpoint {

class AudioStream : public Stream {
public:
    static constexpr std::uint32_t DEFAULT_PACKET_TIME = 20;  // ms

    AudioStream(const std::shared_ptr<CodecSettings>& codecSettings,
                std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed);
    ~AudioStream() override;

    // The remote packet time goes back to 0.
    void Reset() override;
    int GetMediaType() const override;
    void make_payload_list() override;
    // Lync servers also get the x-message DSH feedback.
    void sip_compatibility_mode(KDSIPCompatibilityMode mode) override;
    // The active sendable payload with the lowest send priority, comfort
    // noise and telephone events aside.
    std::shared_ptr<Payload> GetHighestPrioritySendableCodecPayload() const override;
    // a=ptime comes first.
    void on_create_channel(zor::sip::SdpMediaChannel* description, Session& session,
                           bool isOffer) override;
    int on_process_channel(const zor::sip::SdpSession& remote,
                           const zor::sip::SdpMediaChannel& description, Session& session,
                           bool remoteIsOffer) override;

    // First active sendable payload of the class (and of the clock rate,
    // unless it is 0); null when there is none.
    virtual std::shared_ptr<Payload> find_active_sendable_payload(
        zor::medialib::PayloadClass payloadClass, unsigned int clockRate) const;
    // Appends a=ptime with the packet time, unless it is 0.
    virtual void on_create_ptime_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                      bool isOffer);
    // Takes the peer's a=ptime (20 without one).
    virtual int on_process_ptime_attr(const zor::sip::SdpSession& remote,
                                      const zor::sip::SdpMediaChannel& description,
                                      Session& session, bool remoteIsOffer);

    void RedundantAudioConfiguration() {}

    std::uint32_t GetPacketTime() const { return m_packetTime; }
    void SetPacketTime(std::uint32_t ms) { m_packetTime = ms; }
    std::uint32_t GetRemotePacketTime() const { return m_remotePacketTime; }

    zor::medialib::G7221Endian GetG7221EndianMode() const { return m_g7221Endian; }
    void SetG7221EndianMode(zor::medialib::G7221Endian mode) { m_g7221Endian = mode; }

private:
    std::uint32_t m_packetTime = DEFAULT_PACKET_TIME;
    std::uint32_t m_remotePacketTime = 0;
    zor::medialib::G7221Endian m_g7221Endian = zor::medialib::G7221_ENDIAN_UNKNOWN;
};

}  // namespace endpoint
