#include "conference/lync/ConferenceInfoUtilities.h"

#include <exception>
#include <vector>

#include "conference/lync/User.h"
#include "zor/log/Category.h"
#include "zor/webapi/lync/ConferenceInfo.h"

namespace conference::lync {

namespace ci = urn::ietf::params::xml::ns::conferenceInfo;

namespace {

zor::log::Category& Log() {
    static zor::log::Category& category =
        zor::log::Category::GetInstance("conference.lync.confinfo");
    return category;
}

// A user's participant state from its state attribute (none is "full").
KDParticipantState StateOf(const std::string& state) {
    if (state.empty() || state == "full") {
        return KDPS_Connected;
    }
    if (state == "partial" || state == "deleted") {
        return KDPS_Disconnected;
    }
    throw std::runtime_error("user state '" + state + "' is not a state of the schema");
}

std::shared_ptr<UserPrivilege> PrivilegeOf(const ci::User& user) {
    try {
        const ci::Roles roles = user.getRoles();
        if (!roles) {
            return nullptr;
        }
        const std::vector<std::string> entries = roles.getEntryArray();
        if (entries.empty() || entries.front().empty()) {
            return nullptr;
        }
        return std::make_shared<UserPrivilege>(entries.front());
    } catch (const std::exception& e) {
        Log().Debug("%s: Failed to getRoles entries. Default role will be used. Reason - %s",
                    "Deserialize", e.what());
        return nullptr;
    }
}

// The session of one endpoint: the state of its audio and video media up to
// its first chat medium.
std::shared_ptr<EndpointMediaSession> SessionOf(const ci::Endpoint& endpoint,
                                                const std::string& entity) {
    int audioStatus = ConferenceInfoUtilities::kNotRead;
    int audioFilter = ConferenceInfoUtilities::kNotRead;
    int videoStatus = ConferenceInfoUtilities::kNotRead;
    int videoFilter = ConferenceInfoUtilities::kNotRead;
    EndpointMediaSession gathered;
    for (const ci::Media& media : endpoint.getMediaArray()) {
        const std::string type = media.getType();
        if (type == "audio" || type == "video") {
            gathered.sessionGuid = entity;
            ConferenceInfoUtilities::DetermineEndpointMediaAVState(
                media, audioStatus, audioFilter, videoStatus, videoFilter, gathered.audioMediaId,
                gathered.videoMediaId);
            gathered.audioMode = ConferenceInfoUtilities::MediaStatusToMediaMode(audioFilter, audioStatus);
            gathered.videoMode = ConferenceInfoUtilities::MediaStatusToMediaMode(videoFilter, videoStatus);
            gathered.muted = ConferenceInfoUtilities::IsMuted(audioFilter, audioStatus);
            gathered.onHold = ConferenceInfoUtilities::IsOnHold(audioFilter, audioStatus) &&
                              ConferenceInfoUtilities::IsOnHold(videoFilter, videoStatus);
        } else if (type == "chat") {
            gathered.sessionGuid = entity;
            break;
        }
    }
    if (gathered.sessionGuid.empty()) {
        return std::make_shared<EndpointMediaSession>(entity);
    }
    return std::make_shared<EndpointMediaSession>(gathered);
}

}  // namespace

std::shared_ptr<ConferenceInfo> ConferenceInfoUtilities::Deserialize(const std::string& document) {
    try {
        const ci::ConferenceInfoDocument parsed = ci::ConferenceInfoDocument::Factory::parse(document);
        const ci::ConferenceInfoDocument_ConferenceInfo root = parsed.getConferenceInfo();
        if (!root) {
            throw std::runtime_error("no conference-info element");
        }
        auto result = std::make_shared<ConferenceInfo>();

        // An absent element comes back empty, and reading into it throws.
        const ci::ConferenceDescription description = root.getConferenceDescription();
        if (description) {
            if (const ci::Organizer organizer = description.getOrganizer()) {
                result->organizerURI = organizer.getEntity();
                result->organizerDisplayName = organizer.getDisplayName();
            }
            if (const ci::ConfUris uris = description.getConfUris()) {
                for (const ci::ConfUri& entry : uris.getEntryArray()) {
                    const std::string uri = entry.getUri();
                    if (uri.find(ConferenceInfo::AudioVideoConfKey) != std::string::npos) {
                        result->conferenceURIs[ConferenceInfo::AudioVideoConfKey] = uri;
                    } else if (uri.find(ConferenceInfo::ChatConfKey) != std::string::npos) {
                        result->conferenceURIs[ConferenceInfo::ChatConfKey] = uri;
                    }
                }
            }
        }

        const ci::Users usersElement = root.getUsers();
        const std::vector<ci::User> users =
            usersElement ? usersElement.getUserArray() : std::vector<ci::User>();
        if (users.empty()) {
            Log().Debug("%s. Conference Info does not contains  <users> section. Processing is stopped.",
                        "Deserialize");
            return result;
        }
        for (const ci::User& user : users) {
            const KDParticipantState state = StateOf(user.getState());
            const std::string uri = user.getEntity();
            std::vector<std::string> endpointIds;
            User::MediaSessionCollection sessions;
            for (const ci::Endpoint& endpoint : user.getEndpointArray()) {
                const std::string entity = endpoint.getEntity();
                endpointIds.push_back(entity);
                sessions.push_back(SessionOf(endpoint, entity));
            }
            const std::shared_ptr<UserPrivilege> privilege = PrivilegeOf(user);
            const std::string displayName = user.getDisplayText();
            result->users.push_back(
                UserBuilder::BuildUser(uri, displayName, state, privilege, endpointIds, sessions));
        }
        return result;
    } catch (const std::exception& e) {
        Log().Error("%s: Failed to deserialize conference-info. Reason: %s", "Deserialize", e.what());
        return nullptr;
    }
}

void ConferenceInfoUtilities::DetermineEndpointMediaAVState(const ci::Media& media, int& audioStatus,
                                                            int& audioIngressFilter, int& videoStatus,
                                                            int& videoIngressFilter,
                                                            std::string& audioMediaId,
                                                            std::string& videoMediaId) {
    const std::string type = media.getType();
    int* status = nullptr;
    int* filter = nullptr;
    std::string* id = nullptr;
    if (type == "audio") {
        status = &audioStatus;
        filter = &audioIngressFilter;
        id = &audioMediaId;
    } else if (type == "video") {
        status = &videoStatus;
        filter = &videoIngressFilter;
        id = &videoMediaId;
    } else {
        return;
    }
    try {
        *id = media.getId();
        *status = media.getStatus();
        *filter = media.getMediaIngressFilter();
    } catch (const std::exception& e) {
        *filter = kFilterUnblock;
        Log().Debug("%s: Failed to MediaType.getMediaIngressFilter. Use default value INT_UNBLOCK. Reason = %s",
                    "DetermineEndpointMediaAVState", e.what());
    }
}

KDMediaMode ConferenceInfoUtilities::MediaStatusToMediaMode(int ingressFilter, int status) {
    if (ingressFilter == kFilterBlock && (status == kStatusRecvOnly || status == kStatusSendRecv)) {
        return KDMM_RECVONLY;
    }
    if (ingressFilter == kFilterUnblock) {
        switch (status) {
            case kStatusRecvOnly:
                return KDMM_RECVONLY;
            case kStatusSendOnly:
                return KDMM_SENDONLY;
            case kStatusSendRecv:
                return KDMM_SENDRECV;
            default:
                break;
        }
    }
    return KDMM_NONE;
}

bool ConferenceInfoUtilities::IsMuted(int ingressFilter, int status) {
    return MediaStatusToMediaMode(ingressFilter, status) == KDMM_RECVONLY;
}

bool ConferenceInfoUtilities::IsOnHold(int ingressFilter, int status) {
    return ingressFilter == kFilterBlock && status == kStatusInactive;
}

}  // namespace conference::lync
