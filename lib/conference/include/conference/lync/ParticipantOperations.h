#pragma once

// The operations on one participant of a Lync focus conference: hold,
// resume, mute and unmute change a medium of the participant's endpoint in
// the audio-video MCU, hang up removes the user. Each sends its C3P
// request(s) in INFOs of the conference's user session and takes the
// answers the session hands it (those to its own requests, by transaction
// and requestId), a "pending" one keeping it waiting for the final answer;
// it tells the conference through one internal completion event and ends
// succeeded for KDPRC_Success, failed otherwise. Used on the engine's
// default dispatcher only.

#include <deque>
#include <memory>
#include <string>

#include "conference/ParticipantTypes.h"
#include "conference/UniErrorInfo.h"
#include "conference/fsm/AsyncOperation.h"
#include "conference/lync/SessionOperation.h"

namespace conference {
class Participant;
}
namespace conference::lync {
class UserSession;
class UserIdentity;
}  // namespace conference::lync
namespace conference::fsm::lync {
class ConferenceStateContext;
}

namespace conference::participant::lync {

// What the Lync participant operations share: the completion handlers, the
// participant, and the user session the operation registered on.
class LyncParticipantOperation : public fsm::AsyncOperation,
                                 public conference::lync::SessionOperation {
public:
    using fsm::AsyncOperation::OnError;

    LyncParticipantOperation(std::shared_ptr<fsm::StateContextBase> context,
                             std::shared_ptr<Participant> participant);
    ~LyncParticipantOperation() override;

    // Leaves the user session, drops the participant, lets every completion
    // handler go, then drops the context.
    void Release() override;

    const std::shared_ptr<Participant>& GetParticipant() const { return m_participant; }
    const UniErrorInfo& GetErrorInfo() const { return m_errorInfo; }

protected:
    fsm::lync::ConferenceStateContext* LyncContext() const;
    // The participant's Lync identity; null for another flavour's.
    const conference::lync::UserIdentity* Identity() const;
    const std::string& UserUri() const;
    // Registers on the context's user session (once); null without one.
    std::shared_ptr<conference::lync::UserSession> Register();
    bool IsExecuting() const { return GetState() == fsm::AsyncOperationState::Executing; }

    UniErrorInfo m_errorInfo;

private:
    std::shared_ptr<Participant> m_participant;
};

// Hold, resume, mute and unmute: modifyEndpointMedia requests answered by
// a C3P response that the focus sends in an INFO of the session.
class ModifyParticipantMediaAsync : public LyncParticipantOperation {
public:
    ModifyParticipantMediaAsync(std::shared_ptr<fsm::StateContextBase> context,
                                std::shared_ptr<Participant> participant);
    ~ModifyParticipantMediaAsync() override;

    void Execute() override;
    // A SIP failure of the session ends an executing operation failed with
    // KDPRC_OtherFailure and the status; an error other than 0 likewise
    // with its value.
    void OnError(long value) override;
    void OnError(const SipStatusCode& status) override;
    // While executing: acknowledges the focus's INFO and takes its body as
    // the answer, unless it is "pending" (the final one follows).
    void OnRequest(const std::shared_ptr<SipRequest>& request) override;
    // The answer's reason ends the operation (mute, unmute).
    void OnResponse(const std::string& body) override;
    using LyncParticipantOperation::OnError;
    using ProtoEventHandlerDefaultImpl::OnResponse;

protected:
    // Raises the operation's own completion event.
    virtual void RaiseCompleted(KDParticipantReasonCode reason, long value) = 0;
    // The completion event while the participant is held, then, if still
    // executing, the end by the reason.
    void Finish(KDParticipantReasonCode reason, long value);
    // Builds the media request of `Request` for the audio or video media ID
    // and sends it in an INFO; false without a user session.
    template <class Request>
    bool SendMedia(bool video);
    KDParticipantReasonCode ReadAnswer(const std::string& body);
};

// Hold and resume: one request per offered medium, audio first, the next
// only after a success answer.
class ModifyEachMediumAsync : public ModifyParticipantMediaAsync {
public:
    ModifyEachMediumAsync(std::shared_ptr<fsm::StateContextBase> context,
                          std::shared_ptr<Participant> participant);
    ~ModifyEachMediumAsync() override;

    void Execute() override;
    void Release() override;
    void OnResponse(const std::string& body) override;
    using ModifyParticipantMediaAsync::OnResponse;
    void ExecuteForMedia(const std::string& media);

protected:
    // The operation's word in logs ("hold", "resume").
    virtual const char* Verb() const = 0;
    // Sends the request for the audio or video medium; false without a
    // user session.
    virtual bool Send(bool video) = 0;

private:
    std::deque<std::string> m_media;
};

// Mute and unmute: one request for the audio medium.
class ModifyAudioAsync : public ModifyParticipantMediaAsync {
public:
    using ModifyParticipantMediaAsync::ModifyParticipantMediaAsync;

    void Execute() override;

protected:
    // The operation's word in logs ("mute", "unmute").
    virtual const char* Verb() const = 0;
    // Sends the audio request; false without a user session.
    virtual bool Send() = 0;
};

class HoldParticipantAsync : public ModifyEachMediumAsync {
public:
    using ModifyEachMediumAsync::ModifyEachMediumAsync;

protected:
    void RaiseCompleted(KDParticipantReasonCode reason, long value) override;
    const char* Verb() const override { return "hold"; }
    bool Send(bool video) override;
};

class ResumeParticipantAsync : public ModifyEachMediumAsync {
public:
    using ModifyEachMediumAsync::ModifyEachMediumAsync;

protected:
    void RaiseCompleted(KDParticipantReasonCode reason, long value) override;
    const char* Verb() const override { return "resume"; }
    bool Send(bool video) override;
};

class MuteParticipantAsync : public ModifyAudioAsync {
public:
    using ModifyAudioAsync::ModifyAudioAsync;

protected:
    void RaiseCompleted(KDParticipantReasonCode reason, long value) override;
    const char* Verb() const override { return "mute"; }
    bool Send() override;
};

class UnmuteParticipantAsync : public ModifyAudioAsync {
public:
    using ModifyAudioAsync::ModifyAudioAsync;

protected:
    void RaiseCompleted(KDParticipantReasonCode reason, long value) override;
    const char* Verb() const override { return "unmute"; }
    bool Send() override;
};

// Hang up: a deleteUser request answered by the SIP response to its INFO,
// or, after a "pending" there, by the focus's INFO with the final answer.
class HangupParticipantAsync : public LyncParticipantOperation {
public:
    HangupParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                           std::shared_ptr<Participant> participant);
    ~HangupParticipantAsync() override;

    void Execute() override;
    void OnError(long value) override;
    void OnError(const SipStatusCode& status) override;
    void OnResponse(const std::string& body) override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    // After a "pending" answer: the focus's INFO carrying the final answer
    // to our request.
    void OnRequest(const std::shared_ptr<SipRequest>& request) override;
    using LyncParticipantOperation::OnError;
    // Raises the completion event, then ends the operation by the reason.
    void OnComplete(KDParticipantState state, KDParticipantReasonCode reason, long value);

private:
    std::string m_requestId;
    bool m_pending = false;
};

}  // namespace conference::participant::lync
