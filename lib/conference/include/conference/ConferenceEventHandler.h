/*
 * Defines the callback interface through which a conference reports to its listeners, along with a
 * base class that implements each callback as an empty body. Each callback takes the conference
 * first, so one handler object can listen to several conferences and tell them apart. They return
 * void, so a handler observes a change but cannot refuse it or hand back a result. The two classes
 * must stay in step: a callback added to the interface needs an empty body in the default class as
 * well, or that class turns abstract and handlers that rely on it stop compiling.
 */
#pragma once

// What a conference announces to the world outside the conference model: its
// connection state, participants, lock, mute-all, layouts, speakers and
// recording. Raised on the conference's own event source.

#include <memory>
#include <string>

#include "conference/ConferenceTypes.h"
#include "conference/ParticipantTypes.h"
#include "recording/RecordingTypes.h"
#include "zor/base/EventSource.h"
#include "zor/endpoint/MediaModes.h"

namespace conference {

// Forward declarations are enough here because the callbacks only pass references to shared_ptr of
// these types. A handler that dereferences one of the pointers has to include the full definition
// of that type itself.
class Conference;
class ConferenceService;
class CustomVideoLayout;
class Participant;

// All callbacks are pure virtual, so a class deriving directly from this one must implement the
// whole set before it can be instantiated. Objects and strings arrive as const references, which
// carry no ownership: a handler that needs one after the callback returns must copy the shared_ptr
// or the string. The leading :: makes the lookup of events start at global scope, so a namespace
// of that name nested inside conference could not be picked up by mistake.
class ConferenceEventHandler : public ::events::EventsHandler {
public:
    // State and reason come together in one call, so a handler need not query the conference to
    // learn why the state was entered.
    virtual void OnNewConferenceConnectionState(const std::shared_ptr<Conference>& conference,
                                                KDConferenceConnectionState state,
                                                KDConferenceConnectionReasonCode reason) = 0;
    // Carries neither a reason nor a text; those come only with OnUserActionComplete, its
    // counterpart.
    virtual void OnPendingUserAction(const std::shared_ptr<Conference>& conference) = 0;
    // The reason is the conference-wide type KDConferenceControlReasonCode, not the participant
    // one. The text is a reference, so a handler that shows it later, for example from another
    // thread, has to copy it first.
    virtual void OnUserActionComplete(const std::shared_ptr<Conference>& conference,
                                      KDConferenceControlReasonCode reason,
                                      const std::string& text) = 0;
    // Callbacks about one participant that give a reason mostly use KDParticipantReasonCode. It is
    // a separate type from the conference-wide reason, so the two need separate handling when they
    // are turned into messages.
    virtual void OnParticipantStateChanged(const std::shared_ptr<Conference>& conference,
                                           const std::shared_ptr<Participant>& participant,
                                           KDParticipantState state,
                                           KDParticipantReasonCode reason) = 0;
    // Gives no state and no reason. A handler that needs to know why a participant changed has to
    // take that from OnParticipantStateChanged.
    virtual void OnParticipantLeaveConference(const std::shared_ptr<Conference>& conference,
                                              const std::shared_ptr<Participant>& participant) = 0;
    // One callback serves both directions, with locked holding the value being reported: true for
    // a lock, false for an unlock.
    virtual void OnConferenceLockChanged(const std::shared_ptr<Conference>& conference, bool locked,
                                         KDConferenceControlReasonCode reason) = 0;
    // The new speaker comes before the previous one. Both have the same type, so swapping them in
    // an override still compiles and silently reverses the meaning. When the speaker moves from A
    // to B, speaker is B and previous is A. A shared_ptr can be empty and nothing in this
    // interface rules that out, so test both before dereferencing.
    virtual void OnActiveSpeakerChanged(const std::shared_ptr<Conference>& conference,
                                        const std::shared_ptr<Participant>& speaker,
                                        const std::shared_ptr<Participant>& previous) = 0;
    // Concerns the conference as a whole and names no participant; mutes of a single participant
    // have their own callback, OnMuteParticipant.
    virtual void OnMuteAllChanged(const std::shared_ptr<Conference>& conference, bool mute,
                                  KDConferenceControlReasonCode reason) = 0;
    // The layout is a plain string tied to one participant, unlike OnVideoLayoutModeChanged, which
    // passes a layout object for the whole conference.
    virtual void OnParticipantVideoLayoutChanged(const std::shared_ptr<Conference>& conference,
                                                 const std::shared_ptr<Participant>& participant,
                                                 const std::string& layout,
                                                 KDParticipantReasonCode reason) = 0;
    // The state is an enum rather than a bool, so a handler should switch on its values instead of
    // treating it as on or off.
    virtual void OnParticipantVideoBroadcastStateChanged(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant, KDParticipantVideoBroadcastState state,
        KDParticipantReasonCode reason) = 0;
    virtual void OnParticipantSelfVideoVisibilityChanged(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant,
        KDParticipantSelfVideoVisibility visibility, KDParticipantReasonCode reason) = 0;
    // Enabled applies to the participant passed in, not to the whole conference, so a handler that
    // remembers it must key it by participant.
    virtual void OnParticipantTaggingSettingChanged(const std::shared_ptr<Conference>& conference,
                                                    const std::shared_ptr<Participant>& participant,
                                                    bool enabled,
                                                    KDParticipantReasonCode reason) = 0;
    virtual void OnActiveSpeakerHighlightingSettingChanged(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant, bool enabled,
        KDParticipantReasonCode reason) = 0;
    // Only signals that something changed. The layout itself is not passed, so a handler has to
    // read it from the conference.
    virtual void OnCustomVideoLayoutChanged(const std::shared_ptr<Conference>& conference,
                                            KDConferenceControlReasonCode reason) = 0;
    // Passes the layout object and the mode together, so a handler can apply both in one step.
    // Check layout before use, as the pointer type allows it to be empty.
    virtual void OnVideoLayoutModeChanged(const std::shared_ptr<Conference>& conference,
                                          const std::shared_ptr<CustomVideoLayout>& layout,
                                          KDConferenceVideoLayoutMode mode,
                                          KDConferenceControlReasonCode reason) = 0;
    // Carries no list of layouts, so a handler that keeps its own copy must fetch it again through
    // the conference.
    virtual void OnVideoLayoutsUpdated(const std::shared_ptr<Conference>& conference) = 0;
    // Pairs with OnBackInService. Neither gives a reason or a level of service, so a handler can
    // only track a two-way condition from them.
    virtual void OnPartiallyInService(const std::shared_ptr<Conference>& conference) = 0;
    virtual void OnBackInService(const std::shared_ptr<Conference>& conference) = 0;
    // Three adjacent bools in the order audio, video, text: the compiler cannot catch a mix-up
    // between them. A call with true, false, false reports audio muted while video and text are
    // not.
    virtual void OnMuteParticipant(const std::shared_ptr<Conference>& conference,
                                   const std::shared_ptr<Participant>& participant, bool audioMuted,
                                   bool videoMuted, bool textMuted,
                                   KDParticipantReasonCode reason) = 0;
    // Unlike the mute callback, this has no flags per medium, so it does not tell which media were
    // muted before. A handler that needs that must remember the flags from OnMuteParticipant.
    virtual void OnUnmuteParticipant(const std::shared_ptr<Conference>& conference,
                                     const std::shared_ptr<Participant>& participant,
                                     KDParticipantReasonCode reason) = 0;
    // Separate from OnUnmuteParticipant and without a reason code, so a handler interested in both
    // has to override both.
    virtual void OnUnmuteParticipantMicrophone(const std::shared_ptr<Conference>& conference,
                                               const std::shared_ptr<Participant>& participant) = 0;
    virtual void OnHoldParticipant(const std::shared_ptr<Conference>& conference,
                                   const std::shared_ptr<Participant>& participant,
                                   KDParticipantReasonCode reason) = 0;
    virtual void OnResumeParticipant(const std::shared_ptr<Conference>& conference,
                                     const std::shared_ptr<Participant>& participant,
                                     KDParticipantReasonCode reason) = 0;
    // The audio, video, presentation and text callbacks share the type KDMediaMode. The value does
    // not say which medium it belongs to; only the callback that delivers it does, so a shared
    // helper needs the medium as an extra argument.
    virtual void OnParticipantAudioModeChanged(const std::shared_ptr<Conference>& conference,
                                               const std::shared_ptr<Participant>& participant,
                                               KDMediaMode mode,
                                               KDParticipantReasonCode reason) = 0;
    virtual void OnParticipantVideoModeChanged(const std::shared_ptr<Conference>& conference,
                                               const std::shared_ptr<Participant>& participant,
                                               KDMediaMode mode,
                                               KDParticipantReasonCode reason) = 0;
    virtual void OnParticipantPresentationModeChanged(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant, KDMediaMode mode,
        KDParticipantReasonCode reason) = 0;
    virtual void OnParticipantTextModeChanged(const std::shared_ptr<Conference>& conference,
                                              const std::shared_ptr<Participant>& participant,
                                              KDMediaMode mode, KDParticipantReasonCode reason) = 0;
    // Reports the completion of a notification, which is distinct from the mute reported by
    // OnMuteParticipant. The muted flag tells which of the two notifications, mute or unmute, has
    // completed.
    virtual void OnParticipantAudioMuteNotificationComplete(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant, bool muted,
        KDParticipantReasonCode reason) = 0;
    virtual void OnParticipantVideoMuteNotificationComplete(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant, bool muted,
        KDParticipantReasonCode reason) = 0;
    virtual void OnParticipantLocalRecordingNotificationComplete(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant, bool active,
        KDParticipantReasonCode reason) = 0;
    // The window size travels with the click so that the position can be made independent of the
    // window: x 320 in a windowWidth of 1280 is 0.25 of the way across. Divide in floating point,
    // since 320 / 1280 in long arithmetic gives 0, and check for a zero size first. All four
    // values are long, so their order is the only thing that tells them apart.
    virtual void OnParticipantClickComplete(const std::shared_ptr<Conference>& conference,
                                            const std::shared_ptr<Participant>& participant, long x,
                                            long y, long windowWidth, long windowHeight,
                                            KDParticipantReasonCode reason) = 0;
    // The language is not passed, only the outcome through reason. The values before and after a
    // change come from the three language callbacks below.
    virtual void OnSetParticipantLanguageComplete(const std::shared_ptr<Conference>& conference,
                                                  const std::shared_ptr<Participant>& participant,
                                                  KDParticipantReasonCode reason) = 0;
    // The old value comes first here, the reverse of the speaker and presenter callbacks, which
    // put the new one first. A change from "en" to "fr" arrives as oldValue "en", newValue "fr".
    virtual void OnParticipantSpeakingLanguageChanged(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant, const std::string& oldValue,
        const std::string& newValue) = 0;
    virtual void OnParticipantTranslationLanguageChanged(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant, const std::string& oldValue,
        const std::string& newValue) = 0;
    virtual void OnParticipantTranscriptionLanguageChanged(
        const std::shared_ptr<Conference>& conference,
        const std::shared_ptr<Participant>& participant, const std::string& oldValue,
        const std::string& newValue) = 0;
    // The reason has its own type, KDRSSReasonCode, so code that maps participant or conference
    // reasons cannot be reused for it. The state is reported along with a participant, not for the
    // conference alone.
    virtual void OnRecordingStateChanged(const std::shared_ptr<Conference>& conference,
                                         const std::shared_ptr<Participant>& participant,
                                         KDRecordingSessionState state, KDRSSReasonCode reason) = 0;
    virtual void OnConferenceEnded(const std::shared_ptr<Conference>& conference) = 0;
    // Follows the same order as OnActiveSpeakerChanged: the current presenter first, then the one
    // before.
    virtual void OnPresenterChanged(const std::shared_ptr<Conference>& conference,
                                    const std::shared_ptr<Participant>& presenter,
                                    const std::shared_ptr<Participant>& previous) = 0;
};

// Ignores every announcement; a handler overrides what it needs.
class ConferenceEventHandlerDefaultImpl : public ConferenceEventHandler {
public:
    // The override keyword on these bodies makes the compiler reject any that no longer matches
    // the interface. A derived handler should use it too: without it, a slightly different
    // parameter list declares a new function, and the empty body here goes on receiving the event
    // with no sign of the mismatch.
    void OnNewConferenceConnectionState(const std::shared_ptr<Conference>&,
                                        KDConferenceConnectionState,
                                        KDConferenceConnectionReasonCode) override {}
    void OnPendingUserAction(const std::shared_ptr<Conference>&) override {}
    void OnUserActionComplete(const std::shared_ptr<Conference>&, KDConferenceControlReasonCode,
                              const std::string&) override {}
    void OnParticipantStateChanged(const std::shared_ptr<Conference>&,
                                   const std::shared_ptr<Participant>&, KDParticipantState,
                                   KDParticipantReasonCode) override {}
    // A handler that stores participants should override this and drop its copy, because a stored
    // shared_ptr keeps the participant object alive.
    void OnParticipantLeaveConference(const std::shared_ptr<Conference>&,
                                      const std::shared_ptr<Participant>&) override {}
    void OnConferenceLockChanged(const std::shared_ptr<Conference>&, bool,
                                 KDConferenceControlReasonCode) override {}
    void OnActiveSpeakerChanged(const std::shared_ptr<Conference>&,
                                const std::shared_ptr<Participant>&,
                                const std::shared_ptr<Participant>&) override {}
    void OnMuteAllChanged(const std::shared_ptr<Conference>&, bool,
                          KDConferenceControlReasonCode) override {}
    void OnParticipantVideoLayoutChanged(const std::shared_ptr<Conference>&,
                                         const std::shared_ptr<Participant>&, const std::string&,
                                         KDParticipantReasonCode) override {}
    void OnParticipantVideoBroadcastStateChanged(const std::shared_ptr<Conference>&,
                                                 const std::shared_ptr<Participant>&,
                                                 KDParticipantVideoBroadcastState,
                                                 KDParticipantReasonCode) override {}
    void OnParticipantSelfVideoVisibilityChanged(const std::shared_ptr<Conference>&,
                                                 const std::shared_ptr<Participant>&,
                                                 KDParticipantSelfVideoVisibility,
                                                 KDParticipantReasonCode) override {}
    void OnParticipantTaggingSettingChanged(const std::shared_ptr<Conference>&,
                                            const std::shared_ptr<Participant>&, bool,
                                            KDParticipantReasonCode) override {}
    void OnActiveSpeakerHighlightingSettingChanged(const std::shared_ptr<Conference>&,
                                                   const std::shared_ptr<Participant>&, bool,
                                                   KDParticipantReasonCode) override {}
    void OnCustomVideoLayoutChanged(const std::shared_ptr<Conference>&,
                                    KDConferenceControlReasonCode) override {}
    void OnVideoLayoutModeChanged(const std::shared_ptr<Conference>&,
                                  const std::shared_ptr<CustomVideoLayout>&,
                                  KDConferenceVideoLayoutMode,
                                  KDConferenceControlReasonCode) override {}
    void OnVideoLayoutsUpdated(const std::shared_ptr<Conference>&) override {}
    void OnPartiallyInService(const std::shared_ptr<Conference>&) override {}
    void OnBackInService(const std::shared_ptr<Conference>&) override {}
    // The parameters are left unnamed because they are unused. An override should take the names
    // from the interface, where the order of the three bools is spelled out.
    void OnMuteParticipant(const std::shared_ptr<Conference>&, const std::shared_ptr<Participant>&,
                           bool, bool, bool, KDParticipantReasonCode) override {}
    void OnUnmuteParticipant(const std::shared_ptr<Conference>&,
                             const std::shared_ptr<Participant>&,
                             KDParticipantReasonCode) override {}
    void OnUnmuteParticipantMicrophone(const std::shared_ptr<Conference>&,
                                       const std::shared_ptr<Participant>&) override {}
    void OnHoldParticipant(const std::shared_ptr<Conference>&, const std::shared_ptr<Participant>&,
                           KDParticipantReasonCode) override {}
    void OnResumeParticipant(const std::shared_ptr<Conference>&,
                             const std::shared_ptr<Participant>&,
                             KDParticipantReasonCode) override {}
    void OnParticipantAudioModeChanged(const std::shared_ptr<Conference>&,
                                       const std::shared_ptr<Participant>&, KDMediaMode,
                                       KDParticipantReasonCode) override {}
    void OnParticipantVideoModeChanged(const std::shared_ptr<Conference>&,
                                       const std::shared_ptr<Participant>&, KDMediaMode,
                                       KDParticipantReasonCode) override {}
    void OnParticipantPresentationModeChanged(const std::shared_ptr<Conference>&,
                                              const std::shared_ptr<Participant>&, KDMediaMode,
                                              KDParticipantReasonCode) override {}
    void OnParticipantTextModeChanged(const std::shared_ptr<Conference>&,
                                      const std::shared_ptr<Participant>&, KDMediaMode,
                                      KDParticipantReasonCode) override {}
    void OnParticipantAudioMuteNotificationComplete(const std::shared_ptr<Conference>&,
                                                    const std::shared_ptr<Participant>&, bool,
                                                    KDParticipantReasonCode) override {}
    void OnParticipantVideoMuteNotificationComplete(const std::shared_ptr<Conference>&,
                                                    const std::shared_ptr<Participant>&, bool,
                                                    KDParticipantReasonCode) override {}
    void OnParticipantLocalRecordingNotificationComplete(const std::shared_ptr<Conference>&,
                                                         const std::shared_ptr<Participant>&, bool,
                                                         KDParticipantReasonCode) override {}
    void OnParticipantClickComplete(const std::shared_ptr<Conference>&,
                                    const std::shared_ptr<Participant>&, long, long, long, long,
                                    KDParticipantReasonCode) override {}
    void OnSetParticipantLanguageComplete(const std::shared_ptr<Conference>&,
                                          const std::shared_ptr<Participant>&,
                                          KDParticipantReasonCode) override {}
    void OnParticipantSpeakingLanguageChanged(const std::shared_ptr<Conference>&,
                                              const std::shared_ptr<Participant>&,
                                              const std::string&, const std::string&) override {}
    void OnParticipantTranslationLanguageChanged(const std::shared_ptr<Conference>&,
                                                 const std::shared_ptr<Participant>&,
                                                 const std::string&, const std::string&) override {}
    void OnParticipantTranscriptionLanguageChanged(const std::shared_ptr<Conference>&,
                                                   const std::shared_ptr<Participant>&,
                                                   const std::string&,
                                                   const std::string&) override {}
    void OnRecordingStateChanged(const std::shared_ptr<Conference>&,
                                 const std::shared_ptr<Participant>&, KDRecordingSessionState,
                                 KDRSSReasonCode) override {}
    // A handler that holds a shared_ptr to the conference can override this to release it; with
    // the empty body its reference stays until the handler itself lets go.
    void OnConferenceEnded(const std::shared_ptr<Conference>&) override {}
    void OnPresenterChanged(const std::shared_ptr<Conference>&, const std::shared_ptr<Participant>&,
                            const std::shared_ptr<Participant>&) override {}
};

}  // namespace conference
