#include "endpoint/SessionTranslator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "zor/base/Random.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpValues.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipValues.h"

namespace endpoint {

namespace {

using zor::medialib::MediaStreamType;
using zor::sip::SdpBandwidthInfo;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;

// Payload ordering without any bandwidth to go by.
constexpr unsigned int kDefaultOrderingKbps = 1000;

std::uint32_t CoreSessionId() {
    if (::SipCore::g_pCore != nullptr) {
        return ::SipCore::g_pCore->GenerateSDPSessionID();
    }
    return zor::base::Random::strong_32();
}

std::string CoreProductString() {
    const ::SipCore* core = ::SipCore::g_pCore;
    return core != nullptr ? core->GetSipProductString() : std::string();
}

std::string Lowered(const std::string& text) {
    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// The media token of a description: as read, else from its type.
std::string MediaNameOf(const SdpMediaChannel& description) {
    if (!description.m_sMediaName.empty()) {
        return description.m_sMediaName;
    }
    const char* text = SdpMediaChannel::MediaTypeText(description.m_nMediaType);
    return text != nullptr ? text : "";
}

std::string StreamNameOf(const Stream& stream) {
    return stream.GetMediaName().empty() ? Stream::KindText(stream.GetKind())
                                         : stream.GetMediaName();
}

// A placeholder answers with the media token it was made for, also one
// outside the known list; the others with their stream's type.
SdpMediaChannel::MediaType SdpMediaTypeOf(const Stream& stream) {
    const std::string& name = stream.GetMediaName();
    if (!stream.IsDisabled() || name.empty()) {
        return stream.sdp_media_type();
    }
    for (int type = SdpMediaChannel::MEDIA_AUDIO; type <= SdpMediaChannel::MEDIA_TEXT; ++type) {
        if (name == SdpMediaChannel::MediaTypeText(type)) {
            return stream.sdp_media_type();
        }
    }
    return SdpMediaChannel::MEDIA_OTHER;
}

MediaStreamType DisabledKindFor(const SdpMediaChannel& description) {
    switch (description.m_nMediaType) {
        case SdpMediaChannel::MEDIA_VIDEO:
            return zor::medialib::MEDIA_STREAM_VIDEO;
        case SdpMediaChannel::MEDIA_APPLICATIONSHARING:
            return zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
        case SdpMediaChannel::MEDIA_APPLICATION: {
            const std::string transport = Lowered(description.m_sTransport);
            if (transport.find("rtp") != std::string::npos) {
                return zor::medialib::MEDIA_STREAM_FECC;
            }
            if (transport.find("bfcp") != std::string::npos) {
                return zor::medialib::MEDIA_STREAM_BFCP;
            }
            return zor::medialib::MEDIA_STREAM_AUDIO;
        }
        case SdpMediaChannel::MEDIA_TEXT:
            return zor::medialib::MEDIA_STREAM_TEXT;
        default:
            return zor::medialib::MEDIA_STREAM_AUDIO;
    }
}

// RFC 8285 identifiers are 1 to 255 (one- and two-byte headers); anything
// else leaves the kind unmapped.
std::uint8_t ExtensionIdentifier(const zor::sip::SdpRtpHeaderExtMap* map) {
    if (map == nullptr || map->GetIdentifier() < 1 || map->GetIdentifier() > 255) {
        return 0;
    }
    return static_cast<std::uint8_t>(map->GetIdentifier());
}

// The receive limit in kbit/s; -1 when none is set (any negative value).
int ReceiveKbps(const Session& session) {
    const int kbps = session.GetReceiveBitrate();
    if (kbps >= 0) {
        return kbps;
    }
    return -1;
}

}  // namespace

const char* SessionTranslator::ResultText(int code) {
    switch (code) {
        case SUCCESS:
            return "";
        case MALFORMED_SDP:
            return "Malformed SDP";
        case STREAM_FAILURE:
            return "Stream failure";
        case KEY_EXCHANGE_FAILURE:
            return "Cryptographic key exchange failure";
        case UNABLE_TO_MATCH_CHANNELS:
            return "Unable to match channels";
        case UNABLE_TO_MATCH_MEDIA_TYPES:
            return "Unable to match media types";
        case CHANNEL_REMOVED:
            return "Channel removed";
        default:
            return "Stream failure";
    }
}

SessionTranslator::SessionTranslator(std::string userName)
    : SessionTranslator(std::move(userName), CoreSessionId(), &CoreProductString) {}

SessionTranslator::SessionTranslator(std::string userName, std::uint32_t sessionId,
                                     ProductString product)
    : m_userName(std::move(userName)),
      m_sessionId(sessionId),
      m_localAddress(zor::net::inet_address::default_any()),
      m_product(std::move(product)),
      m_category(zor::log::Category::GetInstance("endpoint.translator")) {}

SessionTranslator::~SessionTranslator() = default;

std::unique_ptr<SdpSession> SessionTranslator::NewSdp() {
    ++m_version;
    zor::net::inet_address host = m_localAddress;
    host.port(0);
    auto sdp = std::make_unique<SdpSession>(m_sessionId, m_version, m_userName, SipHost(host));
    sdp->m_pConnection = std::make_unique<zor::sip::SdpConnectionInfo>(host);
    sdp->m_sInformation = m_product ? m_product() : std::string();
    return sdp;
}

std::unique_ptr<SdpSession> SessionTranslator::createSDP(
    Session& session, bool offer, const zor::net::inet_address& localAddress) {
    m_localAddress = localAddress;
    auto sdp = NewSdp();
    fillSDP(*sdp, session, offer);
    return sdp;
}

SdpSession& SessionTranslator::fillSDP(SdpSession& sdp, Session& session, bool offer) {
    zor::net::inet_address host = m_localAddress;
    host.port(0);
    sdp.m_pConnection = std::make_unique<zor::sip::SdpConnectionInfo>(host);
    sdp.m_sInformation = m_product ? m_product() : std::string();

    int kbps = ReceiveKbps(session);
    if (kbps == -1 && session.GetBitrate() / 1000 != 0) {
        kbps = static_cast<int>(session.GetBitrate() / 1000);
    }
    if (kbps > 0) {
        sdp.m_pBandwidth = std::make_unique<SdpBandwidthInfo>(SdpBandwidthInfo::AS,
                                                              static_cast<std::uint32_t>(kbps));
    } else {
        sdp.m_pBandwidth.reset();
    }

    if (offer) {
        session.AssignChannelNumbers();
    }
    // A copy: a stream's hooks must not change the list being walked.
    const Session::StreamList streams = session.GetStreams();
    for (unsigned int n = 0; n < streams.size(); ++n) {
        if (const std::shared_ptr<Stream> stream = session.GetStreamByChannelNumber(n)) {
            sdp.m_MediaChannels.push_back(createChannel(session, *stream, offer));
        }
    }
    sdp.SetChanged();
    return sdp;
}

std::unique_ptr<SdpSession> SessionTranslator::createEmptySDP() {
    auto sdp = NewSdp();
    sdp->m_pBandwidth = std::make_unique<SdpBandwidthInfo>(SdpBandwidthInfo::AS, 0);
    return sdp;
}

std::unique_ptr<SdpMediaChannel> SessionTranslator::createChannel(Session& session, Stream& stream,
                                                                  bool offer) const {
    const std::uint16_t port =
        m_localAddress.is_v4() ? stream.localRTPv4Port() : stream.localRTPv6Port();
    auto description = std::make_unique<SdpMediaChannel>(SdpMediaTypeOf(stream), port);
    description->m_sMediaName = stream.GetMediaName();
    description->SetTransport(stream.GetTransport());
    if (stream.IsDisabled()) {
        // A refusal: the "m=" line alone.
        description->m_nPort = 0;
        return description;
    }
    stream.on_create_channel(description.get(), session, offer);

    int kbps = ReceiveKbps(session);
    if (kbps == -1) {
        kbps = static_cast<int>(session.GetBitrate() / 1000);
    }
    if (kbps == 0) {
        if (description->m_pBandwidth) {
            const std::uint32_t value = description->m_pBandwidth->GetValue();
            kbps =
                static_cast<int>(description->m_pBandwidth->GetModifier() == SdpBandwidthInfo::TIAS
                                     ? (value / 1000 + (value % 1000 != 0 ? 1 : 0))
                                     : std::min<std::uint32_t>(value, 0x7FFFFFFF));
        } else if (session.GetBitrateType() == BitrateUser::CONFIGURED &&
                   session.GetBitrate() != 0) {
            kbps = static_cast<int>(session.GetBitrate() / 1000);
        } else {
            kbps = static_cast<int>(kDefaultOrderingKbps);
        }
    }

    PayloadList payloads = stream.GetReceivablePayloads();
    Stream::sort_payloads_based_on_reliability(payloads, static_cast<unsigned int>(kbps), offer);
    for (const auto& payload : payloads) {
        if (payload && payload->IsActive() &&
            payload->GetReceivePriority(static_cast<unsigned int>(kbps)) != Payload::NO_PRIORITY) {
            addPayload(*description, *payload);
        }
    }
    return description;
}

void SessionTranslator::addPayload(SdpMediaChannel& description, const Payload& payload) {
    payload.AddFormat(&description);
    payload.AddSdpRtpMapEntry(&description);
    payload.AddSdpFormatParameters(&description);
}

int SessionTranslator::processChannel(Stream& stream, const SdpMediaChannel& description,
                                      const SdpSession& remote, Session& session, bool offer) {
    if (!stream.match_channel(description, session, offer)) {
        return UNABLE_TO_MATCH_MEDIA_TYPES;
    }
    if (description.m_nPort == 0) {
        return stream.IsDisabled() ? SUCCESS : CHANNEL_REMOVED;
    }
    if (stream.IsDisabled()) {
        m_category.Notice("Channel match fail with disabled stream");
        return UNABLE_TO_MATCH_CHANNELS;
    }
    if (!offer) {
        return stream.on_process_channel(remote, description, session, offer);
    }
    // We send the first format our answer names (RFC 3264, 6.1): the
    // sendable payloads take the order the answer is written in, the
    // offer's where the receivable ones follow it.
    const std::uint32_t sendOrder = stream.GetSendOrderPolicy();
    stream.SetSendOrderPolicy(stream.GetReceiveOrderPolicy());
    const int result = stream.on_process_channel(remote, description, session, offer);
    stream.SetSendOrderPolicy(sendOrder);
    return result;
}

void SessionTranslator::LogFailure(const char* what, const Stream& stream, int position,
                                   int streamPosition, const SdpMediaChannel& description,
                                   int result) const {
    if (m_category.IsEnabledFor(zor::log::Priority::Debug)) {
        const std::string name = MediaNameOf(description);
        if (what[0] == 'm') {
            m_category.Debug("Processing of matched stream #%d (%s) resulted in error: %s",
                             position, name.c_str(), ResultText(result));
        } else {
            m_category.Debug("Processing of new stream #%d (%s) resulted in error: %s", position,
                             name.c_str(), ResultText(result));
        }
    }
    if (result == UNABLE_TO_MATCH_CHANNELS) {
        m_category.Notice("Codec mismatch. stream: %s, pos: %d", StreamNameOf(stream).c_str(),
                          streamPosition);
    }
}

int SessionTranslator::processSDP(const SdpSession& remote, bool offer, Session& session) {
    using ExtMap = zor::sip::SdpRtpHeaderExtMap;
    for (int kind = ExtMap::TRANSMISSION_TIME_OFFSET; kind <= ExtMap::ACTIVE_SPEAKER; ++kind) {
        session.set_rtp_extension(static_cast<zor::medialib::rtp_ext_type>(kind),
                                  ExtensionIdentifier(remote.FindRtpHeaderExtMap(
                                      static_cast<ExtMap::RtpHeaderExtensionType>(kind))));
    }

    const SdpSession::MediaList& descriptions = remote.m_MediaChannels;

    // An answer that keeps a single description: the stream of its type
    // takes position 0, every other stream leaves negotiation.
    {
        const Session::StreamList streams = session.GetStreams();
        if (!offer && streams.size() >= 2 && descriptions.size() == 1 && descriptions[0] &&
            streams[0]->sdp_media_type() != descriptions[0]->m_nMediaType) {
            std::shared_ptr<Stream> chosen;
            for (std::size_t i = 1; i < streams.size(); ++i) {
                if (streams[i]->sdp_media_type() == descriptions[0]->m_nMediaType) {
                    chosen = streams[i];
                    break;
                }
            }
            for (const auto& stream : streams) {
                if (stream == chosen) {
                    stream->SetChannelNumber(0);
                } else {
                    stream->Reset();
                    stream->SetChannelNumber(Stream::CHANNEL_NONE);
                }
            }
        }
    }

    // The last outcome by stream kind. Placeholders record nothing: they
    // stand for positions, not media, and their verdicts would hide the
    // real streams' ones.
    std::map<int, int> outcomes;
    auto record = [&outcomes](const Stream& stream, int result) {
        if (!stream.IsDisabled()) {
            outcomes[static_cast<int>(stream.GetKind())] = result;
        }
    };

    for (std::size_t index = 0; index < descriptions.size(); ++index) {
        if (!descriptions[index]) {
            continue;
        }
        const SdpMediaChannel& description = *descriptions[index];
        const int position = static_cast<int>(index);
        int result = UNABLE_TO_MATCH_CHANNELS;

        if (const std::shared_ptr<Stream> matched =
                session.GetStreamByChannelNumber(static_cast<unsigned int>(position))) {
            result = processChannel(*matched, description, remote, session, offer);
            record(*matched, result);
            if (result == SUCCESS) {
                SetCodecMismatch(*matched, session, false);
                continue;
            }
            if (!matched->IsDisabled()) {
                LogFailure("matched", *matched, position, position, description, result);
                if (result == UNABLE_TO_MATCH_CHANNELS) {
                    SetCodecMismatch(*matched, session, true);
                }
            }
            matched->Reset();
            matched->UpdateActualMediaMode(KDMM_INACTIVE, session.IsInLocalHold());
            matched->SetChannelNumber(Stream::CHANNEL_NONE);
        }

        bool taken = false;
        const Session::StreamList streams = session.GetStreams();
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const std::shared_ptr<Stream>& candidate = streams[i];
            if (candidate->GetChannelNumber() >= 0) {
                continue;
            }
            result = processChannel(*candidate, description, remote, session, offer);
            record(*candidate, result);
            if (result == SUCCESS) {
                candidate->SetChannelNumber(position);
                SetCodecMismatch(*candidate, session, false);
                taken = true;
                break;
            }
            if (!candidate->IsDisabled()) {
                LogFailure("new", *candidate, position, static_cast<int>(i), description, result);
                if (result == UNABLE_TO_MATCH_CHANNELS) {
                    SetCodecMismatch(*candidate, session, true);
                }
            }
            candidate->Reset();
        }

        // Every position of the peer's SDP is answered, also after a
        // malformed description or a failed key exchange: without a
        // placeholder the answer would lose this m= line and shift the
        // ones after it.
        if (!taken) {
            if (m_category.IsEnabledFor(zor::log::Priority::Debug)) {
                m_category.Debug("Adding disabled stream. sdpChannelTypeName: %s/%s, pos:%d",
                                 MediaNameOf(description).c_str(), description.m_sTransport.c_str(),
                                 position);
            }
            addDisabledStreamForChannel(description, position, session);
        }
    }

    session.cleanupUnusedDisabledStreams();

    const auto audio = outcomes.find(static_cast<int>(zor::medialib::MEDIA_STREAM_AUDIO));
    if (audio != outcomes.end()) {
        return audio->second;
    }
    outcomes.erase(static_cast<int>(zor::medialib::MEDIA_STREAM_FECC));
    if (outcomes.empty()) {
        return NOTHING_PROCESSED;
    }
    for (const auto& [kind, result] : outcomes) {
        if (result == SUCCESS) {
            return SUCCESS;
        }
    }
    return outcomes.rbegin()->second;
}

void SessionTranslator::addDisabledStreamForChannel(const SdpMediaChannel& description,
                                                    int position, Session& session) const {
    auto disabled = std::make_shared<DisabledStream>(DisabledKindFor(description), 0);
    disabled->SetMediaName(MediaNameOf(description));
    disabled->SetChannelNumber(position);
    disabled->SetTransport(description.m_sTransport);
    session.AddStream(disabled);
}

void SessionTranslator::SetCodecMismatch(const Stream& stream, Session& session, bool flag) const {
    if (stream.IsDisabled()) {
        return;
    }
    if (stream.GetKind() == zor::medialib::MEDIA_STREAM_AUDIO) {
        session.SetAudioCodecMismatch(flag);
    } else if (stream.GetKind() == zor::medialib::MEDIA_STREAM_VIDEO) {
        session.SetVideoCodecMismatch(flag);
    }
}

}  // namespace endpoint
