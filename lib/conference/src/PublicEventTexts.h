#pragma once

// What the public events' trace lines show of the objects they name.

#include <memory>
#include <string>

#include "EventDelivery.h"
#include "conference/Conference.h"
#include "conference/ConferenceService.h"
#include "conference/Participant.h"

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

}  // namespace conference::events_detail
