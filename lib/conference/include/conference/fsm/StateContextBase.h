#pragma once

// The blackboard of one conference, shared by its state machine, the states
// and steps and the asynchronous operations: the endpoint, the conference,
// the conference call, the merged conference information, the reason and
// error code the next connection-state event reports, and the flags the
// flavours set. Used on the engine's dispatcher thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conference/ConferenceTypes.h"
#include "zor/base/NonCopyable.h"

class EndpointBase;
class EndpointCall;
class EndpointEventHandler;
class EndpointCallEventHandler;

namespace zor::log {
class Category;
}

namespace conference {
class Conference;
class ConferenceInfo;
class ConferenceService;
}  // namespace conference

namespace conference::fsm {

class State;
class ConfProvisionStep;

class StateContextBase : private zor::base::NonCopyable {
public:
    // The endpoint is not owned and may be absent.
    explicit StateContextBase(EndpointBase* endpoint);
    virtual ~StateContextBase();

    // Ends the conference call as its state allows, then drops it.
    virtual void Hangup();
    // Refuses the conference call with 603 and drops it.
    virtual void Reject();
    // The address the conference call is placed to; empty here.
    virtual std::string GetConferenceURIForCall() const;
    // Whether the machine raises the conference call's active-speaker
    // changes as internal events; a flavour whose engine reports speakers
    // that way answers true.
    virtual bool RelaysActiveSpeaker() const;

    // On the endpoint's events; nothing without an endpoint.
    void AddEndpointEventHandler(EndpointEventHandler* handler);
    void RemoveEndpointEventHandler(EndpointEventHandler* handler);
    // On the conference call's events; nothing without a call.
    void AddCallEventHandler(EndpointCallEventHandler* handler);
    void RemoveCallEventHandler(EndpointCallEventHandler* handler);

    // Adopts the first information; merges every later one into it.
    void SetConfInfoUsers(const std::shared_ptr<ConferenceInfo>& info);
    const std::shared_ptr<ConferenceInfo>& GetConfInfo() const { return m_info; }

    EndpointBase* GetEndpoint() const { return m_endpoint; }
    void SetEndpoint(EndpointBase* endpoint) { m_endpoint = endpoint; }
    Conference* GetConference() const { return m_conference; }
    // The service of the context's conference; empty without a conference
    // or once its service went.
    std::shared_ptr<ConferenceService> GetConferenceService() const;
    void SetConference(Conference* conference) { m_conference = conference; }
    const std::shared_ptr<EndpointCall>& GetCall() const { return m_call; }
    void SetCall(std::shared_ptr<EndpointCall> call) { m_call = std::move(call); }

    KDConferenceConnectionReasonCode GetReasonCode() const { return m_reasonCode; }
    void SetReasonCode(KDConferenceConnectionReasonCode code) { m_reasonCode = code; }
    std::int64_t GetErrorCode() const { return m_errorCode; }
    void SetErrorCode(std::int64_t code) { m_errorCode = code; }

    const std::string& GetConferenceURI() const { return m_conferenceUri; }
    void SetConferenceURI(const std::string& uri) { m_conferenceUri = uri; }
    const std::string& GetConversationId() const { return m_conversationId; }
    void SetConversationId(const std::string& id) { m_conversationId = id; }
    const std::string& GetConferencePassword() const { return m_password; }
    void SetConferencePassword(const std::string& password) { m_password = password; }
    bool IsSpeechToText() const { return m_speechToText; }
    void SetSpeechToText(bool on) { m_speechToText = on; }
    const std::string& GetLocalUserAddress() const { return m_localAddress; }
    void SetLocalUserAddress(const std::string& address) { m_localAddress = address; }
    const std::string& GetLocalUserURI() const { return m_localUri; }
    void SetLocalUserURI(const std::string& uri) { m_localUri = uri; }
    const std::string& GetLocalUserID() const { return m_localId; }
    void SetLocalUserID(const std::string& id) { m_localId = id; }
    std::uint32_t GetParticipantCount() const { return m_participantCount; }
    void SetParticipantCount(std::uint32_t count) { m_participantCount = count; }
    bool IsMakeCallAllowed() const { return m_makeCallAllowed; }
    void SetMakeCallAllowed(bool allowed) { m_makeCallAllowed = allowed; }

    State* GetCurrentState() const { return m_currentState; }
    void SetCurrentState(State* state) { m_currentState = state; }
    ConfProvisionStep* GetCurrentStep() const { return m_currentStep; }
    void SetCurrentStep(ConfProvisionStep* step) { m_currentStep = step; }

    bool IsMediaOffer() const { return m_mediaOffer; }
    void SetMediaOffer(bool set) { m_mediaOffer = set; }
    bool IsOfferAudio() const { return m_offerAudio; }
    void SetOfferAudio(bool offer) { m_offerAudio = offer; }
    bool IsOfferVideo() const { return m_offerVideo; }
    void SetOfferVideo(bool offer) { m_offerVideo = offer; }
    bool IsIgnoreFailureResponses() const { return m_ignoreFailureResponses; }
    void SetIgnoreFailureResponses(bool ignore) { m_ignoreFailureResponses = ignore; }
    bool IsFailureResponse() const { return m_failureResponse; }
    void SetFailureResponse(bool failed) { m_failureResponse = failed; }

    // The calls of transfers that succeeded before the conference was
    // active, to be ended once it is.
    void KeepTransferredCall(std::shared_ptr<EndpointCall> call) {
        m_keptTransferredCalls.push_back(std::move(call));
    }
    const std::vector<std::shared_ptr<EndpointCall>>& GetKeptTransferredCalls() const {
        return m_keptTransferredCalls;
    }
    std::vector<std::shared_ptr<EndpointCall>> TakeKeptTransferredCalls() {
        return std::exchange(m_keptTransferredCalls, {});
    }

protected:
    void ReleaseConfInfo() { m_info.reset(); }

    zor::log::Category& m_category;

private:
    EndpointBase* m_endpoint;
    Conference* m_conference = nullptr;
    std::shared_ptr<EndpointCall> m_call;
    std::shared_ptr<ConferenceInfo> m_info;
    KDConferenceConnectionReasonCode m_reasonCode = KDCCRC_Success;
    std::int64_t m_errorCode = 200;
    std::string m_conferenceUri;
    std::string m_conversationId;
    std::string m_password;
    bool m_speechToText = false;
    std::string m_localAddress;
    std::string m_localUri;
    std::string m_localId;
    std::uint32_t m_participantCount = 0;
    bool m_makeCallAllowed = true;
    State* m_currentState = nullptr;
    ConfProvisionStep* m_currentStep = nullptr;
    bool m_mediaOffer = false;
    bool m_offerAudio = false;
    bool m_offerVideo = false;
    bool m_ignoreFailureResponses = false;
    bool m_failureResponse = false;
    std::vector<std::shared_ptr<EndpointCall>> m_keptTransferredCalls;
};

}  // namespace conference::fsm
