#include "zor/endpoint/Stream.h"

#include <algorithm>

#include "zor/base/StringUtils.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/CodecAvailability.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/log/Category.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpValues.h"
#include "zor/sip/TLSProfile.h"

const char* ToString(KDMediaMode mode) {
    switch (mode) {
        case KDMM_NONE:
            return "none";
        case KDMM_RECVONLY:
            return "recvonly";
        case KDMM_SENDONLY:
            return "sendonly";
        case KDMM_SENDRECV:
            return "sendrecv";
        case KDMM_INACTIVE:
            return "inactive";
        default:
            break;
    }
    // Sets: every combination of the four bits, in bit order.
    static const char* const kSets[16] = {"none",
                                          "recvonly",
                                          "sendonly",
                                          "recvonly|sendonly",
                                          "sendrecv",
                                          "recvonly|sendrecv",
                                          "sendonly|sendrecv",
                                          "recvonly|sendonly|sendrecv",
                                          "inactive",
                                          "recvonly|inactive",
                                          "sendonly|inactive",
                                          "recvonly|sendonly|inactive",
                                          "sendrecv|inactive",
                                          "recvonly|sendrecv|inactive",
                                          "sendonly|sendrecv|inactive",
                                          "recvonly|sendonly|sendrecv|inactive"};
    return kSets[static_cast<std::uint32_t>(mode) & KDMM_ALL];
}

namespace endpoint {

namespace {

// Whether this engine can code the payload (the installed availability
// query; everything without one).
bool IsCodable(const Payload& payload) {
    return CodecAvailability::IsPayloadAvailable(payload.GetPayloadClass(), payload.GetClockRate());
}

// The mode taken from a set: send and receive first, then send only, then
// receive only, else inactive.
KDMediaMode PickMode(KDMediaMode set) {
    if (set & KDMM_SENDRECV) {
        return KDMM_SENDRECV;
    }
    if (set & KDMM_SENDONLY) {
        return KDMM_SENDONLY;
    }
    if (set & KDMM_RECVONLY) {
        return KDMM_RECVONLY;
    }
    return KDMM_INACTIVE;
}

zor::net::inet_address UnspecifiedOf(const zor::net::inet_address& address, std::uint16_t port) {
    if (address.is_v6()) {
        return zor::net::inet_address::v6_any(port);
    }
    return zor::net::inet_address::v4_any(port);
}

}  // namespace

const std::shared_ptr<CodecSettings> Stream::NULL_CODEC_SETTINGS;

Stream::Stream(zor::medialib::MediaStreamType kind, int index,
               const std::shared_ptr<CodecSettings>& codecSettings,
               std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed,
               const std::string& transport)
    : BitrateUser(0),
      m_category(
          zor::log::Category::GetInstance(zor::base::stringprintf("%s.stream", KindText(kind)))),
      m_kind(kind),
      m_index(index),
      m_remoteRtpAddress(zor::net::inet_address::default_any()),
      m_remoteRtcpAddress(zor::net::inet_address::default_any()),
      m_channels(std::move(channels)),
      m_codecSettings(codecSettings),
      m_iceStream(std::make_shared<IceStream>()),
      m_dtlsStream(std::make_shared<zor::dtls::DtlsStream>()),
      m_mediaName(KindText(kind)),
      m_transport(transport),
      m_allowedModes(allowed) {
    ApplyCandidateModes(KDMM_ALL);
}

Stream::~Stream() {
    ReleaseLocalSsrcRange();
}

const char* Stream::ResultText(int code) {
    switch (code) {
        case RESULT_MALFORMED_SDP:
            return "Malformed SDP";
        case RESULT_STREAM_FAILURE:
            return "Stream failure";
        case RESULT_KEY_EXCHANGE_FAILURE:
            return "Cryptographic key exchange failure";
        case RESULT_UNABLE_TO_MATCH_CHANNELS:
            return "Unable to match channels";
        case RESULT_UNABLE_TO_MATCH_MEDIA_TYPES:
            return "Unable to match media types";
        case RESULT_CHANNEL_REMOVED:
            return "Channel removed";
        default:
            return "";
    }
}

const char* Stream::KindText(zor::medialib::MediaStreamType kind) {
    if (kind < zor::medialib::MEDIA_STREAM_AUDIO || kind > zor::medialib::MEDIA_STREAM_TEXT) {
        return "";
    }
    return zor::medialib::ToString(kind);
}

zor::sip::SdpMediaChannel::MediaType Stream::to_sdp_media_type(int payloadMediaType) {
    using zor::sip::SdpMediaChannel;
    switch (payloadMediaType) {
        case 1:
            return SdpMediaChannel::MEDIA_AUDIO;
        case 2:
            return SdpMediaChannel::MEDIA_VIDEO;
        case 3:
            return SdpMediaChannel::MEDIA_APPLICATION;
        case 5:
            return SdpMediaChannel::MEDIA_CONTROL;
        case 6:
            return SdpMediaChannel::MEDIA_APPLICATIONSHARING;
        case 7:
            return SdpMediaChannel::MEDIA_TEXT;
        default:
            return SdpMediaChannel::MEDIA_OTHER;
    }
}

// --- Bitrate user ---

void Stream::Reset() {
    BitrateUser::Reset();
    for (const auto& payload : m_sendablePayloads) {
        payload->Reset();
    }
    for (const auto& payload : m_receivablePayloads) {
        payload->Reset();
    }
    m_remoteRtpAddress = UnspecifiedOf(m_remoteRtpAddress, 0);
    m_remoteRtcpAddress = UnspecifiedOf(m_remoteRtcpAddress, 0);
    m_rtpHeaderExtensions.clear();
    RenewLocalSsrcRange();
}

void Stream::SetBitrate(BitrateType type, unsigned int bitrate) {
    BitrateUser::SetBitrate(type, bitrate);
    if (type == UNDEFINED) {
        m_actualMode = KDMM_INACTIVE;
        if (m_resumeMode == KDMM_NONE) {
            m_resumeMode = m_actualMode;
        }
    }
}

void Stream::ResetBitrate() {
    BitrateUser::Reset();
    for (const auto& payload : m_sendablePayloads) {
        payload->ResetBitrate();
    }
    for (const auto& payload : m_receivablePayloads) {
        payload->ResetBitrate();
    }
}

void Stream::ResetPayloadPriority() {
    for (const auto& payload : m_sendablePayloads) {
        payload->ResetSendPriority();
    }
    for (const auto& payload : m_receivablePayloads) {
        payload->ResetSendPriority();
    }
}

// --- Payload lists ---

void Stream::AddSendablePayload(Payload* payload) {
    std::shared_ptr<Payload> owned(payload);
    if (owned && IsCodable(*owned)) {
        m_sendablePayloads.push_back(std::move(owned));
    }
}

void Stream::AddReceivablePayload(Payload* payload) {
    std::shared_ptr<Payload> owned(payload);
    if (owned && IsCodable(*owned)) {
        m_receivablePayloads.push_back(std::move(owned));
    }
}

bool Stream::CheckDynamicPayloadTypeIsFree(unsigned int number, const PayloadList& a,
                                           const PayloadList& b) {
    auto used = [number](const PayloadList& list) {
        return std::any_of(list.begin(), list.end(), [number](const auto& payload) {
            return payload->GetPayloadType() == number;
        });
    };
    return !used(a) && !used(b);
}

unsigned int Stream::GetFreeDynamicPayloadType(const PayloadList& a, const PayloadList& b) {
    for (unsigned int number = 96; number <= 127; ++number) {
        if (CheckDynamicPayloadTypeIsFree(number, a, b)) {
            return number;
        }
    }
    return 0;
}

unsigned int Stream::GetFreeDynamicPayloadType() const {
    return GetFreeDynamicPayloadType(m_sendablePayloads, m_receivablePayloads);
}

std::vector<Codec>::const_iterator Stream::find_codec(const std::vector<Codec>& codecs,
                                                      std::int32_t identifier) {
    return std::find_if(codecs.begin(), codecs.end(),
                        [identifier](const Codec& c) { return c.identifier == identifier; });
}

bool Stream::IsOfferedCodec(const Codec& codec) const {
    return m_offeredCodecs.empty() ||
           find_codec(m_offeredCodecs, codec.identifier) != m_offeredCodecs.end();
}

// --- Kind-specific defaults ---

bool Stream::IsActuallySending() const {
    return !m_sendablePayloads.empty() && m_remoteRtpAddress.is_port_specified() &&
           (m_actualMode == KDMM_SENDONLY || m_actualMode == KDMM_SENDRECV);
}

bool Stream::IsActuallyReceiving() const {
    return !m_receivablePayloads.empty() &&
           (m_actualMode == KDMM_RECVONLY || m_actualMode == KDMM_SENDRECV);
}

bool Stream::GetLocalHoldDirectionPolicy() const {
    return m_compatibilityMode != KDCM_LyncServer;
}

bool Stream::GetOfferCodecsPolicy() const {
    return m_compatibilityMode != KDCM_LyncServer;
}

bool Stream::IsEncrypted() const {
    return m_selectedSrtpProfile != nullptr || m_remoteFingerprint != nullptr;
}

void Stream::ConnectRtcpChannelReleased(RtcpChannelReleasedHandler handler) {
    m_rtcpChannelReleased.push_back(std::move(handler));
}

void Stream::RaiseRtcpChannelReleased() {
    for (const auto& handler : m_rtcpChannelReleased) {
        handler(*this);
    }
}

// --- Media modes ---

bool Stream::IsBitrateAllocatedZero() const {
    return GetBitrateType() == ALLOCATED && GetBitrate() == 0;
}

bool Stream::HoldsCodec(const PayloadList& payloads) {
    return std::any_of(payloads.begin(), payloads.end(),
                       [](const std::shared_ptr<Payload>& payload) {
                           return !payload->IsAuxiliary() &&
                                  payload->GetPayloadClass() != zor::medialib::PayloadClass::ULPFEC;
                       });
}

KDMediaMode Stream::WithoutUnsendableDirections(KDMediaMode modes) const {
    // A stream that codes payloads but has no codec to send with only
    // receives; one without payload lists keeps every direction.
    if (!m_receivablePayloads.empty() && !HoldsCodec(m_sendablePayloads)) {
        return modes & ~(KDMM_SENDONLY | KDMM_SENDRECV);
    }
    return modes;
}

void Stream::ApplyCandidateModes(KDMediaMode candidates) {
    m_actualMode = IsBitrateAllocatedZero()
                       ? KDMM_INACTIVE
                       : PickMode(WithoutUnsendableDirections(candidates & m_allowedModes));
    if (m_resumeMode == KDMM_NONE) {
        m_resumeMode = m_actualMode;
    }
}

KDMediaMode Stream::LocalModesFromRemoteMode(KDMediaMode remote, bool held) const {
    KDMediaMode modes;
    switch (remote) {
        case KDMM_RECVONLY:
            modes = KDMM_SENDONLY | KDMM_INACTIVE;
            break;
        case KDMM_SENDRECV:
            modes = KDMM_ALL;
            break;
        case KDMM_SENDONLY:
            modes = KDMM_RECVONLY | KDMM_INACTIVE;
            break;
        default:
            modes = (remote & KDMM_ALL) | KDMM_INACTIVE;
            break;
    }
    if (held) {
        modes = GetLocalHoldDirectionPolicy() ? (modes & ~(KDMM_RECVONLY | KDMM_SENDRECV))
                                              : KDMM_INACTIVE;
    }
    return modes;
}

bool Stream::IsRemoteMediaModeAcceptable(KDMediaMode remote, bool held) const {
    return (LocalModesFromRemoteMode(remote, held) & m_allowedModes) != KDMM_NONE;
}

void Stream::UpdateActualMediaMode(KDMediaMode remote, bool held) {
    ApplyCandidateModes(LocalModesFromRemoteMode(remote, held));
}

void Stream::ResetActualMediaMode(bool held) {
    KDMediaMode candidates = KDMM_ALL;
    if (held) {
        candidates =
            GetLocalHoldDirectionPolicy() ? (KDMM_SENDONLY | KDMM_INACTIVE) : KDMM_INACTIVE;
    }
    ApplyCandidateModes(candidates);
}

zor::sip::SdpDirection::Direction Stream::epdir2sdpdir(KDMediaMode mode) {
    switch (mode) {
        case KDMM_RECVONLY:
            return zor::sip::SdpDirection::RECVONLY;
        case KDMM_SENDONLY:
            return zor::sip::SdpDirection::SENDONLY;
        case KDMM_SENDRECV:
            return zor::sip::SdpDirection::SENDRECV;
        default:
            return zor::sip::SdpDirection::INACTIVE;
    }
}

KDMediaMode Stream::sdpdir2epdir(const zor::sip::SdpDirection* direction) {
    if (direction == nullptr) {
        return KDMM_SENDRECV;
    }
    switch (direction->GetDirection()) {
        case zor::sip::SdpDirection::INACTIVE:
            return KDMM_INACTIVE;
        case zor::sip::SdpDirection::RECVONLY:
            return KDMM_RECVONLY;
        case zor::sip::SdpDirection::SENDONLY:
            return KDMM_SENDONLY;
        case zor::sip::SdpDirection::SENDRECV:
            return KDMM_SENDRECV;
        default:
            return KDMM_NONE;
    }
}

// --- Hold ---

void Stream::onApplyLocalHold(bool sessionInRemoteHold, bool /*flag*/) {
    m_remoteRtpAddress = UnspecifiedOf(m_remoteRtpAddress, m_remoteRtpAddress.port());
    if (m_locallyHeld) {
        return;
    }
    if (!(m_actualMode == KDMM_INACTIVE ||
          (m_actualMode == KDMM_RECVONLY && sessionInRemoteHold))) {
        m_resumeMode = m_actualMode;
    }
    m_locallyHeld = true;
    if (IsBitrateAllocatedZero()) {
        m_actualMode = KDMM_INACTIVE;
    } else {
        m_actualMode = ((WithoutUnsendableDirections(m_allowedModes) & KDMM_SENDONLY) &&
                        GetLocalHoldDirectionPolicy())
                           ? KDMM_SENDONLY
                           : KDMM_INACTIVE;
    }
    if (m_resumeMode == KDMM_NONE) {
        m_resumeMode = m_actualMode;
    }
}

void Stream::onApplyLocalResume() {
    if (m_locallyHeld) {
        m_actualMode = m_resumeMode;
    }
    m_locallyHeld = false;
}

void Stream::on_create_offer() {
    ApplyCandidateModes(KDMM_ALL);
}

// --- Channels ---

bool Stream::match_channel(const zor::sip::SdpMediaChannel& description, const Session& /*session*/,
                           bool /*isOffer*/) const {
    return description.m_nMediaType == sdp_media_type();
}

void Stream::on_create_channel(zor::sip::SdpMediaChannel* description, Session& session,
                               bool isOffer) {
    if (IsDisabled()) {
        return;
    }
    on_create_content_attr(description, session, isOffer);
    on_create_rtp_extensions_list(description, session, isOffer);
    on_create_connection_info_attr(description, session, isOffer);
    on_create_rtcp_multiplexing_attr(description, session, isOffer);
    on_create_rtcp_feedback_attr(description, session, isOffer);
    on_create_bandwidth_attr(description, session, isOffer);
    on_create_setup_connection_attr(description, session, isOffer);
    on_create_direction_attr(description, session, isOffer);
    on_create_ssrc_range_attr(description, session, isOffer);
    on_create_encryption_attr(description, session, isOffer);
    on_create_lable_attr(description, session, isOffer);
    on_create_ice_candidates_attr(description, session, isOffer);
    on_create_rtcp_attr(description, session, isOffer);
    on_create_codec_list(description, session, isOffer);
}

int Stream::on_process_channel(const zor::sip::SdpSession& remote,
                               const zor::sip::SdpMediaChannel& description, Session& session,
                               bool remoteIsOffer) {
    using Hook = int (Stream::*)(const zor::sip::SdpSession&, const zor::sip::SdpMediaChannel&,
                                 Session&, bool);
    static constexpr Hook kOrder[] = {
        &Stream::on_process_rtp_extensions_list,    &Stream::on_process_connection_info_attr,
        &Stream::on_process_rtcp_multiplexing_attr, &Stream::on_process_rtcp_attr,
        &Stream::on_process_content_attr,           &Stream::on_process_bandwidth_attr,
        &Stream::on_process_setup_connection_attr,  &Stream::on_process_direction_attr,
        &Stream::on_process_ssrc_range_attr,        &Stream::on_process_encryption_attr,
        &Stream::on_process_rtcp_feedback_attr,     &Stream::on_process_lable_attr,
        &Stream::on_process_ice_candidates_attr,    &Stream::on_process_codec_list,
    };
    for (Hook hook : kOrder) {
        int result = (this->*hook)(remote, description, session, remoteIsOffer);
        if (result != RESULT_OK) {
            return result;
        }
    }
    return RESULT_OK;
}

// --- Attribute hooks of this class ---

void Stream::on_create_bandwidth_attr(zor::sip::SdpMediaChannel* description, Session& /*session*/,
                                      bool /*isOffer*/) {
    if (GetBitrateType() == CONFIGURED) {
        description->m_pBandwidth = std::make_unique<zor::sip::SdpBandwidthInfo>(
            zor::sip::SdpBandwidthInfo::AS, GetBitrate() / 1000);
    }
}

int Stream::on_process_bandwidth_attr(const zor::sip::SdpSession& /*remote*/,
                                      const zor::sip::SdpMediaChannel& /*description*/,
                                      Session& /*session*/, bool /*remoteIsOffer*/) {
    return RESULT_OK;
}

void Stream::on_create_direction_attr(zor::sip::SdpMediaChannel* description, Session& /*session*/,
                                      bool /*isOffer*/) {
    if (m_actualMode == KDMM_SENDRECV) {
        return;
    }
    description->m_Attributes.push_back(
        std::make_shared<zor::sip::SdpDirection>(epdir2sdpdir(m_actualMode)));
}

int Stream::on_process_direction_attr(const zor::sip::SdpSession& remote,
                                      const zor::sip::SdpMediaChannel& description,
                                      Session& session, bool remoteIsOffer) {
    const zor::sip::SdpDirection* direction = description.FindDirection();
    const bool held = session.IsInLocalHold();
    const KDMediaMode peer = sdpdir2epdir(direction);

    const bool peerReceives = peer == KDMM_SENDRECV || peer == KDMM_RECVONLY;
    if (peerReceives && !m_remoteRtpAddress.is_address_specified() &&
        !zor::sip::IsGoodHeldSDP(remote, remoteIsOffer)) {
        m_category.Notice(
            "Remote SDP direction includes receiving but address is not specified, rejecting");
        return RESULT_STREAM_FAILURE;
    }
    if (!IsRemoteMediaModeAcceptable(peer, held)) {
        m_category.Notice("Remote media mode is not accepted, rejecting");
        return RESULT_STREAM_FAILURE;
    }
    UpdateActualMediaMode(peer, held);
    return RESULT_OK;
}

// The content group writes nothing and accepts anything here; video and
// presentation kinds override it.
void Stream::on_create_content_attr(zor::sip::SdpMediaChannel*, Session&, bool) {}
int Stream::on_process_content_attr(const zor::sip::SdpSession&, const zor::sip::SdpMediaChannel&,
                                    Session&, bool) {
    return RESULT_OK;
}

// The payload formats are appended by the session translator.
void Stream::on_create_codec_list(zor::sip::SdpMediaChannel*, Session&, bool) {}

// --- Groups completed by the transport, key and payload negotiation ---

// Remote addresses from the description's c= line (else the session's) and
// its port; RTCP on the next port. A port of 0 takes nothing.
void Stream::on_create_connection_info_attr(zor::sip::SdpMediaChannel*, Session&, bool) {}
int Stream::on_process_connection_info_attr(const zor::sip::SdpSession& remote,
                                            const zor::sip::SdpMediaChannel& description, Session&,
                                            bool) {
    if (description.m_nPort == 0) {
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    const zor::sip::SdpConnectionInfo* connection =
        description.m_pConnection ? description.m_pConnection.get() : remote.m_pConnection.get();
    if (connection == nullptr) {
        m_remoteRtpAddress = UnspecifiedOf(m_remoteRtpAddress, description.m_nPort);
    } else {
        m_remoteRtpAddress = connection->GetAddress();
        m_remoteRtpAddress.port(static_cast<std::uint16_t>(description.m_nPort));
    }
    m_remoteRtcpAddress = m_remoteRtpAddress;
    m_remoteRtcpAddress.port(static_cast<std::uint16_t>(description.m_nPort + 1));
    return RESULT_OK;
}

}  // namespace endpoint
