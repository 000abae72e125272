#pragma once

// The commands on one participant of a CSTA conference. Each sends one
// request document in the conference's CSTA session, takes the answer or
// failure of that very request (same document and same CSeq, so identical
// pending requests each get their own), and tells the conference through
// one internal completion event. Used on the engine's dispatcher thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/ParticipantTypes.h"
#include "conference/fsm/ParticipantOperation.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"
#include "zor/base/EventSource.h"
#include "zor/base/SafetyFlag.h"

namespace conference {
class Participant;
}

namespace conference::participant::csta {

class ParticipantCommandBaseAsync
    : public fsm::ParticipantOperation,
      public ::events::GenericEventsSource::EventsHandlerAdapter<
          conference::internal::events::ConferenceStateEventHandler*> {
public:
    using Events = ::events::GenericEventsSource::EventsHandlerAdapter<
        conference::internal::events::ConferenceStateEventHandler*>;
    // Completion handlers and the operation's own handlers, by their type.
    using Events::AddHandler;
    using Events::RemoveHandler;
    using fsm::ParticipantOperation::AddHandler;
    using fsm::ParticipantOperation::RemoveHandler;

    ParticipantCommandBaseAsync(std::shared_ptr<fsm::StateContextBase> context,
                                std::shared_ptr<Participant> participant);
    ~ParticipantCommandBaseAsync() override;

    void Execute() override;
    void Release() override;

    // The session's notices; only those naming this command's request count.
    virtual void OnIncomingResponse(long cseq, const std::string& request,
                                    const std::string& response);
    virtual void OnIncomingResponseFailure(long cseq, const std::string& request, long sipCode);

    virtual void OnComplete(KDParticipantState state, KDParticipantReasonCode reason,
                            long sipResult);
    virtual void OnComplete(KDParticipantVideoBroadcastState state,
                            KDParticipantReasonCode reason, long sipResult);
    virtual void OnComplete(KDParticipantSelfVideoVisibility visibility,
                            KDParticipantReasonCode reason, long sipResult);
    virtual void OnComplete(const std::string& layout, KDParticipantReasonCode reason,
                            long sipResult);
    virtual void OnComplete(unsigned long pane, const std::string& content,
                            KDParticipantReasonCode reason, long sipResult);

    const std::shared_ptr<Participant>& GetParticipant() const { return m_participant; }

protected:
    // An empty document is not sent: the command ends failed.
    virtual std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const = 0;
    virtual void OnRequestSent(bool sent) = 0;
    virtual void OnResponse(const std::string& response) = 0;
    virtual void OnResponseFailure(long sipCode) = 0;

    // The participant identity's connection call ID; empty for another
    // flavour's identity.
    static std::string ConnectionCallID(const std::shared_ptr<Participant>& participant);
    // Raises the event on the completion handlers while the participant is
    // held, then ends the command as succeeded.
    template <class Event, class... Args>
    void Complete(Args&&... args) {
        if (m_participant) {
            auto participant = m_participant;
            Events::RaiseEvent(Event(), participant, std::forward<Args>(args)...);
        }
        OnSucceeded();
    }
    // Ends the command as succeeded after raising whatever it raises.
    void Finish() { OnSucceeded(); }

private:
    // Registered with the session in place of the command, so the session
    // releasing its handlers never reaches the command's own Release.
    class SessionHandler : public EndpointCSTASessionEventHandlerDefaultImpl {
    public:
        explicit SessionHandler(ParticipantCommandBaseAsync& owner) : m_owner(owner) {}
        void OnIncomingResponse(const EndpointCSTASessionPtr&, long id, const std::string& request,
                                const std::string& response) override {
            m_owner.OnIncomingResponse(id, request, response);
        }
        void OnIncomingResponseFailure(const EndpointCSTASessionPtr&, long id,
                                       const std::string& request, long sipCode) override {
            m_owner.OnIncomingResponseFailure(id, request, sipCode);
        }

    private:
        ParticipantCommandBaseAsync& m_owner;
    };

    bool IsMine(long cseq, const std::string& request) const;

    ::events::GenericEventsSource m_events;
    std::shared_ptr<Participant> m_participant;
    SessionHandler m_sessionHandler;
    std::uint64_t m_fingerprint = 0;
    // Known once the session made the SIP request carrying the document.
    std::optional<long> m_cseq;
    // Last: the session's CSeq report reaches a live command only.
    zor::base::SafetyFlag m_safety;
};

class HangupParticipantAsync : public ParticipantCommandBaseAsync {
public:
    HangupParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                           std::shared_ptr<Participant> participant);
    ~HangupParticipantAsync() override;

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;
};

class HoldParticipantAsync : public ParticipantCommandBaseAsync {
public:
    HoldParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                         std::shared_ptr<Participant> participant);
    ~HoldParticipantAsync() override;
    virtual void OnComplete(KDParticipantReasonCode reason, long sipResult);
    using ParticipantCommandBaseAsync::OnComplete;

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;
};

class ResumeParticipantAsync : public ParticipantCommandBaseAsync {
public:
    ResumeParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                           std::shared_ptr<Participant> participant);
    ~ResumeParticipantAsync() override;
    virtual void OnComplete(KDParticipantReasonCode reason, long sipResult);
    using ParticipantCommandBaseAsync::OnComplete;

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;
};

class SetSpeakerMuteAsync : public ParticipantCommandBaseAsync {
public:
    SetSpeakerMuteAsync(std::shared_ptr<fsm::StateContextBase> context,
                        std::shared_ptr<Participant> participant);
    ~SetSpeakerMuteAsync() override;
    virtual void OnComplete(KDParticipantReasonCode reason, long sipResult) = 0;
    using ParticipantCommandBaseAsync::OnComplete;

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;

    bool m_mute = false;
};

class MuteParticipantAsync : public SetSpeakerMuteAsync {
public:
    MuteParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                         std::shared_ptr<Participant> participant);
    ~MuteParticipantAsync() override;
    void OnComplete(KDParticipantReasonCode reason, long sipResult) override;
    using SetSpeakerMuteAsync::OnComplete;
};

class UnmuteParticipantAsync : public SetSpeakerMuteAsync {
public:
    UnmuteParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                           std::shared_ptr<Participant> participant);
    ~UnmuteParticipantAsync() override;
    void OnComplete(KDParticipantReasonCode reason, long sipResult) override;
    using SetSpeakerMuteAsync::OnComplete;
};

// The private notices. Every one reports the SIP status of its answer.
class MuteNotificationAsync : public ParticipantCommandBaseAsync {
public:
    // With neither value given nothing is sent: the command ends failed.
    MuteNotificationAsync(std::shared_ptr<fsm::StateContextBase> context,
                          std::shared_ptr<Participant> participant,
                          std::optional<bool> audioMute, std::optional<bool> videoMute);
    ~MuteNotificationAsync() override;
    // The audio completion when the audio value is given, else the video one.
    void RaiseNotificationCompletitionCompletionEvent(KDParticipantReasonCode reason,
                                                      long sipResult);

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;

private:
    std::optional<bool> m_audioMute;
    std::optional<bool> m_videoMute;
};

class LocalRecordingNotificationAsync : public ParticipantCommandBaseAsync {
public:
    LocalRecordingNotificationAsync(std::shared_ptr<fsm::StateContextBase> context,
                                    std::shared_ptr<Participant> participant, bool active);
    ~LocalRecordingNotificationAsync() override;
    void RaiseNotificationCompletitionCompletionEvent(KDParticipantReasonCode reason,
                                                      long sipResult);

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;

private:
    bool m_active;
};

class ParticipantTaggingAsync : public ParticipantCommandBaseAsync {
public:
    ParticipantTaggingAsync(std::shared_ptr<fsm::StateContextBase> context,
                            std::shared_ptr<Participant> participant, bool enable);
    ~ParticipantTaggingAsync() override;

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;

private:
    void Raise(KDParticipantReasonCode reason, long sipResult);
    bool m_enable;
};

class SpeakerHighlightingAsync : public ParticipantCommandBaseAsync {
public:
    SpeakerHighlightingAsync(std::shared_ptr<fsm::StateContextBase> context,
                             std::shared_ptr<Participant> participant, bool enable);
    ~SpeakerHighlightingAsync() override;

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;

private:
    void Raise(KDParticipantReasonCode reason, long sipResult);
    bool m_enable;
};

class ClickAsync : public ParticipantCommandBaseAsync {
public:
    ClickAsync(std::shared_ptr<fsm::StateContextBase> context,
               std::shared_ptr<Participant> participant, std::uint64_t x, std::uint64_t y,
               std::uint64_t windowWidth, std::uint64_t windowHeight);
    ~ClickAsync() override;

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;

private:
    void Raise(KDParticipantReasonCode reason, long sipResult);
    std::uint64_t m_x;
    std::uint64_t m_y;
    std::uint64_t m_windowWidth;
    std::uint64_t m_windowHeight;
};

class SetLanguageAsync : public ParticipantCommandBaseAsync {
public:
    SetLanguageAsync(std::shared_ptr<fsm::StateContextBase> context,
                     std::shared_ptr<Participant> participant,
                     std::optional<std::string> speaking, std::optional<std::string> translation,
                     std::optional<std::string> transcription);
    ~SetLanguageAsync() override;

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;
    void OnRequestSent(bool sent) override;
    void OnResponse(const std::string& response) override;
    void OnResponseFailure(long sipCode) override;

private:
    void Raise(KDParticipantReasonCode reason, long sipResult);
    std::optional<std::string> m_speaking;
    std::optional<std::string> m_translation;
    std::optional<std::string> m_transcription;
};

// Self view, broadcast and layout. Each completes with the value it asked
// for, whatever the reason.
#define ZOR_PARTICIPANT_COMMAND_HOOKS                                               \
protected:                                                                          \
    std::string OnBuildRequest(                                                     \
        const std::shared_ptr<fsm::StateContextBase>& context) const override;       \
    void OnRequestSent(bool sent) override;                                         \
    void OnResponse(const std::string& response) override;                          \
    void OnResponseFailure(long sipCode) override

class HideSelfVideoAsync : public ParticipantCommandBaseAsync {
public:
    HideSelfVideoAsync(std::shared_ptr<fsm::StateContextBase> context,
                       std::shared_ptr<Participant> participant);
    ~HideSelfVideoAsync() override;
    ZOR_PARTICIPANT_COMMAND_HOOKS;
};

class ShowSelfVideoAsync : public ParticipantCommandBaseAsync {
public:
    ShowSelfVideoAsync(std::shared_ptr<fsm::StateContextBase> context,
                       std::shared_ptr<Participant> participant);
    ~ShowSelfVideoAsync() override;
    ZOR_PARTICIPANT_COMMAND_HOOKS;
};

class StartVideoBroadcastAsync : public ParticipantCommandBaseAsync {
public:
    StartVideoBroadcastAsync(std::shared_ptr<fsm::StateContextBase> context,
                             std::shared_ptr<Participant> participant);
    ~StartVideoBroadcastAsync() override;
    ZOR_PARTICIPANT_COMMAND_HOOKS;
};

// About the whole conference: its target stays empty.
class StopVideoBroadcastAsync : public ParticipantCommandBaseAsync {
public:
    StopVideoBroadcastAsync(std::shared_ptr<fsm::StateContextBase> context,
                            std::shared_ptr<Participant> participant);
    ~StopVideoBroadcastAsync() override;
    ZOR_PARTICIPANT_COMMAND_HOOKS;
};

// An answer refusing the layout's value (409) first tells the conference
// that its layout list is out of date.
class ModifyVideoLayoutAsync : public ParticipantCommandBaseAsync {
public:
    ModifyVideoLayoutAsync(std::shared_ptr<fsm::StateContextBase> context,
                           std::shared_ptr<Participant> participant, std::string layout);
    ~ModifyVideoLayoutAsync() override;
    ZOR_PARTICIPANT_COMMAND_HOOKS;

private:
    std::string m_layout;
};

class ModifyVideoLayoutPaneAsync : public ParticipantCommandBaseAsync {
public:
    ModifyVideoLayoutPaneAsync(std::shared_ptr<fsm::StateContextBase> context,
                               std::shared_ptr<Participant> participant, std::uint64_t pane,
                               std::string layout);
    ~ModifyVideoLayoutPaneAsync() override;
    ZOR_PARTICIPANT_COMMAND_HOOKS;

private:
    std::uint64_t m_pane;
    std::string m_layout;
};

#undef ZOR_PARTICIPANT_COMMAND_HOOKS

}  // namespace conference::participant::csta
