#include "conference/lync/User.h"

#include <algorithm>

#include "zor/sip/SipUriEquivalence.h"
#include "zor/sip/SipUtils.h"

namespace conference::lync {

namespace {

// The URI cut at its first ";", with "sip:" in front when it names no scheme.
std::string Comparable(const std::string& uri) {
    std::string text = ::SipUtils::NormalizeUri(uri);
    const std::string::size_type colon = text.find(':');
    const std::string::size_type at = text.find('@');
    if (colon == std::string::npos || (at != std::string::npos && at < colon)) {
        text = "sip:" + text;
    }
    return text;
}

// Equal texts, or SIP URIs RFC 3261 holds equivalent; other schemes (tel:)
// match only as equal texts.
bool SameAddress(const std::string& a, const std::string& b) {
    const std::string left = Comparable(a);
    const std::string right = Comparable(b);
    return left == right || zor::sip::IsSipUriEquivalent(left, right);
}

User MakeUser(const std::shared_ptr<UserIdentity>& identity, const std::string& displayName,
              KDParticipantState state) {
    User user;
    user.identity = identity;
    user.displayName = displayName;
    user.state = state;
    user.reasonCode = KDPRC_Success;
    return user;
}

}  // namespace

UserPrivilege::UserPrivilege(const std::string& role) : role(role) {}

std::string UserPrivilege::ToString() const {
    return "Role: " + role;
}

EndpointMediaSession::EndpointMediaSession(const std::string& sessionGuid)
    : sessionGuid(sessionGuid) {}

std::string EndpointMediaSession::ToString() const {
    return "Session GUID: " + sessionGuid + "Audi oMedia ID: " + audioMediaId +
           "Video Media ID: " + videoMediaId;
}

bool EndpointMediaSession::IsEqual(const std::string& other) const {
    return sessionGuid == other;
}

UserIdentity::UserIdentity(const std::string& uri) {
    this->uri = uri;
}

UserIdentity::UserIdentity(const std::vector<std::string>& endpointIds) {
    for (const std::string& id : endpointIds) {
        AddEndpointId(id);
    }
}

UserIdentity::UserIdentity(const std::string& uri, const std::vector<std::string>& endpointIds)
    : UserIdentity(endpointIds) {
    this->uri = uri;
}

std::string UserIdentity::ToString() const {
    std::string text = "URI: " + uri + "Alternate URI: " + alternateUri;
    for (std::size_t i = 0; i < endpointIds.size(); ++i) {
        text += ", EndpointID[" + std::to_string(i) + "]: " + endpointIds[i];
    }
    return text;
}

bool UserIdentity::IsEqual(const std::shared_ptr<User::Identity>& other) const {
    const auto theirs = std::dynamic_pointer_cast<UserIdentity>(other);
    if (!theirs) {
        return false;
    }
    for (const std::string& id : theirs->endpointIds) {
        if (std::find(endpointIds.begin(), endpointIds.end(), id) != endpointIds.end()) {
            return true;
        }
    }
    if (uri.empty() || theirs->uri.empty()) {
        return false;
    }
    if (SameAddress(uri, theirs->uri)) {
        return true;
    }
    return !alternateUri.empty() && SameAddress(alternateUri, theirs->uri);
}

bool UserIdentity::IsEmpty() const {
    return uri.empty();
}

void UserIdentity::AddEndpointId(const std::string& endpointId) {
    if (std::find(endpointIds.begin(), endpointIds.end(), endpointId) == endpointIds.end()) {
        endpointIds.push_back(endpointId);
    }
}

User UserBuilder::BuildUser(const std::string& uri, const std::string& displayName,
                            KDParticipantState state,
                            const std::shared_ptr<UserPrivilege>& privilege,
                            const std::vector<std::string>& endpointIds,
                            const User::MediaSessionCollection& sessions) {
    User user = MakeUser(std::make_shared<UserIdentity>(uri, endpointIds), displayName, state);
    user.privilege = privilege;
    user.mediaSessions = sessions;
    return user;
}

User UserBuilder::BuildUser(const std::string& uri, const std::string& displayName,
                            KDParticipantState state) {
    auto identity = std::make_shared<UserIdentity>(uri);
    identity->alternateUri = ::SipUtils::NormalizeUri(uri);
    return MakeUser(identity, displayName, state);
}

}  // namespace conference::lync
