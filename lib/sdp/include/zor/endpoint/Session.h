#pragma once

// The local media session of one call: its streams in the order they were
// added, the call's transmit budget (the session's own bitrate, split among
// the streams), the receive bitrate, the hold state, the flags the call keeps
// with it and the session-wide RTP header extensions. Bitrates in bit/s,
// except the receive bitrate in kbit/s.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "zor/endpoint/BitrateUser.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/rtp_ext_type.h"

namespace zor::log {
class Category;
}

namespace endpoint {

class Stream;

class Session : public BitrateUser {
public:
    using StreamList = std::vector<std::shared_ptr<Stream>>;
    using RtpHeaderExtensions = std::map<zor::medialib::rtp_ext_type, std::uint8_t>;

    // Least bandwidth a data (presentation) stream is given: 220 kbit/s.
    static constexpr unsigned int MIN_DATA_BANDWIDTH = 220000;

    Session();
    // Shares the streams; copies the flags, the maps and the bitrate (type
    // and value); the preferred bitrate starts at 0.
    Session(const Session& other);
    Session& operator=(const Session&) = delete;
    ~Session() override;

    // A copy as above, owned by the caller.
    Session* ShallowCopy() const;

    // --- Bitrate user ---
    // Resets the session's bitrate, then every stream.
    void Reset() override;
    // A CONFIGURED session takes its own value as the offer; the sending
    // streams then share it by the allocator's rules.
    unsigned int RequestBitrate(unsigned int offered) override;
    void SetBitrate(BitrateType type, unsigned int bitrate) override {
        BitrateUser::SetBitrate(type, bitrate);
    }
    void SetPreferredBitrate(unsigned int bitrate) override {
        BitrateUser::SetPreferredBitrate(bitrate);
    }
    unsigned int GetPreferredBitrate() const override { return BitrateUser::GetPreferredBitrate(); }

    // --- Streams ---
    // A null stream is ignored.
    void AddStream(const std::shared_ptr<Stream>& stream);
    // Removes every entry that refers to it.
    void DeleteStream(const std::shared_ptr<Stream>& stream);
    const StreamList& GetStreams() const { return m_streams; }

    std::shared_ptr<Stream> GetStreamByChannelNumber(unsigned int channelNumber) const;
    // The n-th (from 0) stream of that kind; null for a negative n.
    std::shared_ptr<Stream> get_stream_by_media_stream_type(zor::medialib::MediaStreamType kind,
                                                            int n) const;
    std::shared_ptr<Stream> GetAudioStream() const;
    std::shared_ptr<Stream> GetVideoStream() const;
    // A secondary-video stream of video type, or a control or application
    // sharing stream.
    std::shared_ptr<Stream> GetPresentationStream() const;
    std::shared_ptr<Stream> GetBFCPStream() const;

    // True when the first decisive stream (not inactive) carries keyed
    // media; see the .cpp.
    bool IsEncrypted() const;

    // --- Bandwidth ---
    // More than 219999 bit/s.
    static bool CheckDataBandwidth(unsigned int bitrate);
    // Splits the transmit budget among the sending streams; false when they
    // ask for more than it.
    bool ApplyTransmitBandwidth(unsigned int bandwidth);
    // The data stream's share of `bandwidth` by the rule of
    // ApplyTransmitBandwidth.
    unsigned int get_data_bandwidth(unsigned int bandwidth, bool audio, bool video) const;
    unsigned int GetPreferredPresentationBitrate() const;
    // kbit/s; passed on to every stream.
    void SetReceiveBitrate(int kbps);
    // -1 when not set.
    int GetReceiveBitrate() const { return m_receiveBitrate; }
    void ResetBitrate();

    // --- RTP header extensions ---
    RtpHeaderExtensions get_rtp_header_extensions() const { return m_rtpHeaderExtensions; }
    // A non-zero identifier inserts or replaces; 0 removes.
    void set_rtp_extension(zor::medialib::rtp_ext_type kind, std::uint8_t identifier);
    // 0 when the kind has no entry.
    std::uint8_t get_rtp_extension(zor::medialib::rtp_ext_type kind) const;

    // --- Offer, hold, hangup ---
    void on_create_offer();
    void on_hangup();
    void ApplyLocalHold(bool flag);
    void ApplyLocalResume();
    bool IsInLocalHold() const;
    bool IsInRemoteHold() const;
    bool IsSendingPresentation() const;

    // --- Channel numbers ---
    bool IsChannelNumberMatched(int channelNumber) const;
    // Places every stream not yet placed after the others, then drops unused
    // disabled streams.
    void AssignChannelNumbers();
    unsigned int obtain_free_channel_number() const;
    void cleanupUnusedDisabledStreams();

    // --- Flags kept for the call ---
    bool IsVideoCodecMismatch() const { return m_videoCodecMismatch; }
    void SetVideoCodecMismatch(bool b) { m_videoCodecMismatch = b; }
    bool IsAudioCodecMismatch() const { return m_audioCodecMismatch; }
    void SetAudioCodecMismatch(bool b) { m_audioCodecMismatch = b; }
    bool IsRemoteDescription() const { return m_remoteDescription; }
    void SetRemoteDescription(bool b) { m_remoteDescription = b; }
    bool IsPresentationOverMainVideo() const { return m_presentationOverMainVideo; }
    void SetPresentationOverMainVideo(bool b) { m_presentationOverMainVideo = b; }
    bool IsLocalHoldFlag() const { return m_localHold; }
    bool IsProvisionalIce() const { return m_provisionalIce; }
    void SetProvisionalIce(bool b) { m_provisionalIce = b; }
    bool IsDataShareTwoThirds() const { return m_dataShareTwoThirds; }
    void SetDataShareTwoThirds(bool b) { m_dataShareTwoThirds = b; }
    bool IsRemotePeerKind() const { return m_remotePeerKind; }
    void SetRemotePeerKind(bool b) { m_remotePeerKind = b; }

private:
    StreamList m_streams;
    zor::log::Category* m_category;
    int m_receiveBitrate = -1;
    bool m_remoteDescription = false;
    bool m_presentationOverMainVideo = false;
    bool m_videoCodecMismatch = false;
    bool m_audioCodecMismatch = false;
    bool m_localHold = false;
    bool m_provisionalIce = false;
    bool m_dataShareTwoThirds = false;
    bool m_remotePeerKind = false;
    RtpHeaderExtensions m_rtpHeaderExtensions;
};

}  // namespace endpoint
