/*
 * Builds CSTA event documents as XML text and turns handler callbacks into plain strings that can
 * be compared. Conn, Dev and Ext return fragments that can be nested and passed as the inner part
 * of EventDocument, whose default namespace they then inherit. In the other direction, Journaling
 * formats the arguments of each callback it overrides, using Describe for users and B for flags,
 * and appends the result to a Journal owned by the caller. Entries stand in call order, so a
 * change of wording or spacing here changes what expected strings must contain.
 */
#pragma once

// A test conference that journals, one line each, the internal events the
// CSTA event intake raises on a state machine.

#include <string>
#include <utility>
#include <vector>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/ConferenceTypes.h"
#include "conference/csta/User.h"
#include "zor/endpoint/MediaModes.h"

namespace conference::test {

using Journal = std::vector<std::string>;

// Parts of the engine's event documents: an event of a monitor in the
// ECMA-323 edition 5 namespace, a connection, a device and an extension block.
inline std::string EventDocument(const std::string& root, const std::string& inner,
                                 const std::string& monitor) {
    // The arguments are pasted in without escaping, so `inner` must already be well-formed XML and
    // `monitor` must not hold a bare < or &. The monitor's identifier comes before `inner`.
    return "<" + root +
           " xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed5\">"
           "<monitorCrossRefID>" +
           monitor + "</monitorCrossRefID>" + inner + "</" + root + ">";
}
// Conn("c", "7") gives <c><callID>7</callID></c>. There is no xmlns here, so the elements belong
// to whatever default namespace surrounds them.
inline std::string Conn(const std::string& element, const std::string& callId) {
    return "<" + element + "><callID>" + callId + "</callID></" + element + ">";
}
inline std::string Dev(const std::string& element, const std::string& id) {
    return "<" + element + "><deviceIdentifier>" + id + "</deviceIdentifier></" + element + ">";
}
// `block` is markup, not text: it becomes child elements of the innermost element.
inline std::string Ext(const std::string& block) {
    return "<extensions><privateData><private>" + block + "</private></privateData></extensions>";
}

// callId, then the URI, ID, state, reason, display name and marks when set.
inline std::string Describe(const User& user) {
    // The cast yields null both for a user without an identity and for an identity of another
    // type; either way the text starts with "?" and the URI and ID are skipped.
    const auto* identity = dynamic_cast<const conference::csta::UserIdentity*>(user.identity.get());
    std::string text = identity != nullptr ? identity->GetCallId() : "?";
    if (identity != nullptr && !identity->GetUri().empty()) {
        text += " " + identity->GetUri();
    }
    if (identity != nullptr && !identity->GetId().empty()) {
        text += " id=" + identity->GetId();
    }
    // The state is written for every user, as its number. With call ID 7, no URI or ID, state 2, a
    // success reason and nothing else set, the whole text is "7 s2".
    text += " s" + std::to_string(user.state);
    // A text without an "r" part therefore means KDPRC_Success.
    if (user.reasonCode != KDPRC_Success) {
        text += " r" + std::to_string(user.reasonCode);
    }
    if (!user.displayName.empty()) {
        text += " \"" + user.displayName + "\"";
    }
    // The digits stand for clear, hold, make and retrieve in that order, so " p1010" permits clear
    // and make only. Without a csta::UserPrivilege the mark is absent, which differs from "
    // p0000", where one exists and permits none of the four.
    if (const auto* privilege =
            dynamic_cast<const conference::csta::UserPrivilege*>(user.privilege.get())) {
        text += std::string(" p") + (privilege->clearConnectionPermitted ? "1" : "0") +
                (privilege->holdCallPermitted ? "1" : "0") +
                (privilege->makeCallPermitted ? "1" : "0") +
                (privilege->retrieveCallPermitted ? "1" : "0");
    }
    text += user.isMaintainance ? " m" : "";
    text += user.isHighPriority ? " h" : "";
    return text;
}

// One digit per flag lets callers put several side by side; their position alone tells them apart.
inline std::string B(bool flag) {
    return flag ? "1" : "0";
}

// Stands for the conference: journals what the intake raises.
class Journaling : public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    // Only a reference is kept, so the journal must outlive this object; its lines remain readable
    // after the handler is gone.
    explicit Journaling(Journal& journal) : m_journal(journal) {}
    void OnConnectionStateChanged(KDConferenceConnectionState state,
                                  KDConferenceConnectionReasonCode reason, long code) override {
        Add(std::string(ConnectionState::ToString(state)) + " " + std::to_string(reason) + " " +
            std::to_string(code));
    }
    void OnCanStartAddingParticipants() override { Add("can start adding"); }
    void OnStartAddingParticipants() override { Add("start adding"); }
    void on_conference_lock_changed(bool locked) override { Add("lock " + B(locked)); }
    void on_user_action_completed(KDConferenceControlReasonCode reason,
                                  const std::string& text) override {
        // The quotes keep an empty text visible, as '' at the end of the line.
        Add("user action " + std::to_string(reason) + " '" + text + "'");
    }
    // The whole collection makes a single line, with users in the collection's own iteration
    // order; an empty collection gives just "users".
    void OnUsersStateChanged(const UserCollection& users) override {
        std::string text = "users";
        for (const User& user : users) {
            text += " [" + Describe(user) + "]";
        }
        Add(text);
    }
    void OnNewValueOfParticipantSelfConnectionCallID(const std::string& callId) override {
        Add("self call " + callId);
    }
    void OnVideoLayoutsOutdated() override { Add("layouts outdated"); }
    void OnPartiallyInService() override { Add("partially in service"); }
    void OnBackInService() override { Add("back in service"); }
    void OnConferenceMuteAllChanged(bool mute, const std::vector<std::string>& excepted,
                                    KDConferenceControlReasonCode reason) override {
        std::string list;
        for (const std::string& id : excepted) {
            // The comma goes in front of every entry but the first, so two identifiers a and b
            // give "[a,b]" and none gives "[]".
            list += (list.empty() ? "" : ",") + id;
        }
        Add("mute all " + B(mute) + " [" + list + "] " + std::to_string(reason));
    }
    void OnConferenceActiveSpeakerChanged(const std::string& speaker,
                                          const std::string& previous) override {
        Add("speaker " + speaker + " after " + previous);
    }
    void on_participant_mute(const User& user, bool viaFocus, bool self, bool remote,
                             KDParticipantReasonCode reason) override {
        // The three digits are focus, self and remote in that order: "100" is a mute via the focus
        // only.
        Add("mute [" + Describe(user) + "] " + B(viaFocus) + B(self) + B(remote) + " " +
            std::to_string(reason));
    }
    void on_participant_unmute(const User& user, KDParticipantReasonCode reason) override {
        Add("unmute [" + Describe(user) + "] " + std::to_string(reason));
    }
    void on_participant_unmute_microphone_request(const User& user) override {
        Add("unmute microphone [" + Describe(user) + "]");
    }
    void on_participant_hold(const User& user, KDParticipantReasonCode reason) override {
        Add("hold [" + Describe(user) + "] " + std::to_string(reason));
    }
    void on_participant_resume(const User& user, KDParticipantReasonCode reason) override {
        Add("resume [" + Describe(user) + "] " + std::to_string(reason));
    }
    // The reason is unnamed and not journaled here or in the video and presentation handlers
    // below, so comparing journals says nothing about it.
    void on_participant_audio_mode_changed(const User& user, KDMediaMode mode,
                                           KDParticipantReasonCode) override {
        Add("audio [" + Describe(user) + "] " + ::ToString(mode));
    }
    void on_participant_video_mode_changed(const User& user, KDMediaMode mode,
                                           KDParticipantReasonCode) override {
        Add("video [" + Describe(user) + "] " + ::ToString(mode));
    }
    void on_participant_presentation_mode_changed(const User& user, KDMediaMode mode,
                                                  KDParticipantReasonCode) override {
        Add("presentation [" + Describe(user) + "] " + ::ToString(mode));
    }
    void on_participant_call_characteristics_changed(const User& user, bool maintenance,
                                                     bool highPriority) override {
        // The two digits come from the arguments, while the " m" and " h" marks inside the
        // brackets come from the user object, so a line shows both and reveals whether they agree.
        Add("characteristics [" + Describe(user) + "] " + B(maintenance) + B(highPriority));
    }
    void on_conference_recording_state_changed(KDRecordingSessionState state,
                                               KDRSSReasonCode reason) override {
        Add("recording " + std::to_string(state) + " " + std::to_string(reason));
    }
    void on_participant_recording_state_changed(const std::string& callId,
                                                KDRecordingSessionState state,
                                                KDRSSReasonCode reason) override {
        // This shares its first word with the conference-wide line; the call ID before the two
        // numbers tells them apart.
        Add("recording " + callId + " " + std::to_string(state) + " " + std::to_string(reason));
    }

private:
    // Nothing is locked here, so callbacks and the reading of the journal must not overlap on
    // different threads.
    void Add(std::string text) { m_journal.push_back(std::move(text)); }
    Journal& m_journal;
};

}  // namespace conference::test
