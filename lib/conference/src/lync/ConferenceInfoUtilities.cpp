/*
 * Reads conference-info XML into a roster and folds later documents into a record held by the
 * caller. ReadRoster turns one document into users with their states, StartRecord begins a record
 * from it, and Merge applies the next ones. A RosterMark travels with the record and remembers the
 * conference, the last version, and whether full state has come or changes were missed, so record
 * and mark must be kept as a pair. UserIndex narrows down which stored users may match an incoming
 * one, and the identity's IsEqual makes the final decision.
 */
#include "conference/lync/ConferenceInfoUtilities.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "conference/lync/User.h"
#include "zor/log/Category.h"
#include "zor/sip/SipUtils.h"
#include "zor/webapi/lync/ConferenceInfo.h"

namespace conference::lync {

namespace ci = urn::ietf::params::xml::ns::conferenceInfo;

namespace {

zor::log::Category& Log() {
    // Looked up once, on first use, and kept for later calls.
    static zor::log::Category& category =
        zor::log::Category::GetInstance("conference.lync.confinfo");
    return category;
}

// A state attribute (none is "full").
RosterState RosterStateOf(const std::string& state) {
    if (state.empty() || state == "full") {
        return RosterState::Full;
    }
    if (state == "partial") {
        return RosterState::Partial;
    }
    if (state == "deleted") {
        return RosterState::Deleted;
    }
    // The throw reaches ReadRoster, so one unknown state, even on a single user, makes the whole
    // document unreadable.
    throw std::runtime_error("state '" + state + "' is not a state of the schema");
}

// An xs:unsignedInt written in decimal digits; none when absent.
std::optional<std::uint32_t> VersionOf(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be digits: "12a" stops at the "a" and throws. "4294967296" is one too
    // large for 32 bits and throws as well.
    if (error != std::errc() || stop != end || text.front() == '-' || text.front() == '+') {
        throw std::runtime_error("version '" + text + "' is not an unsigned 32-bit number");
    }
    return value;
}

// Only a repeat of the last position is left out. Filing 3, 5 and then 3 again gives 3, 5, 3, and
// Candidates removes the duplicate later.
void Append(std::unordered_map<std::string, std::vector<std::size_t>>& lists,
            const std::string& key, std::size_t position) {
    std::vector<std::size_t>& list = lists[key];
    if (list.empty() || list.back() != position) {
        list.push_back(position);
    }
}

void Gather(const std::unordered_map<std::string, std::vector<std::size_t>>& lists,
            const std::string& key, std::vector<std::size_t>& out) {
    // An unknown key adds nothing; find is used because operator[] would insert and cannot be
    // called on a const map.
    if (const auto found = lists.find(key); found != lists.end()) {
        out.insert(out.end(), found->second.begin(), found->second.end());
    }
}

// A partial user into its stored form: what it carries replaces or adds,
// the stored participant state stays. The stored parts are shared with
// copies handed out before, so changed parts are new objects.
void MergePartial(User& stored, const User& update) {
    // An empty name means the update carries none, so the stored name stays. A null privilege is
    // read the same way.
    if (!update.displayName.empty()) {
        stored.displayName = update.displayName;
    }
    if (update.privilege) {
        stored.privilege = update.privilege;
    }
    const auto storedIdentity = std::dynamic_pointer_cast<UserIdentity>(stored.identity);
    const auto updateIdentity = std::dynamic_pointer_cast<UserIdentity>(update.identity);
    // The merge needs the concrete type on both sides; otherwise the stored identity is left as it
    // is.
    if (storedIdentity && updateIdentity) {
        auto identity = std::make_shared<UserIdentity>(*storedIdentity);
        // A URI already stored wins over the one in the update, while endpoint ids are added to
        // those already held.
        if (identity->GetUri().empty()) {
            identity->SetUri(updateIdentity->GetUri());
        }
        for (const std::string& id : updateIdentity->GetEndpointIds()) {
            identity->AddEndpointId(id);
        }
        stored.identity = identity;
    }
    // Sessions are matched by their guid. Stored A and B with an update of B and C end as A, the
    // new B, and C. A session of another type has no guid to compare and is appended.
    for (const auto& session : update.mediaSessions) {
        const auto endpoint = std::dynamic_pointer_cast<EndpointMediaSession>(session);
        auto same = stored.mediaSessions.end();
        if (endpoint) {
            same = std::find_if(stored.mediaSessions.begin(), stored.mediaSessions.end(),
                                [&](const auto& held) { return held && held->IsEqual(endpoint->sessionGuid); });
        }
        if (same != stored.mediaSessions.end()) {
            *same = session;
        } else {
            stored.mediaSessions.push_back(session);
        }
    }
}

const char* StateText(RosterState state) {
    switch (state) {
        case RosterState::Full:
            return "full";
        case RosterState::Partial:
            return "partial";
        case RosterState::Deleted:
            return "deleted";
    }
    // Reached only by a value outside the enumerators above.
    return "?";
}

// Only the first role entry counts. No roles, an empty first entry and a failed read give null,
// which a partial merge takes as "keep the stored privilege".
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
    // These four values live across the loop, so the modes of both kinds can be worked out again
    // after each audio or video medium from what has been read so far.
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
            // Muting looks at audio alone, but hold needs both audio and video to be on hold.
            gathered.muted = ConferenceInfoUtilities::IsMuted(audioFilter, audioStatus);
            gathered.onHold = ConferenceInfoUtilities::IsOnHold(audioFilter, audioStatus) &&
                              ConferenceInfoUtilities::IsOnHold(videoFilter, videoStatus);
        } else if (type == "chat") {
            gathered.sessionGuid = entity;
            // Media after the first chat are not read: with audio, chat, video in that order, the
            // video leaves no trace in the session.
            break;
        }
    }
    // No guid means that no audio, video or chat medium was found, or that the entity itself is
    // empty; the session then carries nothing but the entity.
    if (gathered.sessionGuid.empty()) {
        return std::make_shared<EndpointMediaSession>(entity);
    }
    return std::make_shared<EndpointMediaSession>(gathered);
}

}  // namespace

// Callers get the roster as its base type; the version and user states that Merge needs are
// reached through ReadRoster.
std::shared_ptr<ConferenceInfo> ConferenceInfoUtilities::Deserialize(const std::string& document) {
    return ReadRoster(document);
}

// An exception anywhere in the reading gives null for the whole document, so a caller gets no
// half-read roster.
std::shared_ptr<RosterInfo> ConferenceInfoUtilities::ReadRoster(const std::string& document) {
    try {
        const ci::ConferenceInfoDocument parsed = ci::ConferenceInfoDocument::Factory::parse(document);
        const ci::ConferenceInfoDocument_ConferenceInfo root = parsed.getConferenceInfo();
        if (!root) {
            throw std::runtime_error("no conference-info element");
        }
        auto result = std::make_shared<RosterInfo>();
        result->entity = root.getEntity();
        result->state = RosterStateOf(root.getState());
        result->version = VersionOf(root.getVersion());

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
                    // A URI that holds both keys is filed as audio-video, because that test comes
                    // first. A later URI of the same kind replaces the earlier one, and URIs with
                    // neither key are skipped.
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
        // This is no failure: the result still carries the entity, state, version, organizer and
        // URIs read above.
        if (users.empty()) {
            Log().Debug("%s. Conference Info does not contains  <users> section. Processing is stopped.",
                        "Deserialize");
            return result;
        }
        for (const ci::User& user : users) {
            const RosterState rosterState = RosterStateOf(user.getState());
            // Partial and deleted users both read as disconnected. For a partial user already on
            // record this does not matter, since MergePartial leaves the stored participant state
            // alone.
            const KDParticipantState state =
                rosterState == RosterState::Full ? KDPS_Connected : KDPS_Disconnected;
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
            // Must grow in step with users, because Merge pairs the two lists by index.
            result->userStates.push_back(rosterState);
        }
        return result;
    } catch (const std::exception& e) {
        Log().Error("%s: Failed to deserialize conference-info. Reason: %s", "Deserialize", e.what());
        return nullptr;
    }
}

// The organizer and URIs are copied here because Merge does not touch them. If the first document
// is partial, Merge drops it, and the record starts without users and waits for a full one.
std::shared_ptr<ConferenceInfo> ConferenceInfoUtilities::StartRecord(const RosterInfo& document,
                                                                     RosterMark& mark) {
    auto record = std::make_shared<ConferenceInfo>();
    record->organizerURI = document.organizerURI;
    record->organizerDisplayName = document.organizerDisplayName;
    record->conferenceURIs = document.conferenceURIs;
    // An old mark would get in the way: with version 5 still held, a first document of version 3
    // would be ignored.
    mark = RosterMark();
    Merge(*record, mark, document);
    return record;
}

// Returns true when the document was applied. On false the record is untouched, though the mark
// may now say that changes were missed.
bool ConferenceInfoUtilities::Merge(ConferenceInfo& record, RosterMark& mark,
                                    const RosterInfo& document) {
    // Compared only when both sides name a conference; an empty entity on either side lets the
    // document through.
    if (!mark.entity.empty() && !document.entity.empty() && mark.entity != document.entity) {
        Log().Info("%s. Ignored a document of another conference: %s", "Merge",
                   document.entity.c_str());
        return false;
    }
    // Equal versions are ignored too. With 7 held, 6 and 7 are dropped and 8 goes on, and this
    // holds for full documents as well. Without a version on either side the test is skipped.
    if (mark.version && document.version && *document.version <= *mark.version) {
        Log().Debug("%s. Ignored version %u: version %u is held", "Merge", *document.version,
                    *mark.version);
        return false;
    }
    if (document.state == RosterState::Partial) {
        // A change against a roster that missed changes may leave users
        // who are gone since (RFC 4575 §4.1): only full state mends it.
        if (mark.missed) {
            Log().Debug("%s. Dropped a partial document: a full document is awaited", "Merge");
            return false;
        }
        if (!mark.full) {
            Log().Info("%s. A partial document came before a full one; it is dropped until a "
                       "full one comes",
                       "Merge");
            mark.missed = true;
            return false;
        }
        // With 4 held, 5 may be applied but 7 may not: 7 is above 5, and versions 5 to 6 are
        // logged as missed. Adding 1 cannot wrap round here, since the check above leaves only
        // documents with a version above the held one.
        if (mark.version && document.version && *document.version > *mark.version + 1) {
            Log().Info("%s. Versions %u to %u were missed; the partial document is dropped "
                       "until a full one comes",
                       "Merge", *mark.version + 1, *document.version - 1);
            mark.missed = true;
            return false;
        }
    }
    // Full and deleted documents both empty the list. A full one then fills it again below, while
    // a deleted one leaves it empty.
    if (document.state != RosterState::Partial) {
        record.users.clear();
    }
    if (document.state != RosterState::Deleted) {
        // Deleted users are marked and dropped at the end, so the filed
        // positions hold.
        UserCollection& users = record.users;
        UserIndex index(users, document.users.size());
        // Runs parallel to users, so a push to one needs a push to the other.
        std::vector<bool> gone(users.size(), false);
        bool anyGone = false;
        // Users marked as gone no longer match. One that is deleted and then listed again in the
        // same document is therefore added as a new entry.
        auto matches = [&](std::size_t position, const User& user) {
            return !gone[position] && users[position].identity &&
                   users[position].identity->IsEqual(user.identity);
        };
        for (std::size_t i = 0; i < document.users.size(); ++i) {
            const User& user = document.users[i];
            // A user without a recorded state counts as full.
            const RosterState state =
                i < document.userStates.size() ? document.userStates[i] : RosterState::Full;
            const std::vector<std::size_t> candidates = index.Candidates(user);
            if (state == RosterState::Deleted) {
                // Deletion marks every stored user that matches, whereas an update further down
                // changes only the first match.
                for (const std::size_t position : candidates) {
                    if (matches(position, user)) {
                        gone[position] = true;
                        anyGone = true;
                    }
                }
                continue;
            }
            const auto stored = std::find_if(candidates.begin(), candidates.end(),
                                             [&](std::size_t p) { return matches(p, user); });
            // An unknown user is added even when its state is partial, with just what the document
            // carries. Filing it at once lets a repeat later in the same document find this entry.
            if (stored == candidates.end()) {
                users.push_back(user);
                gone.push_back(false);
                index.File(users.size() - 1, user);
            } else if (state == RosterState::Full) {
                users[*stored] = user;
                // The new identity may have other ids or addresses, so it is filed again. Entries
                // under the old keys remain, and matches sorts out those that no longer fit.
                index.File(*stored, user);
            } else {
                MergePartial(users[*stored], user);
                // Files the merged user, not the update, so that the index has the ids from both.
                index.File(*stored, users[*stored]);
            }
        }
        if (anyGone) {
            // Closes the gaps in place and keeps the order. With the second of four users gone,
            // the third moves to position 1 and the fourth to 2, kept ends at 3, and the last slot
            // is erased.
            std::size_t kept = 0;
            for (std::size_t position = 0; position < users.size(); ++position) {
                if (!gone[position]) {
                    // Avoids moving a user onto itself while no gap has come yet.
                    if (kept != position) {
                        users[kept] = std::move(users[position]);
                    }
                    ++kept;
                }
            }
            users.erase(users.begin() + static_cast<std::ptrdiff_t>(kept), users.end());
        }
    }
    // The first entity seen stays for the life of the mark, so documents of other conferences can
    // be told apart.
    if (mark.entity.empty()) {
        mark.entity = document.entity;
    }
    // A document without a version leaves the held one, which later documents are still measured
    // against.
    if (document.version) {
        mark.version = document.version;
    }
    // A full or deleted document is a known starting point, so partial ones may follow again.
    if (document.state != RosterState::Partial) {
        mark.missed = false;
        mark.full = true;
    }
    Log().Debug("%s. Applied a %s document; %zu users held", "Merge", StateText(document.state),
                record.users.size());
    return true;
}

// Builds a coarse key: URIs that are the same address must share it, while different ones may,
// since IsEqual decides afterwards. "SIP:User@h" gives "sip:user@", with the host left out.
std::string ConferenceInfoUtilities::AddressKey(const std::string& uri) {
    // As the identity compares: cut at ";", "sip:" when no scheme is written.
    std::string text = ::SipUtils::NormalizeUri(uri);
    std::string::size_type colon = text.find(':');
    const std::string::size_type at = text.find('@');
    // A colon after the "@" belongs to a port. In "user@h:5060" the "@" is at 4 and the colon at
    // 6, so no scheme is written and "sip:" is put in front, which places the colon at 3.
    if (colon == std::string::npos || (at != std::string::npos && at < colon)) {
        text = "sip:" + text;
        colon = 3;
    }
    std::string scheme = text.substr(0, colon);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char can hold.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading "=" keeps these keys apart from the SIP ones, which begin with "sip".
    if (scheme != "sip" && scheme != "sips") {
        // Matched only as equal texts.
        return "=" + text;
    }
    // Equivalent SIP URIs have the same scheme and user, and a URI holds
    // an "@" only after its user information.
    const std::string rest = text.substr(colon + 1);
    const std::string::size_type end = rest.find('@');
    // URIs without a user share one key per scheme, so they are told apart only by IsEqual.
    if (end == std::string::npos) {
        return scheme + ":";
    }
    // Ends the user at ":" or "@", whichever comes first, which drops a password: "user:pw@h"
    // gives "user". In "user@h:5060" the "@" comes first. Escapes are resolved before lowercasing,
    // so that "%41" and "a" come out alike.
    std::string user = ::SipUtils::Unescape(rest.substr(0, std::min(end, rest.find(':'))));
    std::transform(user.begin(), user.end(), user.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme + ":" + user + "@";
}

// For fewer than kIndexedLookups lookups no keys are built, and Candidates offers the positions
// filed so far instead.
UserIndex::UserIndex(const UserCollection& users, std::size_t lookups)
    : m_scanned(lookups < kIndexedLookups) {
    for (std::size_t position = 0; position < users.size(); ++position) {
        File(position, users[position]);
    }
}

void UserIndex::File(std::size_t position, const User& user) {
    // Holds one more than the highest position filed. It is updated before the early return
    // because the scan has nothing else to go by.
    m_filed = std::max(m_filed, position + 1);
    if (m_scanned || !user.identity) {
        return;
    }
    const auto* identity = dynamic_cast<const UserIdentity*>(user.identity.get());
    // No keys can be drawn from an identity of another type, so its position is kept apart and
    // offered in every keyed lookup.
    if (identity == nullptr) {
        if (m_other.empty() || m_other.back() != position) {
            m_other.push_back(position);
        }
        return;
    }
    for (const std::string& id : identity->GetEndpointIds()) {
        Append(m_byEndpoint, id, position);
    }
    if (!identity->GetUri().empty()) {
        Append(m_byAddress, ConferenceInfoUtilities::AddressKey(identity->GetUri()), position);
    }
    // Filed under the same map as the main URI, so a user who arrives under the alternate address
    // is found too.
    if (!identity->GetAlternateUri().empty()) {
        Append(m_byAddress, ConferenceInfoUtilities::AddressKey(identity->GetAlternateUri()),
               position);
    }
}

// Gives positions that may match, in ascending order and without duplicates; the caller still has
// to compare identities. A user without an identity has no candidates.
std::vector<std::size_t> UserIndex::Candidates(const User& user) const {
    std::vector<std::size_t> out;
    if (!user.identity) {
        return out;
    }
    if (m_scanned) {
        // With 3 positions filed this yields 0, 1 and 2.
        out.resize(m_filed);
        std::iota(out.begin(), out.end(), std::size_t{0});
        return out;
    }
    out = m_other;
    if (const auto* identity = dynamic_cast<const UserIdentity*>(user.identity.get())) {
        for (const std::string& id : identity->GetEndpointIds()) {
            Gather(m_byEndpoint, id, out);
        }
        if (!identity->GetUri().empty()) {
            Gather(m_byAddress, ConferenceInfoUtilities::AddressKey(identity->GetUri()), out);
        }
    }
    // Sorting brings duplicates together for unique and puts the lowest position first. Position 4
    // from m_other, 2 and 4 by endpoint and 2 by address end as 2, 4.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Gives the lowest matching position. The bounds check covers a list that has become shorter than
// the index knows.
std::optional<std::size_t> UserIndex::Find(const UserCollection& users, const User& user) const {
    for (const std::size_t position : Candidates(user)) {
        if (position < users.size() && users[position].identity &&
            users[position].identity->IsEqual(user.identity)) {
            return position;
        }
    }
    return std::nullopt;
}

// Writes only the three values that belong to the medium's own kind; a medium that is neither
// audio nor video changes nothing.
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
    // The filter is read last, so when only it fails the id and status are already stored. A
    // failed read of the status keeps the earlier status and also sets the filter to unblocked.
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

// Combines what the endpoint negotiated with whether its media is let in. A blocked filter takes
// away sending: send-receive becomes receive-only, and send-only becomes none. Unblocked, the
// three active statuses map straight across, and other pairs give none.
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

// Receive-only counts as muted whether it comes from a blocked filter or from an unblocked
// endpoint that only receives.
bool ConferenceInfoUtilities::IsMuted(int ingressFilter, int status) {
    return MediaStatusToMediaMode(ingressFilter, status) == KDMM_RECVONLY;
}

// Both conditions are needed: an inactive medium with an unblocked filter is not on hold, it
// merely has no mode.
bool ConferenceInfoUtilities::IsOnHold(int ingressFilter, int status) {
    return ingressFilter == kFilterBlock && status == kStatusInactive;
}

}  // namespace conference::lync
