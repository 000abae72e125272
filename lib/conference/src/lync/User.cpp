/*
 * Models conference participants and decides when two of them are the same. An identity carries a
 * URI, an alternate URI and a list of endpoint ids; comparison tries shared endpoint ids first and
 * falls back to SIP address equivalence, with a cheap test that rules out most differing users
 * early. The same fields yield index keys, and setters report a change only when a value really
 * differs. The builders at the end assemble complete users around such an identity.
 */
#include "conference/lync/User.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "conference/lync/ConferenceInfoUtilities.h"
#include "zor/sip/SipUriEquivalence.h"
#include "zor/sip/SipUtils.h"

namespace conference::lync {

namespace {

// The URI cut at its first ";".
std::string_view Cut(std::string_view uri) {
    // Without a ";" find returns npos, and substr then keeps the whole text.
    return uri.substr(0, uri.find(';'));
}

// The URI cut at its first ";", with "sip:" in front when it names no scheme.
std::string Comparable(std::string_view uri) {
    const std::string_view text = Cut(uri);
    const std::size_t colon = text.find(':');
    // A colon counts as the end of a scheme only when no "@" comes before it. In "bob@host:5060"
    // the colon belongs to the port, so the result is "sip:bob@host:5060".
    const bool scheme = colon != std::string_view::npos &&
                        text.substr(0, colon).find('@') == std::string_view::npos;
    return scheme ? std::string(text) : "sip:" + std::string(text);
}

// The user and password of a URI that names its scheme and holds no escape
// in them, as written (empty without an "@" before the first ";"); nothing
// for other URIs. Read up to the "@" only.
std::optional<std::string_view> PlainUserinfo(std::string_view uri) {
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        switch (uri[i]) {
            case ':':
                if (colon == std::string_view::npos) {
                    colon = i;
                }
                break;
            case '@':
                // An "@" before any colon means there is no scheme, as in "bob@host"; the caller
                // then has to take the full comparison.
                if (colon == std::string_view::npos) {
                    return std::nullopt;
                }
                // For "sip:bob:pw@host" the first colon is at 3 and the "@" at 10, so the six
                // characters "bob:pw" are returned.
                return uri.substr(colon + 1, i - colon - 1);
            case '%':
                // An escape can spell the same user differently, "%62ob" for "bob", so the raw
                // text proves nothing here.
                if (colon != std::string_view::npos) {
                    return std::nullopt;
                }
                break;
            case ';':
                return colon == std::string_view::npos ? std::nullopt
                                                       : std::optional<std::string_view>("");
            default:
                break;
        }
    }
    return colon == std::string_view::npos ? std::nullopt : std::optional<std::string_view>("");
}

// Equal texts, or SIP URIs RFC 3261 holds equivalent; other schemes (tel:)
// match only as equal texts. Equivalent URIs have equal users and passwords,
// which without escapes are their texts: other ones are told apart without
// reading the URIs, as rosters compare every user with every other.
bool SameAddress(const std::string& a, const std::string& b) {
    // The shortcut can only reject, and only when both sides are plain. Equal users still need the
    // host compared below.
    const std::optional<std::string_view> leftUser = PlainUserinfo(a);
    if (leftUser) {
        const std::optional<std::string_view> rightUser = PlainUserinfo(b);
        if (rightUser && *leftUser != *rightUser) {
            return false;
        }
    }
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
    SetUri(uri);
}

UserIdentity::UserIdentity(const std::vector<std::string>& endpointIds) {
    for (const std::string& id : endpointIds) {
        AddEndpointId(id);
    }
}

// Delegates to the endpoint id constructor, so duplicate ids are dropped here too, and sets the
// URI afterwards.
UserIdentity::UserIdentity(const std::string& uri, const std::vector<std::string>& endpointIds)
    : UserIdentity(endpointIds) {
    SetUri(uri);
}

std::string UserIdentity::ToString() const {
    std::string text = "URI: " + GetUri() + "Alternate URI: " + m_alternateUri;
    for (std::size_t i = 0; i < m_endpointIds.size(); ++i) {
        text += ", EndpointID[" + std::to_string(i) + "]: " + m_endpointIds[i];
    }
    return text;
}

// Not symmetric: this object's alternate URI is compared with the other's URI, but the other's
// alternate URI is not looked at. One shared non-empty endpoint id is enough, even when the URIs
// differ or are missing.
bool UserIdentity::IsEqual(const std::shared_ptr<User::Identity>& other) const {
    // A null pointer or another kind of identity both give null here and compare as different.
    const auto* theirs = dynamic_cast<const UserIdentity*>(other.get());
    if (theirs == nullptr) {
        return false;
    }
    // An endpoint without entity names no endpoint.
    for (const std::string& id : theirs->m_endpointIds) {
        if (!id.empty() &&
            std::find(m_endpointIds.begin(), m_endpointIds.end(), id) != m_endpointIds.end()) {
            return true;
        }
    }
    if (GetUri().empty() || theirs->GetUri().empty()) {
        return false;
    }
    if (SameAddress(GetUri(), theirs->GetUri())) {
        return true;
    }
    return !m_alternateUri.empty() && SameAddress(m_alternateUri, theirs->GetUri());
}

bool UserIdentity::IsEmpty() const {
    return GetUri().empty();
}

// The prefixes "e:" and "a:" keep an endpoint id from colliding with an address of the same text.
// Keys only nominate candidates: an empty endpoint id still yields "e:", which IsEqual does not
// accept as a match.
bool UserIdentity::IndexKeys(KeyUse use, std::vector<std::string>& keys) const {
    for (const std::string& endpointId : m_endpointIds) {
        keys.push_back("e:" + endpointId);
    }
    // IsEqual compares this URI and alternate URI with the other's URI, and
    // only when both URIs are set.
    if (!GetUri().empty()) {
        keys.push_back("a:" + ConferenceInfoUtilities::AddressKey(GetUri()));
        // The alternate URI is added for filing only, which mirrors the one-sided comparison in
        // IsEqual.
        if (use == KeyUse::Filing && !m_alternateUri.empty()) {
            keys.push_back("a:" + ConferenceInfoUtilities::AddressKey(m_alternateUri));
        }
    }
    return true;
}

void UserIdentity::AddEndpointId(const std::string& endpointId) {
    if (std::find(m_endpointIds.begin(), m_endpointIds.end(), endpointId) == m_endpointIds.end()) {
        m_endpointIds.push_back(endpointId);
        NoteChanged();
    }
}

// Keeps the first of each duplicate in the given order, so a, b, a becomes a, b. The comparison
// below is order-sensitive: b, a after a, b counts as a change.
void UserIdentity::SetEndpointIds(const std::vector<std::string>& ids) {
    std::vector<std::string> listed;
    for (const std::string& endpointId : ids) {
        if (std::find(listed.begin(), listed.end(), endpointId) == listed.end()) {
            listed.push_back(endpointId);
        }
    }
    if (listed != m_endpointIds) {
        m_endpointIds = std::move(listed);
        NoteChanged();
    }
}

void UserIdentity::SetAlternateUri(const std::string& value) {
    if (m_alternateUri != value) {
        m_alternateUri = value;
        NoteChanged();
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
    // This overload has no endpoint ids to match on, so it stores the normalized form of the URI
    // as a second address for IsEqual to try.
    identity->SetAlternateUri(::SipUtils::NormalizeUri(uri));
    return MakeUser(identity, displayName, state);
}

}  // namespace conference::lync
