#pragma once

// Helpers shared by the ICE manager's sources.

#include <string>
#include <vector>

#include "endpoint/IceManager.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Stream.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"

namespace endpoint::ice {

// "audio", "video", ... by the stream's kind.
inline const char* TypeName(const Stream& stream) {
    return Stream::KindText(stream.GetKind());
}

// The stream's own name: its media name, else its type name.
inline std::string OwnName(const Stream& stream) {
    return stream.GetMediaName().empty() ? std::string(TypeName(stream)) : stream.GetMediaName();
}

inline zor::fwt::KDIceState StateOf(const Stream& stream) {
    const auto& ice = stream.GetIceStream();
    return ice ? static_cast<zor::fwt::KDIceState>(ice->state) : zor::fwt::KDIS_Idle;
}

// Nominates the pairs of each stream whose checks run finally; over a copy of
// the handlers, as nominating may change them.
inline void NominateFinalRunningStreams(std::vector<IceManager::IceEventHandlerPtr> handlers,
                                        zor::log::Category& log) {
    for (const auto& handler : handlers) {
        const std::shared_ptr<Stream>& stream = handler->GetStream();
        if (!stream || StateOf(*stream) != zor::fwt::KDIS_FinalRunning) {
            continue;
        }
        zor::log::Context context{std::string(TypeName(*stream))};
        handler->GetCheckList().nominatePairs(TypeName(*stream), log);
    }
}

inline void SetState(Stream& stream, zor::fwt::KDIceState state) {
    if (const auto& ice = stream.GetIceStream()) {
        ice->state = state;
    }
}

inline bool Qualifies(const IceStream::RemoteCredentials& user) {
    return !user.userFragment.empty() && !user.password.empty() && !user.candidates.empty();
}

inline bool HasLocalCredentials(const IceStream& ice) {
    return !ice.localUserFragment.empty() && !ice.localPassword.empty() &&
           !ice.localCandidates.empty();
}

inline bool HasQualifyingRemoteUser(const IceStream& ice) {
    for (const auto& entry : ice.remoteCredentials) {
        if (Qualifies(entry.second)) {
            return true;
        }
    }
    return false;
}

inline zor::fwt::UsernamePassword CredentialsOf(const IceStream::RemoteCredentials& user) {
    return zor::fwt::UsernamePassword{user.userFragment, user.password};
}

// Kept per stream kind off the bandwidth a relay grants, kbit/s.
inline std::uint32_t BandwidthMargin(zor::medialib::MediaStreamType kind) {
    switch (kind) {
        case zor::medialib::MEDIA_STREAM_AUDIO:
            return 10;
        case zor::medialib::MEDIA_STREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
            return 5;
        default:
            return 0;
    }
}

// Subtracts the margin, never below zero.
inline std::uint32_t LessMargin(std::uint32_t kbps, std::uint32_t margin) {
    return kbps > margin ? kbps - margin : 0;
}

}  // namespace endpoint::ice
