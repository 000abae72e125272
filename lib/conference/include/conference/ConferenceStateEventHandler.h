/*
 * Defines the interface through which internal reports reach the conference, together with a base
 * class that answers each report with an empty body. The completion reports about one participant
 * pass the Participant object and end with a reason and a SIP result. Other reports identify whom
 * they concern by a User or a string, or carry no arguments at all. Objects and strings arrive as
 * const references, so a handler that needs them after it has returned must take its own copy.
 */
#pragma once

// What the state machine, its steps, the CSTA event intake and the flavours'
// operations report to the conference. Raised on the state machine's event
// source, delivered synchronously on the engine's dispatcher.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conference/ConferenceTypes.h"
#include "conference/ParticipantTypes.h"
#include "conference/User.h"
#include "recording/RecordingTypes.h"
#include "zor/base/EventSource.h"
#include "zor/endpoint/MediaModes.h"

namespace conference {

// A forward declaration is enough because the reports pass shared_ptr<Participant> by reference
// without looking inside. A handler that reads the participant has to include its full definition
// itself.
class Participant;

namespace internal::events {

// Each method is pure virtual, so a new report added here also needs an empty override in
// ConferenceStateEventHandlerDefaultImpl. Without it that class becomes abstract, and classes
// built on it stop compiling unless they define the method themselves.
class ConferenceStateEventHandler : public ::events::EventsHandler {
public:
    // The state comes with its reason and a separate numeric SIP result. A handler that passes on
    // the state alone loses both explanations.
    virtual void OnConnectionStateChanged(KDConferenceConnectionState state,
                                          KDConferenceConnectionReasonCode reason,
                                          long sipResult) = 0;
    // Carries a reason next to the flag, unlike on_conference_lock_changed, which passes the flag
    // alone. Code that has to tell a refused operation from a completed one therefore needs this
    // report.
    virtual void OnConferenceLockChangesOperationCompleted(
        bool lock, KDConferenceControlReasonCode reason) = 0;
    virtual void on_conference_lock_changed(bool locked) = 0;
    // Has no arguments, so it tells nothing about the action awaited. The reason and the text come
    // with on_user_action_completed.
    virtual void on_pending_user_action() = 0;
    virtual void on_user_action_completed(KDConferenceControlReasonCode reason,
                                          const std::string& text) = 0;
    virtual void OnConferenceMuteAllChangesOperationCompleted(
        bool mute, KDConferenceControlReasonCode reason) = 0;
    virtual void OnConferenceURIChanged(const std::string& uri) = 0;
    // The collection is const here, so a handler cannot edit it in place. It copies the entries it
    // wants to keep or change.
    virtual void OnUsersStateChanged(const UserCollection& users) = 0;
    // Shows the argument order shared by the participant completion reports: the participant, then
    // the values of the operation, then the reason, and the SIP result last. Keeping to it in a
    // new report lets the handlers read alike.
    virtual void OnParticipantStateChangesOperationCompleted(
        const std::shared_ptr<Participant>& participant, KDParticipantState state,
        KDParticipantReasonCode reason, long sipResult) = 0;
    // This report and the unmute, hold and resume ones below have the same parameter list and no
    // value naming the operation. The method called is the sole sign of which one finished, so
    // forwarding to the wrong one of the four would compile unnoticed.
    virtual void on_participant_mute_operation_completed(
        const std::shared_ptr<Participant>& participant, KDParticipantReasonCode reason,
        long sipResult) = 0;
    virtual void on_participant_unmute_operation_completed(
        const std::shared_ptr<Participant>& participant, KDParticipantReasonCode reason,
        long sipResult) = 0;
    virtual void on_participant_hold_operation_completed(
        const std::shared_ptr<Participant>& participant, KDParticipantReasonCode reason,
        long sipResult) = 0;
    virtual void on_participant_resume_operation_completed(
        const std::shared_ptr<Participant>& participant, KDParticipantReasonCode reason,
        long sipResult) = 0;
    virtual void OnParticipantVideoBroadcastStateChangesOperationCompleted(
        const std::shared_ptr<Participant>& participant, KDParticipantVideoBroadcastState state,
        KDParticipantReasonCode reason, long sipResult) = 0;
    virtual void OnParticipantSelfVideoVisibilityChangesOperationCompleted(
        const std::shared_ptr<Participant>& participant,
        KDParticipantSelfVideoVisibility visibility, KDParticipantReasonCode reason,
        long sipResult) = 0;
    virtual void OnParticipantVideoLayoutChangesOperationCompleted(
        const std::shared_ptr<Participant>& participant, const std::string& layout,
        KDParticipantReasonCode reason, long sipResult) = 0;
    // The pane is unsigned, so a negative number passed by a caller would arrive as a very large
    // one instead of being recognisable as invalid. A handler using it as an index has to compare
    // it with the upper bound.
    virtual void OnParticipantVideoLayoutPaneChangesOperationCompleted(
        const std::shared_ptr<Participant>& participant, unsigned long pane,
        const std::string& content, KDParticipantReasonCode reason, long sipResult) = 0;
    virtual void OnParticipantTaggingSettingChangesOperationCompleted(
        const std::shared_ptr<Participant>& participant, bool enabled,
        KDParticipantReasonCode reason, long sipResult) = 0;
    // Takes the same types as the tagging report above: a participant, a flag, a reason and a
    // result. One method serves both enabling and disabling, with the flag telling them apart.
    virtual void OnSpeakerHighlightingSettingChangesOperationCompleted(
        const std::shared_ptr<Participant>& participant, bool enabled,
        KDParticipantReasonCode reason, long sipResult) = 0;
    // The alternate URI and the endpoint ID below travel as plain strings with identical parameter
    // types. The compiler cannot tell one from the other if the two reports are mixed up.
    virtual void OnNewValueOfParticipantAlternateURI(
        const std::shared_ptr<Participant>& participant, const std::string& uri) = 0;
    virtual void OnNewValueOfParticipantEndpointID(const std::shared_ptr<Participant>& participant,
                                                   const std::string& endpointId) = 0;
    // No participant is passed, in contrast to the two reports above. A handler that stores the ID
    // with a participant has to know by itself which one is meant.
    virtual void OnNewValueOfParticipantSelfConnectionCallID(const std::string& callId) = 0;
    // Neither this report nor OnVideoLayoutsUpdated carries the layouts. A handler that wants to
    // show them must obtain them from elsewhere once it has been told.
    virtual void OnVideoLayoutsOutdated() = 0;
    virtual void OnVideoLayoutsUpdated() = 0;
    // The three reports on adding participants carry neither a participant nor a reason. A handler
    // that acts on their sequence has to remember the last one received, since a single call does
    // not say what came before it.
    virtual void OnCancelAddingParticipants() = 0;
    virtual void OnCanStartAddingParticipants() = 0;
    virtual void OnStartAddingParticipants() = 0;
    virtual void OnParaticipantsOperationManagerFreedResources() = 0;
    // Gives no detail on what is affected. A handler that shows a degraded state has to keep its
    // own flag and clear it on OnBackInService.
    virtual void OnPartiallyInService() = 0;
    virtual void OnBackInService() = 0;
    // Success hands over the participant object, while OnAddingParticipantSelfFailed passes just a
    // reason. Code handling the failure must not count on having received an object first.
    virtual void OnParticipantSelfIsAddedToCollection(
        const std::shared_ptr<Participant>& participant) = 0;
    virtual void OnAddingParticipantSelfFailed(KDParticipantReasonCode reason) = 0;
    // The switch to custom mode also returns a response text, which the switch to automatic mode
    // does not have. Handling shared by the two can therefore rely on the reason alone.
    virtual void OnSwitchToCustomVideoLayoutModeCompleted(KDConferenceControlReasonCode reason,
                                                          const std::string& response) = 0;
    virtual void OnSwitchToAutoVideoLayoutModeCompleted(KDConferenceControlReasonCode reason) = 0;
    virtual void OnSetVideoLayoutOperationCompleted(KDConferenceControlReasonCode reason) = 0;
    // The flag has to be read together with the exceptions. With mute true and two entries in the
    // list, those two are not covered by the change; with an empty list nobody is excepted.
    virtual void OnConferenceMuteAllChanged(bool mute, const std::vector<std::string>& excepted,
                                            KDConferenceControlReasonCode reason) = 0;
    // The new speaker comes first and the previous one second. Both are strings, so exchanging
    // them compiles and reverses the meaning: ("b", "a") says that the speaker went from a to b.
    virtual void OnConferenceActiveSpeakerChanged(const std::string& speakerId,
                                                  const std::string& previousSpeakerId) = 0;
    // The flags stand in the order audio, video, text. A call with true, false, true reports audio
    // and text as muted and video as not muted, so being told of a mute does not by itself mean
    // that the microphone is off.
    virtual void on_participant_mute(const User& user, bool audioMuted, bool videoMuted,
                                     bool textMuted, KDParticipantReasonCode reason) = 0;
    // Has no flags for the separate media, unlike the mute report. A handler that tracks audio,
    // video and text one by one cannot learn from the arguments which of them was released.
    virtual void on_participant_unmute(const User& user, KDParticipantReasonCode reason) = 0;
    // A request rather than a change: it brings neither a new state nor a reason. Treating it as
    // an unmute would show a microphone as open before anything has changed.
    virtual void on_participant_unmute_microphone_request(const User& user) = 0;
    virtual void on_participant_hold(const User& user, KDParticipantReasonCode reason) = 0;
    virtual void on_participant_resume(const User& user, KDParticipantReasonCode reason) = 0;
    // One of four reports of the same shape, each for a single medium. A change of audio and video
    // together thus takes two calls, and between them a handler has seen just one of the new
    // modes.
    virtual void on_participant_audio_mode_changed(const User& user, KDMediaMode mode,
                                                   KDParticipantReasonCode reason) = 0;
    virtual void on_participant_video_mode_changed(const User& user, KDMediaMode mode,
                                                   KDParticipantReasonCode reason) = 0;
    virtual void on_participant_presentation_mode_changed(const User& user, KDMediaMode mode,
                                                          KDParticipantReasonCode reason) = 0;
    virtual void on_participant_text_mode_changed(const User& user, KDMediaMode mode,
                                                  KDParticipantReasonCode reason) = 0;
    // Both flags arrive in one call, so a handler replaces the two together. Maintenance comes
    // before high priority: false, true means a high-priority call that is not a maintenance call.
    virtual void on_participant_call_characteristics_changed(const User& user, bool maintenanceCall,
                                                             bool highPriorityCall) = 0;
    // This report and the next two cover both directions with a flag, whereas the mute and unmute
    // operations have a method each. Ignoring the flag would make the end of a state look like its
    // start.
    virtual void on_participant_audio_mute_notification_operation_completed(
        const std::shared_ptr<Participant>& participant, bool muted, KDParticipantReasonCode reason,
        long sipResult) = 0;
    virtual void on_participant_video_mutenotification_operation_completed(
        const std::shared_ptr<Participant>& participant, bool muted, KDParticipantReasonCode reason,
        long sipResult) = 0;
    virtual void on_participant_local_recording_notification_operation_completed(
        const std::shared_ptr<Participant>& participant, bool active,
        KDParticipantReasonCode reason, long sipResult) = 0;
    // The window size comes along so that the point can be related to it: x 320 in a width of 640
    // is halfway across. A handler that computes such a ratio has to rule out a width or height of
    // zero before dividing.
    virtual void on_participant_click_operation_completed(
        const std::shared_ptr<Participant>& participant, long x, long y, long windowWidth,
        long windowHeight, KDParticipantReasonCode reason, long sipResult) = 0;
    // Each language may be absent, which differs from being present but empty. A handler has to
    // test an optional before reading it, because dereferencing an empty one is undefined
    // behaviour. The order is speaking, translation, transcription, and the equal types let a swap
    // go unnoticed.
    virtual void on_participant_set_language_operation_completed(
        const std::shared_ptr<Participant>& participant, const std::optional<std::string>& speaking,
        const std::optional<std::string>& translation,
        const std::optional<std::string>& transcription, KDParticipantReasonCode reason,
        long sipResult) = 0;
    virtual void on_conference_recording_state_changed(KDRecordingSessionState state,
                                                       KDRSSReasonCode reason) = 0;
    // Names the participant by the call ID of the connection instead of a User or an object. A
    // handler has to map that string to its own participant and cope with finding no match.
    virtual void on_participant_recording_state_changed(const std::string& connectionCallId,
                                                        KDRecordingSessionState state,
                                                        KDRSSReasonCode reason) = 0;
};

// Ignores every report; the conference overrides what it uses.
class ConferenceStateEventHandlerDefaultImpl : public ConferenceStateEventHandler {
public:
    // The parameters are unnamed because the empty bodies do not read them. A derived class should
    // mark its versions with override: if a signature differs slightly, the method merely hides
    // this one, and the report still ends in the empty body without any error.
    void OnConnectionStateChanged(KDConferenceConnectionState, KDConferenceConnectionReasonCode,
                                  long) override {}
    void OnConferenceLockChangesOperationCompleted(bool, KDConferenceControlReasonCode) override {}
    void on_conference_lock_changed(bool) override {}
    void on_pending_user_action() override {}
    void on_user_action_completed(KDConferenceControlReasonCode, const std::string&) override {}
    void OnConferenceMuteAllChangesOperationCompleted(bool,
                                                      KDConferenceControlReasonCode) override {}
    void OnConferenceURIChanged(const std::string&) override {}
    void OnUsersStateChanged(const UserCollection&) override {}
    // Staying empty means that a failed operation is dropped here along with its reason and SIP
    // result. A class that starts such operations has to override the matching report to learn how
    // they ended.
    void OnParticipantStateChangesOperationCompleted(const std::shared_ptr<Participant>&,
                                                     KDParticipantState, KDParticipantReasonCode,
                                                     long) override {}
    void on_participant_mute_operation_completed(const std::shared_ptr<Participant>&,
                                                 KDParticipantReasonCode, long) override {}
    void on_participant_unmute_operation_completed(const std::shared_ptr<Participant>&,
                                                   KDParticipantReasonCode, long) override {}
    void on_participant_hold_operation_completed(const std::shared_ptr<Participant>&,
                                                 KDParticipantReasonCode, long) override {}
    void on_participant_resume_operation_completed(const std::shared_ptr<Participant>&,
                                                   KDParticipantReasonCode, long) override {}
    void OnParticipantVideoBroadcastStateChangesOperationCompleted(
        const std::shared_ptr<Participant>&, KDParticipantVideoBroadcastState,
        KDParticipantReasonCode, long) override {}
    void OnParticipantSelfVideoVisibilityChangesOperationCompleted(
        const std::shared_ptr<Participant>&, KDParticipantSelfVideoVisibility,
        KDParticipantReasonCode, long) override {}
    void OnParticipantVideoLayoutChangesOperationCompleted(const std::shared_ptr<Participant>&,
                                                           const std::string&,
                                                           KDParticipantReasonCode, long) override {
    }
    void OnParticipantVideoLayoutPaneChangesOperationCompleted(const std::shared_ptr<Participant>&,
                                                               unsigned long, const std::string&,
                                                               KDParticipantReasonCode,
                                                               long) override {}
    void OnParticipantTaggingSettingChangesOperationCompleted(const std::shared_ptr<Participant>&,
                                                              bool, KDParticipantReasonCode,
                                                              long) override {}
    void OnSpeakerHighlightingSettingChangesOperationCompleted(const std::shared_ptr<Participant>&,
                                                               bool, KDParticipantReasonCode,
                                                               long) override {}
    void OnNewValueOfParticipantAlternateURI(const std::shared_ptr<Participant>&,
                                             const std::string&) override {}
    void OnNewValueOfParticipantEndpointID(const std::shared_ptr<Participant>&,
                                           const std::string&) override {}
    void OnNewValueOfParticipantSelfConnectionCallID(const std::string&) override {}
    void OnVideoLayoutsOutdated() override {}
    void OnVideoLayoutsUpdated() override {}
    void OnCancelAddingParticipants() override {}
    void OnCanStartAddingParticipants() override {}
    void OnStartAddingParticipants() override {}
    void OnParaticipantsOperationManagerFreedResources() override {}
    void OnPartiallyInService() override {}
    void OnBackInService() override {}
    void OnParticipantSelfIsAddedToCollection(const std::shared_ptr<Participant>&) override {}
    void OnAddingParticipantSelfFailed(KDParticipantReasonCode) override {}
    void OnSwitchToCustomVideoLayoutModeCompleted(KDConferenceControlReasonCode,
                                                  const std::string&) override {}
    void OnSwitchToAutoVideoLayoutModeCompleted(KDConferenceControlReasonCode) override {}
    void OnSetVideoLayoutOperationCompleted(KDConferenceControlReasonCode) override {}
    void OnConferenceMuteAllChanged(bool, const std::vector<std::string>&,
                                    KDConferenceControlReasonCode) override {}
    void OnConferenceActiveSpeakerChanged(const std::string&, const std::string&) override {}
    void on_participant_mute(const User&, bool, bool, bool, KDParticipantReasonCode) override {}
    void on_participant_unmute(const User&, KDParticipantReasonCode) override {}
    void on_participant_unmute_microphone_request(const User&) override {}
    void on_participant_hold(const User&, KDParticipantReasonCode) override {}
    void on_participant_resume(const User&, KDParticipantReasonCode) override {}
    void on_participant_audio_mode_changed(const User&, KDMediaMode,
                                           KDParticipantReasonCode) override {}
    void on_participant_video_mode_changed(const User&, KDMediaMode,
                                           KDParticipantReasonCode) override {}
    void on_participant_presentation_mode_changed(const User&, KDMediaMode,
                                                  KDParticipantReasonCode) override {}
    void on_participant_text_mode_changed(const User&, KDMediaMode,
                                          KDParticipantReasonCode) override {}
    void on_participant_call_characteristics_changed(const User&, bool, bool) override {}
    void on_participant_audio_mute_notification_operation_completed(
        const std::shared_ptr<Participant>&, bool, KDParticipantReasonCode, long) override {}
    void on_participant_video_mutenotification_operation_completed(
        const std::shared_ptr<Participant>&, bool, KDParticipantReasonCode, long) override {}
    void on_participant_local_recording_notification_operation_completed(
        const std::shared_ptr<Participant>&, bool, KDParticipantReasonCode, long) override {}
    void on_participant_click_operation_completed(const std::shared_ptr<Participant>&, long, long,
                                                  long, long, KDParticipantReasonCode,
                                                  long) override {}
    // The optionals are left untouched, so absent languages need no handling in this default. An
    // override takes on the duty of checking each before use.
    void on_participant_set_language_operation_completed(const std::shared_ptr<Participant>&,
                                                         const std::optional<std::string>&,
                                                         const std::optional<std::string>&,
                                                         const std::optional<std::string>&,
                                                         KDParticipantReasonCode, long) override {}
    void on_conference_recording_state_changed(KDRecordingSessionState, KDRSSReasonCode) override {}
    void on_participant_recording_state_changed(const std::string&, KDRecordingSessionState,
                                                KDRSSReasonCode) override {}
};

}  // namespace internal::events
}  // namespace conference
