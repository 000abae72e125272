#pragma once

// A snapshot of conference state that a flavour decodes from the engine's
// notifications, and that a state context adopts or merges into its own.

#include <map>
#include <string>
#include <vector>

#include "conference/User.h"

namespace zor::log {
class Category;
}

namespace conference {

class ConferenceInfo {
public:
    static const char* const AudioVideoConfKey;
    static const char* const ChatConfKey;

    ConferenceInfo();

    // A new speaker sets the present flag; the same speaker only updates
    // the previous speaker.
    void SetActiveSpeaker(const std::string& activeSpeakerId,
                          const std::string& previousActiveSpeakerId);
    // A known, unchanged state keeps its list; any other sets the state, the
    // present flag and the list.
    void SetIsMuteAll(bool muteAll, const std::vector<std::string>& list);
    // Each user replaces the first stored one with an equal identity, or is
    // appended; stored users keep their places and are never dropped.
    void SetUsers(const UserCollection& users);

    UserCollection users;
    std::map<std::string, std::string> conferenceURIs;
    std::string organizerURI;
    std::string organizerDisplayName;
    // -1 unknown, else 0 or 1.
    int muteAllState = -1;
    std::vector<std::string> muteAllList;
    bool isMuteAllPresent = false;
    bool isActiveSpeakerPresent = false;
    std::string activeSpeakerId;
    std::string previousActiveSpeakerId;

private:
    [[maybe_unused]] zor::log::Category& m_log;
};

}  // namespace conference
