#pragma once

// Reads a Lync focus's conference-info document (RFC 4575 with Microsoft's
// extensions) into a conference snapshot.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "conference/ConferenceInfo.h"
#include "zor/endpoint/MediaModes.h"

namespace urn::ietf::params::xml::ns::conferenceInfo {
class Media;
}

namespace conference::lync {

// The "state" attribute of a document or a user: what the element stands
// for against what the reader already holds.
enum class RosterState { Full, Partial, Deleted };

// One document as read: the conference information, the root's entity,
// version and state, and the state attribute of each user, in the order of
// `users`.
class RosterInfo : public ConferenceInfo {
public:
    std::string entity;
    // Empty when the document carries none.
    std::optional<std::uint32_t> version;
    RosterState state = RosterState::Full;
    std::vector<RosterState> userStates;
};

// The conference and version of the roster a record holds; empty until the
// first document was taken.
struct RosterMark {
    std::string entity;
    std::optional<std::uint32_t> version;
    // Versions were missed: the record may hold users gone since, and only
    // a full document is taken until one comes.
    bool missed = false;
    // A full document was applied: partials have a roster to change.
    bool full = false;
};

// Where the users of a collection are filed by what a Lync identity can be
// equal to another by: each endpoint ID and the address key of each URI.
// Identities of another flavour are always candidates. Filing anew adds
// keys and keeps the old ones, so a candidate may no longer match. For a
// few lookups filing costs more than it saves: every filed position is then
// a candidate.
class UserIndex {
public:
    // Fewer lookups are expected to look through every user.
    static constexpr std::size_t kIndexedLookups = 8;

    UserIndex() = default;
    explicit UserIndex(const UserCollection& users, std::size_t lookups = kIndexedLookups);

    void File(std::size_t position, const User& user);
    // Ascending positions that hold every user equal to `user` (none for a
    // user without identity), and maybe others.
    std::vector<std::size_t> Candidates(const User& user) const;
    // The first user of `users`, as filed, whose identity is equal to the
    // user's; none when there is none.
    std::optional<std::size_t> Find(const UserCollection& users, const User& user) const;

private:
    using Lists = std::unordered_map<std::string, std::vector<std::size_t>>;
    bool m_scanned = false;
    std::size_t m_filed = 0;
    Lists m_byEndpoint;
    Lists m_byAddress;
    std::vector<std::size_t> m_other;
};

struct ConferenceInfoUtilities {
    // Status and filter are the schema's values in their order: "recvonly" 0
    // to "inactive" 3; "block" 0, "unblock" 1; -1 when not read.
    static constexpr int kStatusRecvOnly = 0;
    static constexpr int kStatusSendOnly = 1;
    static constexpr int kStatusSendRecv = 2;
    static constexpr int kStatusInactive = 3;
    static constexpr int kFilterBlock = 0;
    static constexpr int kFilterUnblock = 1;
    static constexpr int kNotRead = -1;

    // The organizer, the MCU URIs and the users of the document; empty when
    // the document cannot be read.
    static std::shared_ptr<ConferenceInfo> Deserialize(const std::string& document);
    // The same record with the document's entity, version and states; a
    // version that is not an unsigned 32-bit decimal, or a state outside
    // the schema, makes the document unreadable.
    static std::shared_ptr<RosterInfo> ReadRoster(const std::string& document);

    // The record a first document starts: its organizer, MCU URIs and the
    // users it does not delete; `mark` takes its entity and version.
    static std::shared_ptr<ConferenceInfo> StartRecord(const RosterInfo& document,
                                                       RosterMark& mark);
    // Applies a later document to `record` (the users only): false, and
    // nothing changed, for another conference's document or a version not
    // newer than the mark's, and for a partial document whose version skips
    // versions or that comes while versions are missed (`mark.missed` then
    // holds until a full document is applied). A full document replaces
    // the users; a full user replaces its match, a partial one is merged
    // into it (its state kept), a deleted one removes it; unmatched ones
    // are appended.
    static bool Merge(ConferenceInfo& record, RosterMark& mark, const RosterInfo& document);

    // One media element into the audio or the video outputs by its type; an
    // unreadable id, status or filter leaves what was read and sets the
    // filter to unblock.
    static void DetermineEndpointMediaAVState(
        const urn::ietf::params::xml::ns::conferenceInfo::Media& media, int& audioStatus,
        int& audioIngressFilter, int& videoStatus, int& videoIngressFilter,
        std::string& audioMediaId, std::string& videoMediaId);

    // A text equal for any two URIs a Lync identity holds the same address
    // (equal texts once cut at ";" with "sip:" assumed, or equivalent SIP
    // URIs): the SIP scheme and the unescaped user lowered, or the whole
    // text for another scheme. Different addresses may share a key.
    static std::string AddressKey(const std::string& uri);

    static KDMediaMode MediaStatusToMediaMode(int ingressFilter, int status);
    static bool IsMuted(int ingressFilter, int status);
    static bool IsOnHold(int ingressFilter, int status);
};

}  // namespace conference::lync
