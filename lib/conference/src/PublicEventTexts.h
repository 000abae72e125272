#pragma once

// What the public events' trace lines show of the objects they name.

#include <memory>
#include <string>
#include <type_traits>

#include "EventDelivery.h"
#include "conference/Conference.h"
#include "conference/ConferenceService.h"
#include "conference/Participant.h"
#include "conference/PublicEvent.h"
#include "zor/log/Category.h"

namespace conference::events_detail {

inline std::string UriOf(const std::shared_ptr<Conference>& conference) {
    return conference ? conference->GetURI() : std::string();
}
inline std::string UriOf(const std::shared_ptr<ConferenceService>& service) {
    return service ? service->GetURI() : std::string();
}
// "" for a participant whose user has no identity.
inline std::string UriOf(const std::shared_ptr<Participant>& participant) {
    return participant ? participant->GetURI() : std::string();
}
// "N/A" for no participant.
inline std::string UriOrNone(const std::shared_ptr<Participant>& participant) {
    return participant ? participant->GetURI() : std::string("N/A");
}

// The trace line of an announcement about a conference: the format's first
// two conversions take the operation and the conference's URI.
template <class... Rest>
void TraceAbout(
    const PublicEvent& event,
    std::type_identity_t<zor::log::FormatString<const char*, const char*, Rest...>> format,
    const std::shared_ptr<Conference>& conference, const Rest&... rest) {
    const std::string conf = UriOf(conference);
    event.Log().Trace(format, kOperator, conf.c_str(), rest...);
}

// The same about one participant: the third conversion takes its URI.
template <class... Rest>
void TraceAboutParticipant(
    const PublicEvent& event,
    std::type_identity_t<zor::log::FormatString<const char*, const char*, const char*, Rest...>>
        format,
    const std::shared_ptr<Conference>& conference, const std::shared_ptr<Participant>& participant,
    const Rest&... rest) {
    const std::string conf = UriOf(conference);
    const std::string part = UriOf(participant);
    event.Log().Trace(format, kOperator, conf.c_str(), part.c_str(), rest...);
}

}  // namespace conference::events_detail
