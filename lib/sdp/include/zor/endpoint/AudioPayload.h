/*
 * Describes each audio format to the stream and SDP code through virtual calls on a common base,
 * so callers need not know the concrete format. Fixed traits such as clock rate and minimum
 * bandwidth are answered inline, while payload class, receive priority and SDP work are defined
 * out of line. Formats with variants take their clock rate or Annex C flag at construction and
 * derive later answers from it. Bandwidth minimums are in bit/s, but receive priority is asked in
 * kbit/s, so 64000 in one is 64 in the other.
 */
#pragma once

// The audio payload formats.

#include "zor/endpoint/Payload.h"

namespace endpoint {

class AudioPayload : public Payload {
public:
    using Payload::Payload;

    MediaConstants::PayloadMediaType GetMediaType() const override { return MediaConstants::AUDIO; }
    // Mono unless overridden. TelephoneEvent answers 0, and OPUS keeps this 1 although its SDP
    // entry announces two channels.
    unsigned int GetChannels() const override { return 1; }
    // The least session bandwidth (bit/s) the format needs.
    virtual unsigned int GetMinimumSessionBandwidth() const = 0;
};

// G.711 and G.722: static payload types, 64 kbit/s.
class G722 : public AudioPayload {
public:
    // Takes no payload type because RFC 3551 assigns the number; the dynamic formats below are
    // given theirs or settle it in their constructor.
    G722();
    zor::medialib::PayloadClass GetPayloadClass() const override;
    bool IsStaticPayloadType() const override { return true; }
    // This is the RTP clock, not the sampling rate: G.722 samples at 16 kHz, so 20 ms holds 320
    // samples but advances the timestamp by 160.
    unsigned int GetClockRate() const override { return 8000; }  // RFC 3551 §4.5.2
    int GetReceivePriority(unsigned int kbps) const override;
    unsigned int GetMinimumSessionBandwidth() const override { return 64000; }
};

class G711_ULAW : public AudioPayload {
public:
    G711_ULAW();
    zor::medialib::PayloadClass GetPayloadClass() const override;
    bool IsStaticPayloadType() const override { return true; }
    unsigned int GetClockRate() const override { return 8000; }
    int GetReceivePriority(unsigned int kbps) const override;
    // 8000 samples a second of 8 bits each make 64000 bit/s, before any packet headers.
    unsigned int GetMinimumSessionBandwidth() const override { return 64000; }
};

// Shares its clock rate and bandwidth with G711_ULAW but stays a separate class, since the two
// compand differently and have different payload numbers.
class G711_ALAW : public AudioPayload {
public:
    G711_ALAW();
    zor::medialib::PayloadClass GetPayloadClass() const override;
    bool IsStaticPayloadType() const override { return true; }
    unsigned int GetClockRate() const override { return 8000; }
    int GetReceivePriority(unsigned int kbps) const override;
    unsigned int GetMinimumSessionBandwidth() const override { return 64000; }
};

// G.722.1 (RFC 5577), with Annex C at 32 kHz.
class G7221 : public AudioPayload {
public:
    G7221(unsigned int payloadType, bool annexC, unsigned int bitrate,
          unsigned int minimumBandwidth);

    zor::medialib::PayloadClass GetPayloadClass() const override;
    // With 20 ms frames this gives 640 samples a frame for Annex C and 320 without it.
    unsigned int GetClockRate() const override { return m_annexC ? 32000 : 16000; }
    unsigned int GetFrameDuration() const override { return 20; }
    int GetReceivePriority(unsigned int kbps) const override;
    void AddSdpFormatParameters(zor::sip::SdpMediaChannel* description) const override;
    // This overload compares with a description's rtpmap entry, the next with another payload
    // object. Overriding just one would hide the other from calls made through this type.
    bool Match(const zor::sip::SdpMediaChannel& description,
               const zor::sip::SdpRtpMapEntry& rtpmap) const override;
    bool Match(const Payload& other) const override;
    unsigned int GetMinimumSessionBandwidth() const override { return m_minimumBandwidth; }

    bool IsAnnexC() const { return m_annexC; }
    // The preference of a bitrate: Annex C 24000 20, 32000 11, 48000 10;
    // baseline 16000 22, 24000 21, 32000 12; otherwise none.
    static int PriorityOf(bool annexC, unsigned int bitrate);

private:
    // GetClockRate reads this flag on each call, so in this class the clock rate and IsAnnexC
    // cannot disagree.
    bool m_annexC;
    // In bit/s, taken from the constructor because it varies with the configured bitrate's
    // variant.
    std::uint32_t m_minimumBandwidth;
};

// Siren 7: G.722.1 under its own name, always at 16 kHz.
class Siren7 : public G7221 {
public:
    using G7221::G7221;
    zor::medialib::PayloadClass GetPayloadClass() const override;
    // The inherited constructor still accepts annexC; without this override a true flag would make
    // the clock rate 32000.
    unsigned int GetClockRate() const override { return 16000; }
};

// Opus (RFC 7587): announced as 48000/2, sent mono.
class OPUS : public AudioPayload {
public:
    OPUS(bool inbandFec, PriorityOrder order);

    zor::medialib::PayloadClass GetPayloadClass() const override;
    // Opus timestamps run at 48 kHz whatever bandwidth is coded, so a 20 ms frame advances them by
    // 960.
    unsigned int GetClockRate() const override { return 48000; }
    unsigned int GetFrameDuration() const override { return 20; }
    int GetReceivePriority(unsigned int kbps) const override;
    // Needs its own version because the entry must read 48000/2 while GetChannels answers 1.
    void AddSdpRtpMapEntry(zor::sip::SdpMediaChannel* description) const override;
    void AddSdpFormatParameters(zor::sip::SdpMediaChannel* description) const override;
    int FillParameters(const zor::sip::SdpMediaChannel& description,
                       const zor::sip::SdpRtpMapEntry* rtpmap, bool forSending) override;
    bool Match(const zor::sip::SdpMediaChannel& description,
               const zor::sip::SdpRtpMapEntry& rtpmap) const override;
    unsigned int GetMinimumSessionBandwidth() const override { return 32000; }

    unsigned int GetMaxAverageBitrate() const { return m_maxAverageBitrate; }
    // Stores the value with no range check; 0 returns it to the not-given state.
    void SetMaxAverageBitrate(unsigned int bitrate) { m_maxAverageBitrate = bitrate; }
    bool GetInbandFec() const { return m_inbandFec; }

private:
    std::uint32_t m_maxAverageBitrate = 0;  // bit/s; 0 = not given
    // Has no default value, so the constructor must set it.
    bool m_inbandFec;
};

// RFC 4733 events.
class TelephoneEvent : public AudioPayload {
public:
    TelephoneEvent(unsigned int payloadType, unsigned int clockRate);

    zor::medialib::PayloadClass GetPayloadClass() const override;
    bool IsAuxiliary() const override { return true; }
    // Event timestamps share the clock of the audio they accompany, so audio at 8 and 48 kHz needs
    // one object for each rate.
    unsigned int GetClockRate() const override { return m_clockRate; }
    // Replaces the inherited 1, so code that divides by the channel count must allow for zero.
    unsigned int GetChannels() const override { return 0; }
    int GetReceivePriority(unsigned int kbps) const override;
    unsigned int GetMinimumSessionBandwidth() const override { return 1000; }

private:
    std::uint32_t m_clockRate;
};

// Comfort noise (RFC 3389).
class CNAudio : public AudioPayload {
public:
    CNAudio(unsigned int payloadType, unsigned int clockRate, PriorityOrder order);

    zor::medialib::PayloadClass GetPayloadClass() const override;
    bool IsAuxiliary() const override { return true; }
    unsigned int GetClockRate() const override { return m_clockRate; }
    int GetReceivePriority(unsigned int kbps) const override;
    // At 1 bit/s, every budget except 0 meets this minimum.
    unsigned int GetMinimumSessionBandwidth() const override { return 1; }

    // 75, 76, 77, 78 at 8, 16, 32, 48 kHz; none otherwise.
    static int PriorityOf(unsigned int clockRate);

private:
    std::uint32_t m_clockRate;
};

// One class serves several sampling rates, one rate per object; at 20 ms a frame is 320 samples at
// 16 kHz and 480 at 24 kHz.
class SILK : public AudioPayload {
public:
    SILK(unsigned int payloadType, unsigned int clockRate, unsigned int bitrate,
         PriorityOrder order);

    zor::medialib::PayloadClass GetPayloadClass() const override;
    unsigned int GetClockRate() const override { return m_clockRate; }
    unsigned int GetFrameDuration() const override { return 20; }
    int GetReceivePriority(unsigned int kbps) const override;
    void AddSdpFormatParameters(zor::sip::SdpMediaChannel* description) const override;
    int FillParameters(const zor::sip::SdpMediaChannel& description,
                       const zor::sip::SdpRtpMapEntry* rtpmap, bool forSending) override;
    // Defined out of line, unlike the inline minimums of the other formats here.
    unsigned int GetMinimumSessionBandwidth() const override;

private:
    std::uint32_t m_clockRate;
};

}  // namespace endpoint
