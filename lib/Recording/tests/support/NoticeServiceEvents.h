/*
 * Writes the notification service's events into a log that the test owns, so their order can be
 * checked as plain strings. The four overrides differ only in the word and object they hand to
 * Note, which keeps the object's address and appends the line. With failure switched on, Note
 * throws only after recording, so a failing call still leaves its trace.
 */
#pragma once

// A handler of the notification service's events that writes each one as a
// line, and can be told to fail.

#include <string>
#include <vector>

#include "recording/NotificationService.h"

namespace recording::notice_test {

class NoticeServiceEvents : public NotificationServiceEventHandler {
public:
    explicit NoticeServiceEvents(std::vector<std::string>& log, std::string name = "")
        : m_log(log), m_name(std::move(name)) {}

    void OnLocalRecordingStateChanged(const std::shared_ptr<Session>& session,
                                      KDRecordingSessionState state,
                                      KDRSSReasonCode reason) override {
        Note("local", session.get(), state, reason);
    }
    void OnRemoteEndpointRecordingStateChanged(const std::shared_ptr<CallView>& call,
                                               KDRecordingSessionState state,
                                               KDRSSReasonCode reason) override {
        Note("remote", call.get(), state, reason);
    }
    void OnConferenceRecordingStateChanged(const std::shared_ptr<ConferenceView>& conference,
                                           KDRecordingSessionState state,
                                           KDRSSReasonCode reason) override {
        Note("conference", conference.get(), state, reason);
    }
    void OnParticipantRecordingStateChanged(const std::shared_ptr<ParticipantView>& participant,
                                            KDRecordingSessionState state,
                                            KDRSSReasonCode reason) override {
        Note("participant", participant.get(), state, reason);
    }

    // The object each line names.
    std::vector<const void*> subjects;
    bool fails = false;

private:
    // Named "a:", the handler writes a local event of state 2 and reason 0 as "a:local 2 0"; the
    // enums arrive here as plain integers.
    void Note(const std::string& what, const void* subject, int state, int reason) {
        subjects.push_back(subject);
        m_log.push_back(m_name + what + " " + std::to_string(state) + " " + std::to_string(reason));
        if (fails) {
            throw std::runtime_error("handler failed");
        }
    }

    // Held by reference, so the log has to outlive the handler; handlers that share one log are
    // told apart by m_name.
    std::vector<std::string>& m_log;
    std::string m_name;
};

}  // namespace recording::notice_test
