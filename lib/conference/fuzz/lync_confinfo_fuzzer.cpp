// Gives any input, as a focus's conference-info document, to the Lync roster
// reader. Nothing may escape it, and what it yields keeps the model's rules:
// MCU URIs under the two known keys only, endpoint IDs once each (an empty
// one matching nobody), every session named by one of its user's endpoints,
// muted only when receiving only, on hold only without audio and video
// modes, one state per user.
// The record the document starts holds no more users than it names, and
// merging the document again changes nothing unless it has no version.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "conference/lync/ConferenceInfoUtilities.h"
#include "conference/lync/User.h"

using namespace conference;

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool KnownMode(KDMediaMode mode) {
    return mode == KDMM_NONE || mode == KDMM_RECVONLY || mode == KDMM_SENDONLY ||
           mode == KDMM_SENDRECV;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::shared_ptr<lync::RosterInfo> info = lync::ConferenceInfoUtilities::ReadRoster(text);
    if (!info) {
        return 0;
    }
    check(info->userStates.size() == info->users.size());
    lync::RosterMark mark;
    const std::shared_ptr<ConferenceInfo> record =
        lync::ConferenceInfoUtilities::StartRecord(*info, mark);
    check(record->users.size() <= info->users.size());
    const std::size_t held = record->users.size();
    const bool applied = lync::ConferenceInfoUtilities::Merge(*record, mark, *info);
    if (info->state == lync::RosterState::Partial) {
        // A partial document has no roster to change: it waits for a full one.
        check(mark.missed && !mark.version && held == 0 && !applied);
    } else {
        check(mark.version == info->version && mark.entity == info->entity);
        check(applied == !info->version.has_value());
    }
    if (!applied) {
        check(record->users.size() == held);
    }
    for (const auto& [key, uri] : info->conferenceURIs) {
        check(key == ConferenceInfo::AudioVideoConfKey || key == ConferenceInfo::ChatConfKey);
        check(uri.find(key) != std::string::npos);
    }
    for (const User& user : info->users) {
        const auto identity = std::dynamic_pointer_cast<lync::UserIdentity>(user.identity);
        check(identity != nullptr);
        const std::set<std::string> ids(identity->GetEndpointIds().begin(),
                                        identity->GetEndpointIds().end());
        // An empty ID (an endpoint without entity) names no endpoint.
        const bool named =
            std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return !id.empty(); });
        if (named) {
            check(identity->IsEqual(identity));
        } else if (identity->GetUri().empty()) {
            check(!identity->IsEqual(identity));
        }
        check(ids.size() == identity->GetEndpointIds().size());
        check(user.mediaSessions.size() >= ids.size());
        check(user.state == KDPS_Connected || user.state == KDPS_Disconnected);
        check(user.reasonCode == KDPRC_Success);
        if (user.privilege) {
            check(std::dynamic_pointer_cast<lync::UserPrivilege>(user.privilege) != nullptr);
        }
        for (const auto& base : user.mediaSessions) {
            const auto session = std::dynamic_pointer_cast<lync::EndpointMediaSession>(base);
            check(session != nullptr);
            check(ids.count(session->sessionGuid) == 1);
            check(KnownMode(session->audioMode) && KnownMode(session->videoMode));
            check(!session->muted || session->audioMode == KDMM_RECVONLY);
            check(!session->onHold ||
                  (session->audioMode == KDMM_NONE && session->videoMode == KDMM_NONE));
        }
    }
    return 0;
}
