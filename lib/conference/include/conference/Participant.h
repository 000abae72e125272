#pragma once

// One participant of a conference: the local user's own or another. Every
// control operation is checked here, then handed to the participant's
// operation manager; its outcome comes back through the conference, which
// applies the new values. Owned through shared references, used on the
// engine's default dispatcher.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "conference/ConferenceError.h"
#include "conference/ParticipantTypes.h"
#include "conference/User.h"
#include "recording/ConferencesView.h"
#include "recording/RecordingTypes.h"
#include "zor/base/NonCopyable.h"
#include "zor/endpoint/MediaModes.h"

namespace zor::log {
class Category;
}

namespace conference {

class Conference;
class ParticipantsHost;
namespace participant {
class OperationManager;
}

class Participant : public zor::base::NonCopyable,
                    public std::enable_shared_from_this<Participant>,
                    private User::Identity::Watcher {
public:
    // Told when the participant's identity is replaced or the fields it is
    // compared by change.
    class IdentityWatcher {
    public:
        virtual void OnIdentityChanged(const Participant& participant) = 0;

    protected:
        ~IdentityWatcher() = default;
    };

    // The actions the local user may take on the participant.
    enum AllowedAction : std::uint64_t {
        kAllowHold = 1,
        kAllowResume = 2,
        kAllowHangup = 4,
        kAllowMute = 8,
        kAllowUnmute = 16,
    };

    // Gets a new random ID, the user record and the operation manager from
    // the conference, which is held weakly.
    Participant(const std::shared_ptr<ParticipantsHost>& conference, const std::string& uri,
                const std::string& displayName, bool isSelf, bool isMaintainance,
                bool isHighPriority);
    // The same for a conference that hosts participants; any other keeps
    // the user the arguments give and no manager.
    Participant(const std::shared_ptr<Conference>& conference, const std::string& uri,
                const std::string& displayName, bool isSelf, bool isMaintainance,
                bool isHighPriority);
    virtual ~Participant();

    // Cancels the unfinished operations, drops the manager and the conference.
    void Terminate();

    const std::string& GetID() const { return m_id; }
    bool IsSelf() const { return m_isSelf; }
    // The identity is replaced through SetIdentity, and its compared fields
    // changed through its setters; the other fields through the setters below.
    const User& GetUser() const { return m_user; }
    // Replaces the user's identity; the watcher is told.
    void SetIdentity(const std::shared_ptr<User::Identity>& identity);
    void SetPrivilege(const std::shared_ptr<User::Privilege>& privilege) {
        m_user.privilege = privilege;
    }
    void SetMediaSessions(const User::MediaSessionCollection& sessions) {
        m_user.mediaSessions = sessions;
    }
    void SetDisplayName(const std::string& name) { m_user.displayName = name; }
    void SetHighPriority(bool highPriority) { m_user.isHighPriority = highPriority; }
    void SetMaintainance(bool maintainance) { m_user.isMaintainance = maintainance; }
    // The one watcher, held weakly (the collection that files the
    // participant); null for none. Watches the identity while set.
    void SetIdentityWatcher(const std::shared_ptr<IdentityWatcher>& watcher);
    // The URI of the user's identity; "" when the user has none.
    std::string GetURI() const {
        return m_user.identity ? m_user.identity->GetUri() : std::string();
    }
    void SetURI(const std::string& uri);
    std::string GetCallID() const;
    // The display name without URI parameters, else the identity's URI
    // without them.
    std::string GetDisplayName() const;
    bool IsEqualByID(const std::shared_ptr<Participant>& other) const;
    // Empty once terminated or the conference is gone.
    std::shared_ptr<Conference> GetConference() const;
    // The participant as the recording agents see it; shares its ownership.
    std::shared_ptr<recording::ParticipantView> AsView();
    // The participant behind a view AsView gave, sharing its ownership;
    // empty for any other view.
    static std::shared_ptr<Participant> FromView(
        const std::shared_ptr<recording::ParticipantView>& view);

    // ---- control operations: true once started; a broken rule throws
    bool Hold();
    bool Resume();
    bool Hangup();
    bool Mute();
    bool Unmute();
    bool AudioMuteNotification(bool muted);
    bool VideoMuteNotification(bool muted);
    bool LocalRecordingNotification(bool recording);
    bool EnableTagging(bool enable);
    bool EnableActiveSpeakerHighlighting(bool enable);
    bool Click(unsigned long x, unsigned long y, unsigned long windowWidth,
               unsigned long windowHeight);
    bool HideSelfVideo();
    bool ShowSelfVideo();
    bool StartVideoBroadcast();
    bool StopVideoBroadcast();
    bool ModifyVideoLayout(const std::string& layout);
    bool ModifyVideoLayoutPane(unsigned long pane, const std::string& layout);
    bool SetLanguage(const std::optional<std::string>& speaking,
                     const std::optional<std::string>& translation,
                     const std::optional<std::string>& transcription);
    // Takes a disconnected participant out of its conference's collection.
    bool Remove();

    void Generic_Validation() const;
    void Hold_Validate() const;
    void Resume_Validate() const;
    void Hangup_Validate() const;
    void Mute_Validate() const;
    void Unmute_Validate() const;
    void Remove_Validate() const;

    // ---- new values from the conference: true when the value changed
    bool ApplyNewValueOfState(KDParticipantState state, KDParticipantReasonCode reason,
                              long result);
    bool apply_new_value_of_hold_state(bool onHold, KDParticipantReasonCode reason, long result);
    bool apply_new_value_of_audio_mute_state(bool muted, KDParticipantReasonCode reason,
                                             long result);
    bool apply_new_value_of_audio_mode(KDMediaMode mode, KDParticipantReasonCode reason,
                                       long result);
    bool apply_new_value_of_video_mode(KDMediaMode mode, KDParticipantReasonCode reason,
                                       long result);
    bool apply_new_value_of_presentation_mode(KDMediaMode mode, KDParticipantReasonCode reason,
                                              long result);
    bool apply_new_value_of_text_mode(KDMediaMode mode, KDParticipantReasonCode reason,
                                      long result);
    bool ApplyNewValueOfVideoBroadcastState(KDParticipantVideoBroadcastState state,
                                            KDParticipantReasonCode reason, long result);
    bool ApplyNewValueOfSelfVideoVisibility(KDParticipantSelfVideoVisibility visibility,
                                            KDParticipantReasonCode reason, long result);
    bool ApplyNewValueOfVideoLayout(const std::string& layout, KDParticipantReasonCode reason,
                                    long result);
    bool ApplyNewValueOfDisplayName(const std::string& name, KDParticipantReasonCode reason,
                                    long result);
    bool ApplyNewValueOfTaggingSetting(bool enabled, KDParticipantReasonCode reason, long result);
    bool ApplyNewValueOfSpeakerHighlightingSetting(bool enabled, KDParticipantReasonCode reason,
                                                   long result);
    // `previous` gets the stored language, changed or not.
    bool apply_new_value_of_speaking_language(const std::string& language,
                                              KDParticipantReasonCode reason, long result,
                                              std::string& previous);
    bool apply_new_value_of_translation_language(const std::string& language,
                                                 KDParticipantReasonCode reason, long result,
                                                 std::string& previous);
    bool apply_new_value_of_transcription_language(const std::string& language,
                                                   KDParticipantReasonCode reason, long result,
                                                   std::string& previous);
    bool apply_new_value_of_recording_state(KDRecordingSessionState state, KDRSSReasonCode reason);

    // ---- accessors
    KDParticipantState GetState() const { return m_state.GetValue(); }
    KDParticipantReasonCode GetReasonCode() const { return m_reason.GetValue(); }
    std::int64_t GetLastResult() const { return m_lastResult; }
    std::uint64_t GetAllowedActions() const { return m_allowedActions; }
    void SetAllowedActions(std::uint64_t actions) { m_allowedActions = actions; }
    // Records the outcome of an operation that applied no value.
    void SetResult(KDParticipantReasonCode reason, std::int64_t result) {
        m_reason = reason;
        m_lastResult = result;
    }
    bool IsAudioMuted() const { return m_audioMuted; }
    bool IsOnHold() const { return m_onHold; }
    KDMediaMode GetAudioMode() const { return m_audioMode; }
    KDMediaMode GetVideoMode() const { return m_videoMode; }
    KDMediaMode GetPresentationMode() const { return m_presentationMode; }
    KDMediaMode GetTextMode() const { return m_textMode; }
    bool IsTaggingEnabled() const { return m_taggingEnabled; }
    bool IsSpeakerHighlightingEnabled() const { return m_speakerHighlightingEnabled; }
    const std::string& GetVideoLayout() const { return m_videoLayout; }
    const std::string& GetSpeakingLanguage() const { return m_speakingLanguage; }
    const std::string& GetTranslationLanguage() const { return m_translationLanguage; }
    const std::string& GetTranscriptionLanguage() const { return m_transcriptionLanguage; }
    KDRecordingSessionState GetRecordingState() const { return m_recordingState; }
    KDParticipantSelfVideoVisibility GetSelfVideoVisibility() const {
        return m_selfVideoVisibility.GetValue();
    }
    KDParticipantVideoBroadcastState GetVideoBroadcastState() const {
        return m_videoBroadcastState.GetValue();
    }
    const std::shared_ptr<participant::OperationManager>& GetOperationManager() const {
        return m_manager;
    }
    const ConferenceError& GetError() const { return m_error; }

private:
    class View : public recording::ParticipantView {
    public:
        explicit View(Participant& owner) : m_owner(owner) {}
        int GetState() const override { return static_cast<int>(m_owner.GetState()); }
        bool IsSelf() const override { return m_owner.IsSelf(); }
        bool LocalRecordingNotification(bool active) override {
            return m_owner.LocalRecordingNotification(active);
        }
        Participant& Owner() const { return m_owner; }

    private:
        Participant& m_owner;
    };

    // Checks with `validate`, then starts the manager's operation made by
    // `start(manager, context, self)`; none started is a recording throw.
    template <class Validate, class Start>
    bool Run(Validate validate, Start start);
    template <class T>
    bool ApplyValue(T& field, const T& value, KDParticipantReasonCode reason, long result);
    void CheckAllowed(std::uint64_t action) const;
    void OnIdentityChanged(const User::Identity& identity) override;
    void WatchIdentity();
    void TellIdentityWatcher() const;
    [[noreturn]] void Fail(const zor::base::Exception& exception) const;

    zor::log::Category& m_log;

protected:
    std::weak_ptr<ParticipantsHost> m_conference;
    std::string m_id;
    bool m_isSelf;

private:
    User m_user;
    participant::State m_state;
    participant::ReasonCode m_reason;
    std::uint64_t m_allowedActions = 0;
    std::int64_t m_lastResult = 0;
    bool m_audioMuted = false;
    bool m_onHold = false;
    KDMediaMode m_audioMode{};
    KDMediaMode m_videoMode{};
    KDMediaMode m_presentationMode{};
    KDMediaMode m_textMode{};
    bool m_taggingEnabled = true;
    bool m_speakerHighlightingEnabled = true;
    std::string m_videoLayout;
    std::string m_speakingLanguage;
    std::string m_translationLanguage;
    std::string m_transcriptionLanguage;
    KDRecordingSessionState m_recordingState{};
    participant::SelfVideoVisibility m_selfVideoVisibility{KDPSVV_Visible};
    participant::VideoBroadcastState m_videoBroadcastState{KDPVBS_Stopped};
    std::shared_ptr<participant::OperationManager> m_manager;
    std::weak_ptr<IdentityWatcher> m_identityWatcher;
    mutable ConferenceError m_error;
    View m_view{*this};
};

}  // namespace conference
