#pragma once

namespace conference::csta::responses {

// What the conference engine offers, as its GetCSTAFeatures answer lists it.
struct SupportedFeatures {
    bool holdCall = false;
    bool retrieveCall = false;
    bool clearConnection = false;
    bool muteParticipant = false;
    bool unmuteParticipant = false;
    bool muteAll = false;
    bool unmuteAll = false;
    bool monitorStop = false;
    bool conferenceLock = false;
    bool makeCall = false;
    bool videoLayout = false;
    bool videoLayoutPane = false;

    bool operator==(const SupportedFeatures&) const = default;
};

}  // namespace conference::csta::responses
