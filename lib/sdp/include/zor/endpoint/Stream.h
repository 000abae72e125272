#pragma once

// One media stream of a call's session: its payload lists, media modes,
// transport channels, keys and identification, and the hooks with which it
// writes its own SDP media description and reads the peer's back.
//
// Writing (on_create_channel) calls the on_create_* hooks in the order
//   content, RTP header extensions, connection, rtcp-mux, RTCP feedback,
//   bandwidth, setup, direction, SSRC range, encryption, label, ICE, RTCP,
//   codec list;
// reading (on_process_channel) calls the on_process_* hooks in the order
//   RTP header extensions, connection, rtcp-mux, RTCP, content, bandwidth,
//   setup, direction, SSRC range, encryption, RTCP feedback, label, ICE,
//   codec list,
// and stops at the first hook that returns a ResultCode other than 0.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/endpoint/BitrateUser.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/endpoint/Payload.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/rtp_ext_type.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"

namespace zor::log {
class Category;
}
namespace zor::sip {
class SdpSession;
struct SRTPProfile;
struct TLSProfile;
}  // namespace zor::sip
namespace zor::dtls {
struct DtlsStream;
}
namespace zor::fwt {
class IceCandidateQueryHandler;
}

namespace endpoint {

class Session;
class StreamTransportChannels;
class IceStream;

// A sendable payload that matched a dynamic format of the peer: the peer's
// rtpmap entry (its number) and our payload.
struct OfferPtypeInfo {
    std::shared_ptr<zor::sip::SdpRtpMapEntry> rtpmap;
    std::shared_ptr<Payload> payload;

    unsigned int GetPayloadType() const { return rtpmap->GetPayloadType(); }
};
using OfferPtypeList = std::vector<OfferPtypeInfo>;

class Stream : public BitrateUser {
public:
    // Results of the on_process_* hooks; the session translator reports the
    // texts of ResultText.
    enum ResultCode : int {
        RESULT_OK = 0,
        RESULT_MALFORMED_SDP = 1,
        RESULT_STREAM_FAILURE = 2,
        RESULT_KEY_EXCHANGE_FAILURE = 3,
        RESULT_UNABLE_TO_MATCH_CHANNELS = 4,  // also: no common payload
        RESULT_UNABLE_TO_MATCH_MEDIA_TYPES = 5,
        RESULT_CHANNEL_REMOVED = 6,
    };

    // Channel numbers of streams without a media description position.
    static constexpr int CHANNEL_NOT_PLACED = -2;
    static constexpr int CHANNEL_NONE = -1;

    // An SSRC range of (1, 4294967295) means "none".
    using SsrcRange = std::pair<std::uint32_t, std::uint32_t>;
    static constexpr SsrcRange NO_SSRC_RANGE{1u, 4294967295u};

    using RtpHeaderExtensions = std::map<zor::medialib::rtp_ext_type, std::uint8_t>;
    using RtcpChannelReleasedHandler = std::function<void(Stream&)>;

    // The empty codec-settings reference of streams that take no codecs.
    static const std::shared_ptr<CodecSettings> NULL_CODEC_SETTINGS;

    // The SSRC ranges handed out in the process (StreamKeys.cpp).
    class SSRCRangeRegistry;
    static SSRCRangeRegistry m_SSRCRangeRegistry;

    Stream(zor::medialib::MediaStreamType kind, int index,
           const std::shared_ptr<CodecSettings>& codecSettings,
           std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed,
           const std::string& transport);
    ~Stream() override;

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // "Malformed SDP", "Stream failure", ... for codes 1 to 6; "" otherwise.
    static const char* ResultText(int code);
    // The kind's text ("audio", "secondary video", ...); "" outside 1 to 8.
    static const char* KindText(zor::medialib::MediaStreamType kind);
    // Payload media type to SDP media type; 0 for a type without one.
    static zor::sip::SdpMediaChannel::MediaType to_sdp_media_type(int payloadMediaType);

    // --- Bitrate user ---
    // Resets the bitrate, every payload, the remote addresses and the
    // header-extension map.
    void Reset() override;
    // What the active sendable payloads want, offered as alternatives; a
    // CONFIGURED stream offers its own bitrate.
    unsigned int RequestBitrate(unsigned int offered) override;
    // UNDEFINED also makes the stream inactive.
    void SetBitrate(BitrateType type, unsigned int bitrate) override;

    void ResetBitrate();
    void ResetPayloadPriority();

    // --- Payload lists ---
    // The stream owns the payload from here on; a failed append destroys it.
    void AddSendablePayload(Payload* payload);
    void AddReceivablePayload(Payload* payload);
    // Lowest number in 96..127 that neither list uses; 0 when all are used.
    unsigned int GetFreeDynamicPayloadType() const;
    static unsigned int GetFreeDynamicPayloadType(const PayloadList& a, const PayloadList& b);
    static bool CheckDynamicPayloadTypeIsFree(unsigned int number, const PayloadList& a,
                                              const PayloadList& b);
    // True when no codec list was given or it holds one with this identifier.
    bool IsOfferedCodec(const Codec& codec) const;
    // Offered by the endpoint's codec settings and by this stream's list.
    bool OffersCodec(const Codec& codec) const { return codec.offered && IsOfferedCodec(codec); }
    static std::vector<Codec>::const_iterator find_codec(const std::vector<Codec>& codecs,
                                                         std::int32_t identifier);

    // --- Payload negotiation (StreamPayloads.cpp) ---
    // Activates the sendable payloads the peer's description lists, takes the
    // peer's numbers for the dynamic ones (recorded in `offers`) and their
    // parameters; true when a payload other than an auxiliary one matched.
    virtual bool activate_sendable_payloads(const zor::sip::SdpMediaChannel& description,
                                            bool remoteIsOffer, OfferPtypeList& offers);
    // Among the active H.264 payloads, hands the best priority values to the
    // ones the peer protects with NACK; the set of values stays the same.
    static void update_payloads_send_priority_based_on_reliability(
        const zor::sip::SdpMediaChannel& description, const PayloadList& payloads);
    // After a remote offer: the receivable payloads take the peer's numbers,
    // the other dynamic ones fresh numbers from 96 that do not collide.
    static void renumber_ptypes(const OfferPtypeList& offers, const PayloadList& payloads);
    // Orders a list to write: NACK-capable payloads first, then by priority
    // (the receive priority at `kbps` when `useReceivePriority`).
    static void sort_payloads_based_on_reliability(PayloadList& payloads, unsigned int kbps,
                                                   bool useReceivePriority);
    // PRIORITY_ORDER_NO_CN_SILK when the configured SIP User-Agent names
    // "tollan" (any case); 0 without a networking core.
    virtual std::uint32_t GetPayloadPriorityOrder() const;

    // --- Kind-specific ---
    // The payload media type (MediaConstants::PayloadMediaType values, plus
    // 4 other, 5 control).
    virtual int GetMediaType() const = 0;
    virtual void make_payload_list() = 0;
    virtual void sip_compatibility_mode(KDSIPCompatibilityMode mode) { m_compatibilityMode = mode; }
    virtual bool IsDisabled() const { return false; }
    virtual bool IsActuallySending() const;
    virtual bool IsActuallyReceiving() const;
    virtual void SetTransport(const std::string& transport) { m_transport = transport; }
    virtual bool IsRtcpOnRtpChannel() const { return false; }
    // Hands the handler a UDP host candidate per allowed host address and
    // component (RTCP only without rtcp-mux) on the channels' local ports.
    virtual void QueryIceHostCandidates(zor::fwt::IceCandidateQueryHandler& handler);
    // The active sendable payload with the lowest priority (no priority
    // ranks last), the first among equals; null when none is active.
    virtual std::shared_ptr<Payload> GetHighestPrioritySendableCodecPayload() const;
    virtual bool GetLocalHoldDirectionPolicy() const;
    virtual bool GetOfferCodecsPolicy() const;
    virtual void onApplyLocalHold(bool sessionInRemoteHold, bool flag);
    virtual void onApplyLocalResume();
    virtual void OnNewSessionReceiveBitrate(int /*kbps*/) {}
    virtual void on_create_offer();
    virtual bool match_channel(const zor::sip::SdpMediaChannel& description, const Session& session,
                               bool isOffer) const;
    virtual void on_create_channel(zor::sip::SdpMediaChannel* description, Session& session,
                                   bool isOffer);
    virtual int on_process_channel(const zor::sip::SdpSession& remote,
                                   const zor::sip::SdpMediaChannel& description, Session& session,
                                   bool remoteIsOffer);

    // --- Attribute hooks. Creation appends to the description's attributes;
    // processing returns a ResultCode. The bases of the transport, key and
    // payload groups write nothing and accept anything. ---
#define ENDPOINT_STREAM_HOOK(name)                                                                \
    virtual void on_create_##name(zor::sip::SdpMediaChannel* description, Session& session,       \
                                  bool isOffer);                                                  \
    virtual int on_process_##name(const zor::sip::SdpSession& remote,                             \
                                  const zor::sip::SdpMediaChannel& description, Session& session, \
                                  bool remoteIsOffer);
    ENDPOINT_STREAM_HOOK(connection_info_attr)
    ENDPOINT_STREAM_HOOK(rtcp_attr)
    ENDPOINT_STREAM_HOOK(rtcp_multiplexing_attr)
    ENDPOINT_STREAM_HOOK(rtcp_feedback_attr)
    ENDPOINT_STREAM_HOOK(bandwidth_attr)
    ENDPOINT_STREAM_HOOK(ice_candidates_attr)
    ENDPOINT_STREAM_HOOK(setup_connection_attr)
    ENDPOINT_STREAM_HOOK(direction_attr)
    ENDPOINT_STREAM_HOOK(content_attr)
    ENDPOINT_STREAM_HOOK(ssrc_range_attr)
    ENDPOINT_STREAM_HOOK(encryption_attr)
    ENDPOINT_STREAM_HOOK(lable_attr)
    ENDPOINT_STREAM_HOOK(codec_list)
    ENDPOINT_STREAM_HOOK(rtp_extensions_list)
#undef ENDPOINT_STREAM_HOOK

    // --- Media modes ---
    // Our possible modes for the peer's mode (see the .cpp for the rules).
    KDMediaMode LocalModesFromRemoteMode(KDMediaMode remote, bool held) const;
    bool IsRemoteMediaModeAcceptable(KDMediaMode remote, bool held) const;
    void UpdateActualMediaMode(KDMediaMode remote, bool held);
    void ResetActualMediaMode(bool held);
    static zor::sip::SdpDirection::Direction epdir2sdpdir(KDMediaMode mode);
    static KDMediaMode sdpdir2epdir(const zor::sip::SdpDirection* direction);
    bool IsIceInLegacyMode() const {
        return m_compatibilityMode == KDCM_LyncServer;
    }
    // The ICE state holds our credentials and candidates and ICE is not
    // switched off for the stream.
    bool IsIceInUse() const;

    // --- Accessors ---
    zor::medialib::MediaStreamType GetKind() const {
        return m_kind;
    }
    int GetIndex() const {
        return m_index;
    }
    KDSIPCompatibilityMode GetCompatibilityMode() const {
        return m_compatibilityMode;
    }
    zor::sip::SdpMediaChannel::MediaType sdp_media_type() const {
        return to_sdp_media_type(GetMediaType());
    }
    zor::log::Category& GetCategory() const {
        return m_category;
    }

    int GetChannelNumber() const {
        return m_channelNumber;
    }
    void SetChannelNumber(int number) {
        m_channelNumber = number;
    }
    const std::string& GetMediaName() const {
        return m_mediaName;
    }
    void SetMediaName(const std::string& name) {
        m_mediaName = name;
    }
    const std::string& GetTransport() const {
        return m_transport;
    }

    KDMediaMode GetAllowedModes() const {
        return m_allowedModes;
    }
    void SetAllowedModes(KDMediaMode modes) {
        m_allowedModes = modes;
    }
    KDMediaMode GetActualMode() const {
        return m_actualMode;
    }
    KDMediaMode GetResumeMode() const {
        return m_resumeMode;
    }
    bool IsLocallyHeld() const {
        return m_locallyHeld;
    }

    const zor::net::inet_address& GetRemoteRtpAddress() const {
        return m_remoteRtpAddress;
    }
    void SetRemoteRtpAddress(const zor::net::inet_address& a) {
        m_remoteRtpAddress = a;
    }
    const zor::net::inet_address& GetRemoteRtcpAddress() const {
        return m_remoteRtcpAddress;
    }
    void SetRemoteRtcpAddress(const zor::net::inet_address& a) {
        m_remoteRtcpAddress = a;
    }

    PayloadList& GetSendablePayloads() {
        return m_sendablePayloads;
    }
    const PayloadList& GetSendablePayloads() const {
        return m_sendablePayloads;
    }
    PayloadList& GetReceivablePayloads() {
        return m_receivablePayloads;
    }
    const PayloadList& GetReceivablePayloads() const {
        return m_receivablePayloads;
    }
    std::uint32_t GetSendOrderPolicy() const {
        return m_sendOrderPolicy;
    }
    void SetSendOrderPolicy(std::uint32_t policy) {
        m_sendOrderPolicy = policy;
    }
    std::uint32_t GetReceiveOrderPolicy() const {
        return m_receiveOrderPolicy;
    }
    void SetReceiveOrderPolicy(std::uint32_t policy) {
        m_receiveOrderPolicy = policy;
    }

    const std::shared_ptr<StreamTransportChannels>& GetTransportChannels() const {
        return m_channels;
    }
    void SetTransportChannels(std::shared_ptr<StreamTransportChannels> channels) {
        m_channels = std::move(channels);
    }
    const std::shared_ptr<CodecSettings>& GetCodecSettings() const {
        return m_codecSettings;
    }
    // Created empty with the stream and shared with the ICE manager; a
    // stream without one writes and reads no ICE lines.
    const std::shared_ptr<IceStream>& GetIceStream() const {
        return m_iceStream;
    }
    void SetIceStream(std::shared_ptr<IceStream> ice) {
        m_iceStream = std::move(ice);
    }
    const std::shared_ptr<zor::dtls::DtlsStream>& GetDtlsStream() const {
        return m_dtlsStream;
    }

    bool HasIcePairs() const {
        return m_icePairsSet;
    }
    const zor::fwt::IceCandidatePair& GetIceRtpPair() const {
        return m_iceRtpPair;
    }
    const zor::fwt::IceCandidatePair& GetIceRtcpPair() const {
        return m_iceRtcpPair;
    }
    void SetIcePairs(const zor::fwt::IceCandidatePair& rtp,
                     const zor::fwt::IceCandidatePair& rtcp) {
        m_iceRtpPair = rtp;
        m_iceRtcpPair = rtcp;
        m_icePairsSet = true;
    }
    // The nominated pair of one component; sets the ICE-pairs flag.
    void SetIceRtpPair(const zor::fwt::IceCandidatePair& pair);
    void SetIceRtcpPair(const zor::fwt::IceCandidatePair& pair);
    // Forgets the pairs and the remote RTP address.
    void reset_remote_addresses();
    // Drops the reference to the transport channels and the pairs flag.
    void release_io_channels();
    // Local ports of the RTP channel; the RTCP ones come from the RTP
    // channel while rtcp-mux is in use. 0 without the channel.
    std::uint16_t localRTPv4Port() const;
    std::uint16_t localRTPv6Port() const;
    std::uint16_t localRTCPv4Port() const;
    std::uint16_t localRTCPv6Port() const;

    // 0 encryption not allowed, 1 required, 2 optional.
    std::uint32_t GetEncryptionPolicy() const {
        return m_encryptionPolicy;
    }
    void SetEncryptionPolicy(std::uint32_t policy) {
        m_encryptionPolicy = policy;
    }
    std::vector<std::shared_ptr<zor::sip::SRTPProfile>>& GetOfferedSrtpProfiles() {
        return m_offeredSrtpProfiles;
    }
    const std::shared_ptr<zor::sip::SRTPProfile>& GetSelectedSrtpProfile() const {
        return m_selectedSrtpProfile;
    }
    void SetSelectedSrtpProfile(std::shared_ptr<zor::sip::SRTPProfile> p) {
        m_selectedSrtpProfile = std::move(p);
    }
    const std::shared_ptr<zor::sip::SRTPProfile>& GetRemoteSrtpProfile() const {
        return m_remoteSrtpProfile;
    }
    void SetRemoteSrtpProfile(std::shared_ptr<zor::sip::SRTPProfile> p) {
        m_remoteSrtpProfile = std::move(p);
    }
    const std::shared_ptr<zor::sip::SRTPProfile>& GetLocalSrtpProfileRef() const {
        return m_localSrtpProfileRef;
    }
    void SetLocalSrtpProfileRef(std::shared_ptr<zor::sip::SRTPProfile> p) {
        m_localSrtpProfileRef = std::move(p);
    }
    const std::shared_ptr<zor::sip::SRTPProfile>& GetRemoteSrtpProfileRef() const {
        return m_remoteSrtpProfileRef;
    }
    void SetRemoteSrtpProfileRef(std::shared_ptr<zor::sip::SRTPProfile> p) {
        m_remoteSrtpProfileRef = std::move(p);
    }
    // Our DTLS certificate and fingerprint (set by the call for DTLS streams).
    const std::shared_ptr<const zor::sip::TLSProfile>& GetLocalFingerprint() const {
        return m_localFingerprint;
    }
    void SetLocalFingerprint(std::shared_ptr<const zor::sip::TLSProfile> f) {
        m_localFingerprint = std::move(f);
    }
    const std::shared_ptr<zor::sip::TLSProfile>& GetRemoteFingerprint() const {
        return m_remoteFingerprint;
    }
    void SetRemoteFingerprint(std::shared_ptr<zor::sip::TLSProfile> f) {
        m_remoteFingerprint = std::move(f);
    }
    // Keyed media: an SRTP profile was selected or DTLS keys it; the
    // transport text alone never counts.
    bool IsEncrypted() const;

    std::uint32_t GetRtcpFeedback() const {
        return m_rtcpFeedback;
    }
    void SetRtcpFeedback(std::uint32_t flags) {
        m_rtcpFeedback = flags;
    }
    std::vector<Codec>& GetOfferedCodecs() {
        return m_offeredCodecs;
    }
    const std::string& GetLabel() const {
        return m_label;
    }
    void SetLabel(const std::string& label) {
        m_label = label;
    }
    const std::string& GetRemoteLabel() const {
        return m_remoteLabel;
    }
    void SetRemoteLabel(const std::string& label) {
        m_remoteLabel = label;
    }
    int GetSetupRole() const {
        return m_setupRole;
    }
    void SetSetupRole(int role) {
        m_setupRole = role;
    }
    int GetConnectionKind() const {
        return m_connectionKind;
    }
    void SetConnectionKind(int kind) {
        m_connectionKind = kind;
    }
    bool IsRtcpMuxInUse() const {
        return m_rtcpMuxInUse;
    }
    void SetRtcpMuxInUse(bool b) {
        m_rtcpMuxInUse = b;
    }
    bool IsRtcpMuxWanted() const {
        return m_rtcpMuxWanted;
    }
    void SetRtcpMuxWanted(bool b) {
        m_rtcpMuxWanted = b;
    }
    std::uint32_t GetSsrcChangingPolicy() const {
        return m_ssrcChangingPolicy;
    }
    void SetSsrcChangingPolicy(std::uint32_t p) {
        m_ssrcChangingPolicy = p;
    }
    const SsrcRange& GetLocalSsrcRange() const {
        return m_localSsrcRange;
    }
    void SetLocalSsrcRange(const SsrcRange& r) {
        m_localSsrcRange = r;
    }
    const SsrcRange& GetRemoteSsrcRange() const {
        return m_remoteSsrcRange;
    }
    void SetRemoteSsrcRange(const SsrcRange& r) {
        m_remoteSsrcRange = r;
    }
    // Appends the a=rtcp-fb lines of the stream's feedback flags.
    virtual void create_rtcp_feedback(zor::sip::SdpMediaChannel* description, bool flag);
    // Gives the local range back to the registry; none afterwards.
    void ReleaseLocalSsrcRange();
    // Registers a fresh local range when the stream had one.
    void RenewLocalSsrcRange();
    bool GetIpv6CandidatesAsLegacy() const {
        return m_ipv6CandidatesAsLegacy;
    }
    void SetIpv6CandidatesAsLegacy(bool b) {
        m_ipv6CandidatesAsLegacy = b;
    }
    const RtpHeaderExtensions& GetRtpHeaderExtensions() const {
        return m_rtpHeaderExtensions;
    }
    RtpHeaderExtensions& GetRtpHeaderExtensions() {
        return m_rtpHeaderExtensions;
    }
    RtpHeaderExtensions& get_rtp_header_extensions() {
        return m_rtpHeaderExtensions;
    }

    // The rtcp channel released signal.
    void ConnectRtcpChannelReleased(RtcpChannelReleasedHandler handler);
    void RaiseRtcpChannelReleased();

protected:
    // The actual mode from a set of candidate modes and the allowed modes;
    // ALLOCATED 0 forces inactive.
    void ApplyCandidateModes(KDMediaMode candidates);
    // Whether the bitrate is ALLOCATED with value 0.
    bool IsBitrateAllocatedZero() const;
    // Whether `payloads` holds a codec (neither auxiliary nor repair data).
    static bool HoldsCodec(const PayloadList& payloads);
    // `modes` without the send directions when the stream has payloads to
    // receive and no codec to send.
    KDMediaMode WithoutUnsendableDirections(KDMediaMode modes) const;
    void ClearLocallyHeld() {
        m_locallyHeld = false;
    }

private:
    std::vector<RtcpChannelReleasedHandler> m_rtcpChannelReleased;
    zor::log::Category& m_category;
    zor::medialib::MediaStreamType m_kind;
    int m_index;
    KDSIPCompatibilityMode m_compatibilityMode = KDCM_Standard;
    zor::net::inet_address m_remoteRtpAddress;
    zor::net::inet_address m_remoteRtcpAddress;
    bool m_icePairsSet = false;
    zor::fwt::IceCandidatePair m_iceRtpPair;
    zor::fwt::IceCandidatePair m_iceRtcpPair;
    PayloadList m_sendablePayloads;
    PayloadList m_receivablePayloads;
    std::uint32_t m_sendOrderPolicy = 0;
    std::uint32_t m_receiveOrderPolicy = 1;
    std::shared_ptr<StreamTransportChannels> m_channels;
    std::shared_ptr<CodecSettings> m_codecSettings;
    std::shared_ptr<IceStream> m_iceStream;
    std::shared_ptr<zor::dtls::DtlsStream> m_dtlsStream;
    int m_channelNumber = CHANNEL_NOT_PLACED;
    std::string m_mediaName;
    std::string m_transport;
    KDMediaMode m_allowedModes;
    KDMediaMode m_actualMode = KDMM_NONE;
    KDMediaMode m_resumeMode = KDMM_NONE;
    bool m_locallyHeld = false;
    std::uint32_t m_encryptionPolicy = 0;
    std::vector<std::shared_ptr<zor::sip::SRTPProfile>> m_offeredSrtpProfiles;
    std::shared_ptr<zor::sip::SRTPProfile> m_selectedSrtpProfile;
    std::shared_ptr<zor::sip::SRTPProfile> m_remoteSrtpProfile;
    std::shared_ptr<zor::sip::SRTPProfile> m_localSrtpProfileRef;
    std::shared_ptr<zor::sip::SRTPProfile> m_remoteSrtpProfileRef;
    std::shared_ptr<const zor::sip::TLSProfile> m_localFingerprint;
    std::shared_ptr<zor::sip::TLSProfile> m_remoteFingerprint;
    std::uint32_t m_rtcpFeedback = 0;
    std::vector<Codec> m_offeredCodecs;
    std::string m_label;
    std::string m_remoteLabel;
    int m_setupRole = -1;
    int m_connectionKind = -1;
    bool m_rtcpMuxInUse = false;
    bool m_rtcpMuxWanted = false;
    std::uint32_t m_ssrcChangingPolicy = 2;
    SsrcRange m_localSsrcRange = NO_SSRC_RANGE;
    SsrcRange m_remoteSsrcRange = NO_SSRC_RANGE;
    bool m_ipv6CandidatesAsLegacy = false;
    RtpHeaderExtensions m_rtpHeaderExtensions;
};

}  // namespace endpoint
