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
#include "conference/csta/SessionRequest.h"
#include "conference/fsm/ParticipantOperation.h"
#include "zor/base/EventSource.h"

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
    // The reason an answer gives.
    using AnswerReader = KDParticipantReasonCode (*)(const std::string& response);

    // `failure` is the reason of a request not sent or failed.
    ParticipantCommandBaseAsync(std::shared_ptr<fsm::StateContextBase> context,
                                std::shared_ptr<Participant> participant,
                                KDParticipantReasonCode failure, AnswerReader reader);
    ~ParticipantCommandBaseAsync() override;

    void Execute() override;
    void Release() override;

    // The session's notices; only those naming this command's request count.
    virtual void OnIncomingResponse(long cseq, const std::string& request,
                                    const std::string& response);
    virtual void OnIncomingResponseFailure(long cseq, const std::string& request, long sipCode);

    virtual void OnComplete(KDParticipantState state, KDParticipantReasonCode reason,
                            long sipResult);
    virtual void OnComplete(KDParticipantVideoBroadcastState state, KDParticipantReasonCode reason,
                            long sipResult);
    virtual void OnComplete(KDParticipantSelfVideoVisibility visibility,
                            KDParticipantReasonCode reason, long sipResult);
    virtual void OnComplete(const std::string& layout, KDParticipantReasonCode reason,
                            long sipResult);
    virtual void OnComplete(unsigned long pane, const std::string& content,
                            KDParticipantReasonCode reason, long sipResult);
    // The command's own completion: raises its event, then ends it.
    virtual void OnComplete(KDParticipantReasonCode reason, long sipResult) = 0;

    const std::shared_ptr<Participant>& GetParticipant() const { return m_participant; }

protected:
    // An empty document is not sent: the command ends failed.
    virtual std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const = 0;
    // Not sent: the failure with the status of the session's last failed
    // request.
    virtual void OnRequestSent(bool sent);
    // The reader's reason with the status of the answer.
    virtual void OnResponse(const std::string& response);
    // The failure with the status the session reported.
    virtual void OnResponseFailure(long sipCode);

    KDParticipantReasonCode ReadAnswer(const std::string& response) const {
        return m_reader(response);
    }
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

private:
    bool IsMine(long cseq, const std::string& request) const;

    ::events::GenericEventsSource m_events;
    std::shared_ptr<Participant> m_participant;
    const KDParticipantReasonCode m_failure;
    const AnswerReader m_reader;
    conference::csta::SessionNoticeRelay<ParticipantCommandBaseAsync> m_sessionHandler;
    conference::csta::SessionRequest m_request;
};

// Declares a command's constructor (with the context and participant
// first, then `__VA_ARGS__`), destructor, request and own completion.
#define ZOR_PARTICIPANT_COMMAND(Name, ...)                                     \
public:                                                                        \
    Name(std::shared_ptr<fsm::StateContextBase> context,                       \
         std::shared_ptr<Participant> participant __VA_OPT__(, ) __VA_ARGS__); \
    ~Name() override;                                                          \
    using ParticipantCommandBaseAsync::OnComplete;                             \
    void OnComplete(KDParticipantReasonCode reason, long sipResult) override;  \
                                                                               \
protected:                                                                     \
    std::string OnBuildRequest(const std::shared_ptr<fsm::StateContextBase>& context) const override

class HangupParticipantAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(HangupParticipantAsync);
};

class HoldParticipantAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(HoldParticipantAsync);
};

class ResumeParticipantAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(ResumeParticipantAsync);
};

// Mute and unmute: one request with the mute value.
class SetSpeakerMuteAsync : public ParticipantCommandBaseAsync {
public:
    SetSpeakerMuteAsync(std::shared_ptr<fsm::StateContextBase> context,
                        std::shared_ptr<Participant> participant, bool mute);
    ~SetSpeakerMuteAsync() override;

protected:
    std::string OnBuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const override;

private:
    bool m_mute;
};

class MuteParticipantAsync : public SetSpeakerMuteAsync {
public:
    MuteParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                         std::shared_ptr<Participant> participant);
    ~MuteParticipantAsync() override;
    using SetSpeakerMuteAsync::OnComplete;
    void OnComplete(KDParticipantReasonCode reason, long sipResult) override;
};

class UnmuteParticipantAsync : public SetSpeakerMuteAsync {
public:
    UnmuteParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                           std::shared_ptr<Participant> participant);
    ~UnmuteParticipantAsync() override;
    using SetSpeakerMuteAsync::OnComplete;
    void OnComplete(KDParticipantReasonCode reason, long sipResult) override;
};

// The private notices.
class MuteNotificationAsync : public ParticipantCommandBaseAsync {
    // With neither value given nothing is sent: the command ends failed.
    ZOR_PARTICIPANT_COMMAND(MuteNotificationAsync, std::optional<bool> audioMute,
                            std::optional<bool> videoMute);

public:
    // The audio completion when the audio value is given, else the video one.
    void RaiseNotificationCompletitionCompletionEvent(KDParticipantReasonCode reason,
                                                      long sipResult);

private:
    std::optional<bool> m_audioMute;
    std::optional<bool> m_videoMute;
};

class LocalRecordingNotificationAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(LocalRecordingNotificationAsync, bool active);

public:
    void RaiseNotificationCompletitionCompletionEvent(KDParticipantReasonCode reason,
                                                      long sipResult);

private:
    bool m_active;
};

class ParticipantTaggingAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(ParticipantTaggingAsync, bool enable);

private:
    bool m_enable;
};

class SpeakerHighlightingAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(SpeakerHighlightingAsync, bool enable);

private:
    bool m_enable;
};

class ClickAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(ClickAsync, std::uint64_t x, std::uint64_t y, std::uint64_t windowWidth,
                            std::uint64_t windowHeight);

private:
    std::uint64_t m_x;
    std::uint64_t m_y;
    std::uint64_t m_windowWidth;
    std::uint64_t m_windowHeight;
};

class SetLanguageAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(SetLanguageAsync, std::optional<std::string> speaking,
                            std::optional<std::string> translation,
                            std::optional<std::string> transcription);

private:
    std::optional<std::string> m_speaking;
    std::optional<std::string> m_translation;
    std::optional<std::string> m_transcription;
};

// Self view, broadcast and layout. Each completes with the value it asked
// for, whatever the reason.
class HideSelfVideoAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(HideSelfVideoAsync);
};

class ShowSelfVideoAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(ShowSelfVideoAsync);
};

class StartVideoBroadcastAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(StartVideoBroadcastAsync);
};

// About the whole conference: its target stays empty.
class StopVideoBroadcastAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(StopVideoBroadcastAsync);
};

// An answer refusing the layout's value (409) first tells the conference
// that its layout list is out of date.
class ModifyVideoLayoutAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(ModifyVideoLayoutAsync, std::string layout);
    void OnResponse(const std::string& response) override;

private:
    std::string m_layout;
};

class ModifyVideoLayoutPaneAsync : public ParticipantCommandBaseAsync {
    ZOR_PARTICIPANT_COMMAND(ModifyVideoLayoutPaneAsync, std::uint64_t pane, std::string layout);
    void OnResponse(const std::string& response) override;

private:
    std::uint64_t m_pane;
    std::string m_layout;
};

#undef ZOR_PARTICIPANT_COMMAND

}  // namespace conference::participant::csta
