/*
 * Holds the media streams of a call and answers questions about them as a group: which stream
 * plays which part, whether media is encrypted or on hold, and how the transmit bandwidth is
 * divided. Most answers are worked out from the streams on demand, so they follow the current
 * stream modes. Bandwidth goes through ApplyTransmitBandwidth, which sets stream bitrates first
 * and then lets RequestBitrate run an allocator over the sending streams. Channel numbers are
 * handed out by AssignChannelNumbers, which afterwards drops disabled streams that have none.
 */
#include "zor/endpoint/Session.h"

#include <algorithm>

#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/sip/SdpTransportType.h"

namespace endpoint {

namespace {

constexpr int kControlMediaType = 5;
constexpr int kApplicationSharingMediaType = 6;

// The hold direction is seen from this side: callers pass KDMM_SENDONLY for a local hold and
// KDMM_RECVONLY for a remote one. An inactive stream fits both.
bool IsHeldOrInactive(KDMediaMode mode, KDMediaMode held) {
    return mode == KDMM_INACTIVE || mode == held;
}

}  // namespace

Session::Session()
    : BitrateUser(0), m_category(&zor::log::Category::GetInstance("endpoint.session")) {}

// The list is copied but the Stream objects are shared, so a stream changed through one session
// changes in the other, while adding or deleting streams affects just one of them. Members are
// listed by hand, so a new field must be added here or copies will lose it.
Session::Session(const Session& other)
    : BitrateUser(other.GetPriorityValue()),
      m_streams(other.m_streams),
      m_category(other.m_category),
      m_receiveBitrate(other.m_receiveBitrate),
      m_remoteDescription(other.m_remoteDescription),
      m_presentationOverMainVideo(other.m_presentationOverMainVideo),
      m_videoCodecMismatch(other.m_videoCodecMismatch),
      m_audioCodecMismatch(other.m_audioCodecMismatch),
      m_localHold(other.m_localHold),
      m_provisionalIce(other.m_provisionalIce),
      m_dataShareTwoThirds(other.m_dataShareTwoThirds),
      m_remotePeerKind(other.m_remotePeerKind),
      m_rtpHeaderExtensions(other.m_rtpHeaderExtensions) {
    SetShare(other.GetShare());
    BitrateUser::SetBitrate(other.GetBitrateType(), other.GetBitrate());
}

Session::~Session() = default;

Session* Session::ShallowCopy() const {
    // The caller owns the returned object.
    return new Session(*this);
}

// --- Bitrate user ---

void Session::Reset() {
    BitrateUser::Reset();
    for (const auto& stream : m_streams) {
        stream->Reset();
    }
}

void Session::ResetBitrate() {
    BitrateUser::Reset();
    for (const auto& stream : m_streams) {
        stream->ResetBitrate();
    }
}

unsigned int Session::RequestBitrate(unsigned int offered) {
    // A configured session bitrate replaces the offer, even when it is larger. With 512000
    // configured and 256000 offered, the allocator works with 512000, so the result can exceed
    // what the caller passed; ApplyTransmitBandwidth checks for that.
    if (GetBitrateType() == CONFIGURED) {
        offered = GetBitrate();
    }
    BitrateAllocator allocator;
    for (const auto& stream : m_streams) {
        if (stream->IsActuallySending()) {
            allocator.AddUser(stream.get());
        }
    }
    return allocator.AllocateBitrate(offered);
}

// --- Streams ---

void Session::AddStream(const std::shared_ptr<Stream>& stream) {
    // Null pointers are kept out here because the loops over m_streams dereference without a test.
    if (stream) {
        m_streams.push_back(stream);
    }
}

void Session::DeleteStream(const std::shared_ptr<Stream>& stream) {
    // Compares pointers, not contents, and removes repeated entries of the same stream too.
    std::erase(m_streams, stream);
}

std::shared_ptr<Stream> Session::GetStreamByChannelNumber(unsigned int channelNumber) const {
    for (const auto& stream : m_streams) {
        // Negative numbers are ruled out before the cast; otherwise -1 would equal channel
        // 4294967295.
        if (stream->GetChannelNumber() >= 0 &&
            static_cast<unsigned int>(stream->GetChannelNumber()) == channelNumber) {
            return stream;
        }
    }
    return nullptr;
}

std::shared_ptr<Stream> Session::get_stream_by_media_stream_type(
    zor::medialib::MediaStreamType kind, int n) const {
    if (n < 0) {
        return nullptr;
    }
    for (const auto& stream : m_streams) {
        // The counter goes down only on streams of the right kind, because && skips n-- otherwise.
        // With n = 1 the second such stream is returned.
        if (stream->GetKind() == kind && n-- == 0) {
            return stream;
        }
    }
    return nullptr;
}

std::shared_ptr<Stream> Session::GetAudioStream() const {
    for (const auto& stream : m_streams) {
        if (stream->GetMediaType() == MediaConstants::AUDIO) {
            return stream;
        }
    }
    return nullptr;
}

std::shared_ptr<Stream> Session::GetVideoStream() const {
    for (const auto& stream : m_streams) {
        // Goes by media type alone, so list order decides when main and secondary video are both
        // present.
        if (stream->GetMediaType() == MediaConstants::VIDEO) {
            return stream;
        }
    }
    return nullptr;
}

// Returns the first stream in list order that can carry a presentation: secondary video, or one of
// the two other media types whatever its kind.
std::shared_ptr<Stream> Session::GetPresentationStream() const {
    for (const auto& stream : m_streams) {
        const int type = stream->GetMediaType();
        if ((type == MediaConstants::VIDEO &&
             stream->GetKind() == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO) ||
            type == kControlMediaType || type == kApplicationSharingMediaType) {
            return stream;
        }
    }
    return nullptr;
}

std::shared_ptr<Stream> Session::GetBFCPStream() const {
    for (const auto& stream : m_streams) {
        if (stream->GetMediaType() == MediaConstants::APPLICATION &&
            stream->GetKind() == zor::medialib::MEDIA_STREAM_BFCP) {
            return stream;
        }
    }
    return nullptr;
}

// A keyed secure transport counts; an unkeyed one (SDES refused under an
// optional policy, no DTLS) or a plain transport ends the walk with false.
// TLS-carried BFCP is protected by its transport.
bool Session::IsEncrypted() const {
    using namespace zor::sip;
    // Starts as false so that a session without active streams does not count as encrypted.
    bool encrypted = false;
    for (const auto& stream : m_streams) {
        const KDMediaMode mode = stream->GetActualMode();
        // Streams carrying no media have no say, so an inactive plain stream does not spoil the
        // result.
        if (mode == KDMM_INACTIVE || mode == KDMM_NONE) {
            continue;
        }
        switch (ParseSDPTransportString(stream->GetTransport())) {
            case SDP_TRANSPORT_RTP_SAVP:
            case SDP_TRANSPORT_RTP_SAVPF:
            case SDP_TRANSPORT_TCP_RTP_SAVP:
            case SDP_TRANSPORT_UDP_TLS_RTP_SAVPF:
                if (!stream->IsEncrypted()) {
                    return false;
                }
                encrypted = true;
                break;
            case SDP_TRANSPORT_TCP_TLS_BFCP:
                encrypted = true;
                break;
            case SDP_TRANSPORT_RTP_AVP:
            case SDP_TRANSPORT_TCP_RTP_AVP:
            case SDP_TRANSPORT_TCP_BFCP:
            case SDP_TRANSPORT_UDP_BFCP:
                return false;
            default:
                break;
        }
    }
    return encrypted;
}

// --- Bandwidth ---

bool Session::CheckDataBandwidth(unsigned int bitrate) {
    return bitrate > MIN_DATA_BANDWIDTH - 1;
}

// Computes the presentation's share after fixed deductions: 4000 in general, 4000 per audio or
// video stream and 60000 for audio. For 384000 with both, 384000 - 60000 - 8000 - 4000 leaves
// 312000, of which the presentation gets 208000 or 104000 depending on m_dataShareTwoThirds. A
// share below MIN_DATA_BANDWIDTH is returned as 0.
unsigned int Session::get_data_bandwidth(unsigned int bandwidth, bool audio, bool video) const {
    const std::uint64_t a = audio ? 1 : 0;
    const std::uint64_t v = video ? 1 : 0;
    const std::uint64_t b = bandwidth;
    const std::uint64_t threshold = 4000 + 4000 * (a + v) + 60000 * a;
    // The threshold equals the sum deducted below, so the unsigned subtraction cannot wrap. The
    // 64-bit type leaves room for d * 2.
    if (b <= threshold) {
        return 0;
    }
    std::uint64_t d = b - 60000 * a - 4000 * (a + v) - 4000;
    if (video) {
        d = m_dataShareTwoThirds ? d * 2 / 3 : d / 3;
    }
    return CheckDataBandwidth(static_cast<unsigned int>(d)) ? static_cast<unsigned int>(d) : 0;
}

// Divides the bandwidth among the sending streams and returns false if they ask for more than is
// available. In that case the session's own bitrate is not set here, but bitrates already given to
// streams stay.
bool Session::ApplyTransmitBandwidth(unsigned int bandwidth) {
    zor::log::Category& log = *m_category;
    log.Trace("%s: nBandwidth = %u kbps", "ApplyTransmitBandwidth", bandwidth / 1000);

    Stream* audio = nullptr;
    Stream* video = nullptr;
    Stream* data = nullptr;
    for (const auto& stream : m_streams) {
        if (!stream->IsActuallySending()) {
            continue;
        }
        switch (stream->GetKind()) {
            case zor::medialib::MEDIA_STREAM_AUDIO:
                // The first sending stream of each kind is used; later ones of that kind still
                // take part in RequestBitrate.
                if (!audio) {
                    audio = stream.get();
                }
                break;
            case zor::medialib::MEDIA_STREAM_VIDEO:
            case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
                if (!video) {
                    video = stream.get();
                    // Clears the amount from an earlier call before the new division starts.
                    video->SetBitrate(ALLOCATED, 0);
                }
                break;
            case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
                if (!data) {
                    data = stream.get();
                }
                break;
            default:
                break;
        }
    }

    if (video || data) {
        // The range is 4000 to 63999 without audio and 8000 to 127999 with it. The lower bound is
        // tested before the subtraction, which would otherwise wrap for smaller values.
        const bool tooSmall = (!audio && bandwidth >= 4000 && bandwidth - 4000 <= 59999) ||
                              (audio && bandwidth >= 8000 && bandwidth - 8000 <= 119999);
        if (tooSmall) {
            log.Info("not enough bandwidth for a video call. nBandwidth  = %uKbps",
                     bandwidth / 1000);
            if (video) {
                video->SetBitrate(UNDEFINED, 0);
                log.Debug("pVideo->SetBitrate(UNDEFINED, 0)");
            }
            if (data) {
                data->SetBitrate(UNDEFINED, 0);
                log.Debug("pData->SetBitrate(UNDEFINED, 0)");
            }
        }
        const unsigned int share =
            get_data_bandwidth(bandwidth, audio != nullptr, video != nullptr);
        if (data) {
            if (share == 0) {
                data->SetBitrate(UNDEFINED, 0);
                log.Debug("pData->SetBitrate(UNDEFINED, 0)");
            } else if (video) {
                // Beside video the presentation gets its share as a fixed figure.
                data->SetBitrate(STATIC, share);
            } else {
                // Without video it is also capped at half the bandwidth: 384000 with audio leaves
                // a share of 316000, so 192000 is set.
                data->SetBitrate(ALLOCATED, std::min(bandwidth / 2, share));
            }
            if (video) {
                log.Debug("Video bitrate type is %s and value = %uKbps", video->GetBitrateTypeStr(),
                          video->GetBitrate() / 1000);
            }
            log.Debug("Data bitrate type is %s and value = %uKbps", data->GetBitrateTypeStr(),
                      data->GetBitrate() / 1000);
        }
    }

    // Must follow the SetBitrate calls above, since the allocator works on the streams as they
    // have just been set up.
    const unsigned int requested = RequestBitrate(bandwidth);
    log.Trace("requested bitrate = %u kbps", requested / 1000);
    if (requested > bandwidth) {
        return false;
    }
    for (Stream* stream : {video, data}) {
        // A preferred bitrate of 0 means no limit. The cap keeps the bitrate type and comes after
        // the allocation, so the total stored below is the one before capping.
        if (stream && stream->GetPreferredBitrate() != 0 &&
            stream->GetBitrate() > stream->GetPreferredBitrate()) {
            stream->SetBitrate(stream->GetBitrateType(), stream->GetPreferredBitrate());
        }
    }
    BitrateUser::SetBitrate(ALLOCATED, requested);
    return true;
}

unsigned int Session::GetPreferredPresentationBitrate() const {
    std::shared_ptr<Stream> presentation = GetPresentationStream();
    return presentation ? presentation->GetPreferredBitrate() : 0;
}

void Session::SetReceiveBitrate(int kbps) {
    m_receiveBitrate = kbps;
    for (const auto& stream : m_streams) {
        stream->OnNewSessionReceiveBitrate(kbps);
    }
}

// --- RTP header extensions ---

void Session::set_rtp_extension(zor::medialib::rtp_ext_type kind, std::uint8_t identifier) {
    // Identifier 0 stands for "not assigned" and removes the entry, which matches the 0 that
    // get_rtp_extension returns for a missing kind.
    if (identifier == 0) {
        m_rtpHeaderExtensions.erase(kind);
    } else {
        m_rtpHeaderExtensions[kind] = identifier;
    }
}

std::uint8_t Session::get_rtp_extension(zor::medialib::rtp_ext_type kind) const {
    auto it = m_rtpHeaderExtensions.find(kind);
    return it == m_rtpHeaderExtensions.end() ? 0 : it->second;
}

// --- Offer, hold, hangup ---

void Session::on_create_offer() {
    for (const auto& stream : m_streams) {
        stream->on_create_offer();
    }
}

void Session::on_hangup() {
    for (const auto& stream : m_streams) {
        stream->UpdateActualMediaMode(KDMM_INACTIVE, false);
    }
}

void Session::ApplyLocalHold(bool flag) {
    // Read once before the loop, because it depends on the actual modes of the streams that the
    // loop is about to act on; each stream thus gets the same answer.
    const bool remoteHold = IsInRemoteHold();
    for (const auto& stream : m_streams) {
        if (!stream->IsDisabled()) {
            stream->onApplyLocalHold(remoteHold, flag);
        }
    }
    m_localHold = true;
}

void Session::ApplyLocalResume() {
    for (const auto& stream : m_streams) {
        if (!stream->IsDisabled()) {
            stream->onApplyLocalResume();
        }
    }
    m_localHold = false;
}

// Needs both the request and its effect: after ApplyLocalHold this stays false while any stream
// still has another mode, such as sending and receiving.
bool Session::IsInLocalHold() const {
    return m_localHold &&
           std::all_of(m_streams.begin(), m_streams.end(), [](const std::shared_ptr<Stream>& s) {
               return IsHeldOrInactive(s->GetActualMode(), KDMM_SENDONLY);
           });
}

bool Session::IsInRemoteHold() const {
    // Derived from the modes alone, without a stored flag. With no streams all_of is true, so an
    // empty session counts as held.
    return std::all_of(m_streams.begin(), m_streams.end(), [](const std::shared_ptr<Stream>& s) {
        return IsHeldOrInactive(s->GetActualMode(), KDMM_RECVONLY);
    });
}

bool Session::IsSendingPresentation() const {
    return std::any_of(m_streams.begin(), m_streams.end(), [](const std::shared_ptr<Stream>& s) {
        // A secondary video stream that also receives does not count as sending a presentation.
        return s->GetKind() == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO &&
               s->GetActualMode() == KDMM_SENDONLY;
    });
}

// --- Channel numbers ---

bool Session::IsChannelNumberMatched(int channelNumber) const {
    return std::any_of(m_streams.begin(), m_streams.end(), [channelNumber](const auto& s) {
        return s->GetChannelNumber() == channelNumber;
    });
}

unsigned int Session::obtain_free_channel_number() const {
    // Starting at -1 makes the first number 0. Gaps are not refilled: channels 0, 1 and 4 give 5.
    int highest = -1;
    for (const auto& stream : m_streams) {
        highest = std::max(highest, stream->GetChannelNumber());
    }
    return static_cast<unsigned int>(highest + 1);
}

void Session::AssignChannelNumbers() {
    for (const auto& stream : m_streams) {
        if (stream->GetChannelNumber() == Stream::CHANNEL_NOT_PLACED) {
            // The free number is worked out anew for each stream, so one stream on channel 0 and
            // two unplaced ones end up as 0, 1 and 2.
            stream->SetChannelNumber(static_cast<int>(obtain_free_channel_number()));
        }
    }
    // Runs after the numbering, so a disabled stream that was waiting for a place has its number
    // by now and is kept.
    cleanupUnusedDisabledStreams();
}

void Session::cleanupUnusedDisabledStreams() {
    // Both conditions are needed: a disabled stream that holds a channel number stays in the list.
    // Removal drops this session's reference, while a copied session keeps its own.
    std::erase_if(m_streams, [](const std::shared_ptr<Stream>& s) {
        return s->IsDisabled() && s->GetChannelNumber() == Stream::CHANNEL_NONE;
    });
}

}  // namespace endpoint
