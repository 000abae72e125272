/*
 * Collects conference state that arrives piecemeal: each setter merges its input into the stored
 * fields, and two of them raise a presence flag when the value really changes.
 */
#include "conference/ConferenceInfo.h"

#include "zor/log/Category.h"

namespace conference {

const char* const ConferenceInfo::AudioVideoConfKey = "audio-video";
const char* const ConferenceInfo::ChatConfKey = "chat";

ConferenceInfo::ConferenceInfo() : m_log(zor::log::Category::GetInstance("conference.confinfo")) {}

void ConferenceInfo::SetActiveSpeaker(const std::string& activeSpeaker,
                                      const std::string& previousActiveSpeaker) {
    // The flag goes up only on a change, while the previous speaker below is stored on every call.
    if (activeSpeaker != activeSpeakerId) {
        activeSpeakerId = activeSpeaker;
        isActiveSpeakerPresent = true;
    }
    previousActiveSpeakerId = previousActiveSpeaker;
}

void ConferenceInfo::SetIsMuteAll(bool muteAll, const std::vector<std::string>& list) {
    const int state = muteAll ? 1 : 0;
    // state is 0 or 1, so a stored -1 never matches and the update goes through. Repeating the
    // current state leaves list and flag as they were.
    if (muteAllState != -1 && muteAllState == state) {
        return;
    }
    muteAllState = state;
    isMuteAllPresent = true;
    muteAllList = list;
}

void ConferenceInfo::SetUsers(const UserCollection& newUsers) {
    for (const User& user : newUsers) {
        auto stored = users.end();
        // A user without an identity can't be matched and is appended each time. A match is
        // overwritten whole, and stored users absent from newUsers stay.
        if (user.identity) {
            for (auto it = users.begin(); it != users.end(); ++it) {
                if (it->identity && it->identity->IsEqual(user.identity)) {
                    stored = it;
                    break;
                }
            }
        }
        if (stored != users.end()) {
            *stored = user;
        } else {
            users.push_back(user);
        }
    }
}

}  // namespace conference
