#pragma once

// What the recording notices need of the endpoint's conferences: the
// collection with its events, each conference's state, self participant and
// events, and the participant's local-recording notification.

#include <memory>
#include <vector>

#include "recording/RecordingTypes.h"
#include "zor/base/EventSource.h"

namespace recording {

class ConferenceView;
class ParticipantView;

// KDConferenceConnectionState and KDParticipantState numbers the agents test.
namespace conference_state {
inline constexpr int kInvalid = 0;
inline constexpr int kActive = 6;
inline constexpr int kFinished = 7;
}  // namespace conference_state
namespace participant_state {
inline constexpr int kConnected = 2;
}  // namespace participant_state

// Events of the conference collection; each does nothing unless overridden.
class ConferencesViewEventHandler : public ::events::EventsHandler {
public:
    virtual void OnConferenceCreated(const std::shared_ptr<ConferenceView>& /*conference*/) {}
    virtual void OnConferenceRemoved(const std::shared_ptr<ConferenceView>& /*conference*/) {}
};

// Events of one conference; each does nothing unless overridden.
class ConferenceViewEventHandler : public ::events::EventsHandler {
public:
    virtual void OnNewConferenceConnectionState(
        const std::shared_ptr<ConferenceView>& /*conference*/, int /*state*/, int /*reason*/) {}
    virtual void OnParticipantStateChanged(const std::shared_ptr<ConferenceView>& /*conference*/,
                                           const std::shared_ptr<ParticipantView>& /*participant*/,
                                           int /*state*/, int /*reason*/) {}
    // The conference reports a recording: of the whole meeting (participant
    // empty) or of one participant.
    virtual void OnRecordingStateChanged(const std::shared_ptr<ConferenceView>& /*conference*/,
                                         const std::shared_ptr<ParticipantView>& /*participant*/,
                                         KDRecordingSessionState /*state*/,
                                         KDRSSReasonCode /*reason*/) {}
};

class ParticipantView {
public:
    virtual ~ParticipantView() = default;

    // KDParticipantState.
    virtual int GetState() const = 0;
    // Given at creation: the local endpoint's own participant.
    virtual bool IsSelf() const = 0;
    // Tells the conference whether the local endpoint records. Throws a
    // zor::base::Exception when the participant is not connected or the
    // conference's flavour has no such operation.
    virtual bool LocalRecordingNotification(bool active) = 0;
};

class ConferenceView {
public:
    virtual ~ConferenceView() = default;

    // KDConferenceConnectionState.
    virtual int GetConnectionState() const = 0;
    // The self participant of its participants, or empty.
    virtual std::shared_ptr<ParticipantView> GetSelfParticipant() const = 0;

    virtual void AddConferenceHandler(ConferenceViewEventHandler* handler) = 0;
    virtual void RemoveConferenceHandler(ConferenceViewEventHandler* handler) = 0;
};

class ConferencesView {
public:
    virtual ~ConferencesView() = default;

    // A copy of the list, in creation order.
    virtual std::vector<std::shared_ptr<ConferenceView>> GetList() const = 0;

    virtual void AddConferencesHandler(ConferencesViewEventHandler* handler) = 0;
    virtual void RemoveConferencesHandler(ConferencesViewEventHandler* handler) = 0;
};

}  // namespace recording
