#pragma once

// A setup step that sends one CSTA request in the conference's CSTA session
// and waits for its answer. An answer or a failure is the step's only when
// it names the request the step sent: the same text (by its key) and the
// CSeq number the request left with, so identical pending requests each get
// their own answer. The first answer, failure, end of the session, session
// error or end of the call releases the step and makes its one report.

#include <cstdint>
#include <memory>
#include <string>

#include "conference/ConferenceTypes.h"
#include "conference/fsm/ConfProvisionStep.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"
#include "endpoint/EndpointCallEventHandler.h"
#include "zor/base/SafetyFlag.h"

namespace zor::net {
class IOChannelDispatcher;
}

namespace conference::fsm::csta {

class ConferenceStateContext;

// The key of a request text: equal texts, equal keys.
std::uint64_t RequestKey(const std::string& text);

class RequestResponseStep : public ConfProvisionStep {
public:
    // Built on the machine's loop, to which a session error's report is posted.
    RequestResponseStep(State* state, std::shared_ptr<StateContextBase> context);
    ~RequestResponseStep() override;

    void Execute() override;
    void Release() override;

    // A reason for an empty answer's SIP status: 403 24, 404 23, else 19.
    static KDConferenceConnectionReasonCode SipResultCodeToKDCCRC(int sipCode);

    virtual void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                             zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                             KDCallReasonCode reason, long sipResultCode);
    virtual void OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                                    const std::string& request, const std::string& response);
    virtual void OnIncomingResponseFailure(const EndpointCSTASessionPtr& session, long id,
                                           const std::string& request, long sipCode);
    virtual void OnCSTASessionState(const EndpointCSTASessionPtr& session, CSTASessionState state,
                                    KDCSTAReasonCode reason);
    virtual void OnError(const EndpointCSTASessionPtr& session, long code);

protected:
    virtual std::string OnBuidRequest() const = 0;
    // 0 when the answer is a success.
    virtual KDConferenceConnectionReasonCode OnResponse(const std::string& response) const = 0;
    virtual KDConferenceConnectionReasonCode OnResponseFailure() const = 0;

    ConferenceStateContext& CstaContext() const;

private:
    class SessionEvents : public EndpointCSTASessionEventHandlerDefaultImpl {
    public:
        explicit SessionEvents(RequestResponseStep& step) : m_step(step) {}
        void OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                                const std::string& request, const std::string& response) override {
            m_step.OnIncomingResponse(session, id, request, response);
        }
        void OnIncomingResponseFailure(const EndpointCSTASessionPtr& session, long id,
                                       const std::string& request, long sipCode) override {
            m_step.OnIncomingResponseFailure(session, id, request, sipCode);
        }
        void OnCSTASessionState(const EndpointCSTASessionPtr& session, CSTASessionState state,
                                KDCSTAReasonCode reason) override {
            m_step.OnCSTASessionState(session, state, reason);
        }
        void OnError(const EndpointCSTASessionPtr& session, long code) override {
            m_step.OnError(session, code);
        }

    private:
        RequestResponseStep& m_step;
    };
    class CallEvents : public EndpointCallEventHandlerDefaultImpl {
    public:
        explicit CallEvents(RequestResponseStep& step) : m_step(step) {}
        void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                         zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                         KDCallReasonCode reason, long code) override {
            m_step.OnCallState(call, state, mode, nextMode, reason, code);
        }

    private:
        RequestResponseStep& m_step;
    };

    // Whether the report names the request this step sent.
    bool IsMine(long id, const std::string& request) const;
    void Unregister();
    // The one report, posted to the machine's loop.
    void ReportLater(KDConferenceConnectionReasonCode reason, long code);

    // Kept apart from the context: the step may report after its Release.
    std::shared_ptr<ConferenceStateContext> m_csta;
    std::uint64_t m_requestKey = 0;
    // Told by the session once the request's SIP request is made.
    long m_cseq = -1;
    // Set with the step's one report; later events are not its own.
    bool m_reported = false;
    SessionEvents m_sessionEvents{*this};
    CallEvents m_callEvents{*this};
    // Where the handlers went, which the context may have changed since.
    std::weak_ptr<EndpointCSTASession> m_registeredSession;
    std::weak_ptr<EndpointCall> m_registeredCall;
    zor::net::IOChannelDispatcher* m_dispatcher;
    zor::base::SafetyFlag m_safety;
};

// "RequestSystemStatus"; stores nothing.
class SystemStatusStep : public RequestResponseStep {
public:
    SystemStatusStep(State* state, std::shared_ptr<StateContextBase> context);
    ~SystemStatusStep() override;

protected:
    std::string OnBuidRequest() const override;
    KDConferenceConnectionReasonCode OnResponse(const std::string& response) const override;
    KDConferenceConnectionReasonCode OnResponseFailure() const override;
};

// "GetCSTAFeatures" into the context's supported features.
class GetCSTAFeaturesStep : public RequestResponseStep {
public:
    GetCSTAFeaturesStep(State* state, std::shared_ptr<StateContextBase> context);
    ~GetCSTAFeaturesStep() override;

protected:
    std::string OnBuidRequest() const override;
    KDConferenceConnectionReasonCode OnResponse(const std::string& response) const override;
    KDConferenceConnectionReasonCode OnResponseFailure() const override;
};

// "MakeConnection"; the focus URI read becomes the conference URI.
class MakeConnectionStep : public RequestResponseStep {
public:
    MakeConnectionStep(State* state, std::shared_ptr<StateContextBase> context);
    ~MakeConnectionStep() override;

protected:
    std::string OnBuidRequest() const override;
    KDConferenceConnectionReasonCode OnResponse(const std::string& response) const override;
    KDConferenceConnectionReasonCode OnResponseFailure() const override;
};

// "MonitorStart" on the conference URI; keeps the monitor's identifier.
class MonitorStartStep : public RequestResponseStep {
public:
    MonitorStartStep(State* state, std::shared_ptr<StateContextBase> context);
    ~MonitorStartStep() override;

protected:
    std::string OnBuidRequest() const override;
    KDConferenceConnectionReasonCode OnResponse(const std::string& response) const override;
    KDConferenceConnectionReasonCode OnResponseFailure() const override;
};

// "MonitorStop" of the context's monitor.
class MonitorStopStep : public RequestResponseStep {
public:
    MonitorStopStep(State* state, std::shared_ptr<StateContextBase> context);
    ~MonitorStopStep() override;

protected:
    std::string OnBuidRequest() const override;
    KDConferenceConnectionReasonCode OnResponse(const std::string& response) const override;
    KDConferenceConnectionReasonCode OnResponseFailure() const override;
};

}  // namespace conference::fsm::csta
