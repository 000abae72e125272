/*
 * Implements the identity, privileges and media sessions of a conference user, and works out which
 * actions a participant may take. Identities are compared by call ID, then by ID, then by SIP URI
 * equivalence. IndexKeys produces texts that matching identities share, so that candidates can be
 * looked up by key before IsEqual decides. UserBuilder assembles users, its short overloads
 * filling in defaults for the long one. The functions at the end turn privileges and announced
 * features into action bits.
 */
#include "conference/csta/User.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <typeinfo>

#include "conference/Utils.h"
#include "zor/log/Category.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUriEquivalence.h"

namespace conference::csta {

namespace {

zor::log::Category& Log() {
    // The reference is looked up once and then reused; initialisation of a function-local static
    // is thread-safe.
    static zor::log::Category& category = zor::log::Category::GetInstance("conference.user");
    return category;
}

const char* Digit(bool flag) {
    return flag ? "1" : "0";
}

bool IsUnreserved(char c) {
    // The cast matters: std::isalnum is undefined for negative values, which a plain char holding
    // a non-ASCII byte can have.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
}

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Gives -1 for a character that is no hex digit, so a caller can test and convert with one
// function. For 'B' the lowered 'b' gives 1 + 10 = 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Appends to `key` a text that any two SIP or SIPS URIs RFC 3261 holds
// equivalent share: the scheme lowered and, when the URI has user
// information, its user unescaped and lowered. False, and nothing appended,
// for other texts, which are equivalent to nothing.
bool AppendUriKey(std::string_view uri, std::string& key) {
    const auto starts = [&](std::string_view prefix) {
        return uri.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), uri.begin(), [](char a, char b) {
                   // Only the URI's character is lowered, so the prefix passed in must already be
                   // lower case. "SIP:" in the URI then matches "sip:".
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    const std::string_view scheme = starts("sips:") ? "sips:" : starts("sip:") ? "sip:" : "";
    if (scheme.empty()) {
        return false;
    }
    key += scheme;
    // The user information as the URI reader takes it: user characters,
    // then password characters after one ":", and an "@".
    const std::size_t start = scheme.size();
    std::size_t colon = std::string_view::npos;
    // Scans for the "@" that ends the user information. If the scan stops early or runs out, the
    // key stays at the scheme alone: "sip:example.com" gives "sip:". For "sip:Bob%41:pw@host" the
    // user is "Bob%41", %41 is 65 or 'A', and the key becomes "sip:boba@". Host and password are
    // left out, so different URIs may share a key; the key narrows a search and does not prove
    // equality.
    for (std::size_t i = start; i < uri.size(); ++i) {
        const char c = uri[i];
        if (c == '@') {
            // The user unescaped as SipUtils::Unescape does, and lowered.
            const std::string_view user =
                uri.substr(start, (colon == std::string_view::npos ? i : colon) - start);
            for (std::size_t j = 0; j < user.size(); ++j) {
                char u = user[j];
                if (u == '%' && j + 2 < user.size() && HexValue(user[j + 1]) >= 0 &&
                    HexValue(user[j + 2]) >= 0) {
                    u = static_cast<char>(HexValue(user[j + 1]) * 16 + HexValue(user[j + 2]));
                    // Together with the loop's own increment this steps over the whole
                    // three-character escape.
                    j += 2;
                }
                key += static_cast<char>(std::tolower(static_cast<unsigned char>(u)));
            }
            key += '@';
            break;
        }
        // After the first ":" a smaller set of characters is accepted. A second ":" or a ";" then
        // ends the scan, and the key keeps only the scheme.
        const bool password = colon != std::string_view::npos;
        if (c == '%' && i + 2 < uri.size() && IsHex(uri[i + 1]) && IsHex(uri[i + 2])) {
            i += 2;
        } else if (c == ':' && !password) {
            colon = i;
        } else if (!IsUnreserved(c) && std::string_view(password ? "&=+$," : "&=+$,;?/").find(c) ==
                                           std::string_view::npos) {
            break;
        }
    }
    return true;
}

}  // namespace

UserIdentity::UserIdentity(const std::string& callId) : m_callId(callId) {}

UserIdentity::UserIdentity(const std::string& uri, const std::string& callId) : m_callId(callId) {
    SetUri(uri);
}

// Both URIs go through Utils::MaskedPassword because IsEqual writes this text to the trace log.
std::string UserIdentity::ToString() const {
    return "URI: " + Utils::MaskedPassword(GetUri()) +
           " Secure URI: " + Utils::MaskedPassword(GetSecureUri()) + " Call ID: " + m_callId;
}

// The strongest value that both sides have decides: two different call IDs mean unequal, even when
// the URIs are the same. A value missing on one side is passed over, and the next kind is tried.
bool UserIdentity::IsEqual(const std::shared_ptr<User::Identity>& other) const {
    // An identity of exactly this class needs no search of the hierarchy.
    const User::Identity* given = other.get();
    // The null test must come first, since typeid on a dereferenced null pointer throws. The
    // dynamic_cast branch still accepts classes derived from this one and turns null into null.
    const auto* theirs = given != nullptr && typeid(*given) == typeid(UserIdentity)
                             ? static_cast<const UserIdentity*>(given)
                             : dynamic_cast<const UserIdentity*>(given);
    if (theirs == nullptr) {
        return false;
    }
    // Tested beforehand so that the two texts are not built for each comparison while tracing is
    // off.
    if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
        Log().Trace("%s: User A: %s User B: %s", "IsEqual", ToString().c_str(),
                    theirs->ToString().c_str());
    }
    if (!m_callId.empty() && !theirs->m_callId.empty()) {
        return m_callId == theirs->m_callId;
    }
    if (!GetId().empty() && !theirs->GetId().empty()) {
        return GetId() == theirs->GetId();
    }
    // Unlike a call ID or ID mismatch, a mismatch here is not final: the secure URI may still
    // match below.
    if (!GetUri().empty() && !theirs->GetUri().empty() && IsUriEqual(GetUri(), theirs->GetUri())) {
        return true;
    }
    return IsUriEqual(GetSecureUri(), theirs->GetUri()) ||
           IsUriEqual(GetSecureUri(), theirs->GetSecureUri());
}

// Only the call ID counts, so an identity that holds just a URI is reported as empty too.
bool UserIdentity::IsEmpty() const {
    return m_callId.empty();
}

bool UserIdentity::IndexKeys(KeyUse, std::vector<std::string>& keys) const {
    // Equal call IDs, equal IDs, or equivalent URIs (either of this one's
    // against either of the other's covers all IsEqual compares).
    if (!m_callId.empty()) {
        // The prefixes keep the kinds apart: call ID "5" becomes "c:5" and ID "5" becomes "i:5",
        // so they do not meet in an index.
        keys.push_back("c:" + m_callId);
    }
    if (!GetId().empty()) {
        keys.push_back("i:" + GetId());
    }
    for (const std::string* text : {&GetUri(), &GetSecureUri()}) {
        if (!text->empty()) {
            std::string key = "a:";
            // Two characters for "a:" plus the URI's length are enough for the whole key, since
            // lowering keeps the length and unescaping shortens it.
            key.reserve(text->size() + 2);
            if (AppendUriKey(*text, key)) {
                keys.push_back(std::move(key));
            }
        }
    }
    return true;
}

void UserIdentity::SetCallId(const std::string& value) {
    // Setting the value already held is no change, so NoteChanged is not called for it.
    if (m_callId != value) {
        m_callId = value;
        NoteChanged();
    }
}

bool UserIdentity::IsUriEqual(const std::string& a, const std::string& b) const {
    // An empty text is no address: nothing to read.
    if (a.empty() || b.empty()) {
        return false;
    }
    // The lookups for one event compare the same two addresses again and
    // again: the last verdict of this thread is kept.
    thread_local std::string lastA;
    thread_local std::string lastB;
    thread_local bool lastVerdict = false;
    // The texts are compared exactly and in order, so the same pair swapped is worked out again.
    // The initial empty texts cannot match by accident, because empty arguments have returned
    // already.
    if (a != lastA || b != lastB) {
        lastVerdict = zor::sip::IsSipUriEquivalent(a, b);
        lastA = a;
        lastB = b;
    }
    return lastVerdict;
}

UserPrivilege::UserPrivilege(bool clearConnection, bool holdCall, bool makeCall, bool retrieveCall)
    : clearConnectionPermitted(clearConnection),
      holdCallPermitted(holdCall),
      makeCallPermitted(makeCall),
      retrieveCallPermitted(retrieveCall) {}

std::string UserPrivilege::ToString() const {
    return std::string("Clear Connection Permitted: ") + Digit(clearConnectionPermitted) +
           ", Hold Call Permitted: " + Digit(holdCallPermitted) +
           ", Make Call Permitted: " + Digit(makeCallPermitted) +
           ", Retrieve Call Permitted: " + Digit(retrieveCallPermitted);
}

CallMediaSession::CallMediaSession(const std::string& callId) : callId(callId) {}

std::string CallMediaSession::ToString() const {
    return "Call ID: " + callId;
}

bool CallMediaSession::IsEqual(const std::string& other) const {
    return callId == other;
}

// The other overloads end here, so a new user field needs its value set in one place.
User UserBuilder::BuildUser(const std::string& uri, const std::string& displayName,
                            KDParticipantState state,
                            const std::shared_ptr<UserPrivilege>& privilege,
                            const std::string& callId, const User::MediaSessionCollection& sessions,
                            bool maintenance, bool highPriority) {
    User user;
    user.identity = std::make_shared<UserIdentity>(uri, callId);
    user.displayName = displayName;
    user.state = state;
    user.privilege = privilege;
    user.mediaSessions = sessions;
    user.isMaintainance = maintenance;
    user.isHighPriority = highPriority;
    return user;
}

User UserBuilder::BuildUser(const std::string& uri, const std::string& displayName,
                            KDParticipantState state) {
    return BuildUser(uri, displayName, state, nullptr, std::string(), {}, false, false);
}

// For a user known by call ID alone; with an empty URI the identity cannot match by address,
// because IsUriEqual rejects empty texts.
User UserBuilder::BuildUser(const std::string& callId, KDParticipantState state) {
    return BuildUser(std::string(), std::string(), state, nullptr, callId, {}, false, false);
}

User UserBuilder::BuildUser(const std::string& callId,
                            const User::MediaSessionCollection& sessions) {
    return BuildUser(std::string(), std::string(), kParticipantStateNotSet, nullptr, callId,
                     sessions, false, false);
}

// High priority overrides the privileges altogether. Otherwise mute and unmute are granted without
// a condition, and hanging up depends on the clear-connection privilege.
std::uint64_t OwnParticipantActions(const UserPrivilege& privilege, bool highPriority) {
    if (highPriority) {
        return kAllActions;
    }
    std::uint64_t actions = kActionMute | kActionUnmute;
    if (privilege.clearConnectionPermitted) {
        actions |= kActionHangup;
    }
    return actions;
}

// Two sources are combined: hold, resume and hangup follow the own user's privileges, while mute
// and unmute follow the features. With holdCallPermitted and muteParticipant set alone, the result
// is kActionHold | kActionMute.
std::uint64_t OtherParticipantActions(const UserPrivilege& ownPrivilege,
                                      const responses::SupportedFeatures& features) {
    std::uint64_t actions = 0;
    if (ownPrivilege.holdCallPermitted) {
        actions |= kActionHold;
    }
    if (ownPrivilege.retrieveCallPermitted) {
        actions |= kActionResume;
    }
    if (ownPrivilege.clearConnectionPermitted) {
        actions |= kActionHangup;
    }
    if (features.muteParticipant) {
        actions |= kActionMute;
    }
    if (features.unmuteParticipant) {
        actions |= kActionUnmute;
    }
    return actions;
}

// High priority only switches features on and never off; the rest keep their announced values. The
// work is done on a copy, so the announced set stays available.
responses::SupportedFeatures FeaturesInForce(const responses::SupportedFeatures& announced,
                                             bool ownHighPriority) {
    responses::SupportedFeatures features = announced;
    if (ownHighPriority) {
        features.muteParticipant = true;
        features.unmuteParticipant = true;
        features.muteAll = true;
        features.unmuteAll = true;
        features.monitorStop = true;
        features.conferenceLock = true;
    }
    return features;
}

}  // namespace conference::csta
