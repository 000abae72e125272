#pragma once

// One CSTA session: the channel over which the endpoint exchanges CSTA XML
// documents with a CSTA peer, either inside the dialog of one of the
// endpoint's calls (INFO requests) or over its own CSTA-only SIP call (the
// first document in the INVITE or its 200 OK, the later ones in INFO). The
// documents are opaque text here. Requests and responses are known by the
// sequence number of their CSeq; a received request nobody answers within
// 15000 ms is answered 408. Everything is reported through the session's
// own handlers.
//
// Runs on the SIP core's dispatcher thread; takes no locks.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "endpoint/EndpointCSTASessionEventHandler.h"
#include "zor/base/EventSource.h"
#include "zor/base/KDTError.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/Timer.h"
#include "zor/sip/CSTACall.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipStatusCode.h"

class EndpointBase;
class EndpointCall;
class CallbacksCSTACall;
class SipAddress;
class SipMessage;
class SipRequest;
class SipResponse;

namespace zor::log {
class Category;
}
namespace zor::sip {
class Hop;
class SipInviteService;
class SipLocalEndpoint;
class SipRemoteEndpoint;
}  // namespace zor::sip

class EndpointCSTASession
    : public events::GenericEventsSource::EventsHandlerAdapter<EndpointCSTASessionEventHandler*>,
      public std::enable_shared_from_this<EndpointCSTASession> {
public:
    using SessionEvents =
        events::GenericEventsSource::EventsHandlerAdapter<EndpointCSTASessionEventHandler*>;

    // How long a received request waits for its answer.
    static constexpr unsigned kRequestTimeoutMs = 15000;

    class CSTAMessage;

    // Answers its message's request 408 when it expires.
    class TimeoutTimer : public zor::base::Timer {
    public:
        TimeoutTimer(EndpointCSTASession& session, CSTAMessage& message);
        ~TimeoutTimer() override;
        static const char* ClassName() { return "EndpointCSTASession::TimeoutTimer"; }

    protected:
        void OnExpired() override;

    private:
        CSTAMessage& m_message;
        EndpointCSTASession& m_session;
    };

    class CSTAMessage {
    public:
        // A received request; its timer runs from now.
        CSTAMessage(EndpointCSTASession& session, std::shared_ptr<SipRequest> request);
        // A request of this session and its answer.
        CSTAMessage(std::shared_ptr<SipRequest> request, std::shared_ptr<SipResponse> response);
        virtual ~CSTAMessage();

        std::unique_ptr<TimeoutTimer> timer;
        std::shared_ptr<SipRequest> request;
        std::shared_ptr<SipResponse> response;
    };
    using CSTAMessagePtr = std::shared_ptr<CSTAMessage>;

    // On one of the endpoint's calls; a request given is queued.
    EndpointCSTASession(EndpointBase& endpoint, std::shared_ptr<EndpointCall> call,
                        const std::shared_ptr<SipRequest>& request);
    // Own CSTA call for the incoming INVITE the service holds; `request` is
    // that INVITE, queued as the first request.
    EndpointCSTASession(EndpointBase& endpoint, const zor::sip::SipInviteService& service,
                        const std::shared_ptr<SipRequest>& request);
    // Own CSTA call for an outgoing INVITE to `remote` (may be empty).
    EndpointCSTASession(EndpointBase& endpoint, const std::string& remote);
    ~EndpointCSTASession() override;

    EndpointCSTASession(const EndpointCSTASession&) = delete;
    EndpointCSTASession& operator=(const EndpointCSTASession&) = delete;

    // ---- queries
    std::string getCallID() const;
    // The CSTA call when there is one, else the endpoint call; may be null.
    zor::sip::Call* GetCall() const;
    const std::shared_ptr<EndpointCall>& GetEndpointCall() const { return m_endpointCall; }
    const std::shared_ptr<CallbacksCSTACall>& GetCSTACall() const { return m_cstaCall; }
    bool isCSTAOnlySession() const { return m_cstaCall != nullptr; }
    CSTASessionState GetState() const;
    CSTASessionState getPrevSessionState() const;
    static CSTASessionState TranslateState(zor::sip::KDCallState state);
    KDCSTAReasonCode GetReasonCode() const;
    KDTError GetLastErrorCode() const { return m_lastError; }
    long GetNextIncomingRequestID() const;
    std::string GetNextIncomingRequest() const;
    long GetNextIncomingResponseID() const;
    std::string GetNextIncomingResponse() const;
    int GetNextIncomingResponseSIPResultCode() const;
    std::string GetNextAnsweredRequest() const;
    long GetFailedRequestID() const;
    std::string GetFailedRequest() const;
    int GetFailedRequestSIPResultCode() const;
    static std::string GetPayloadString(const SipMessage& message);
    static long GetCSeq(const SipMessage& message);
    const zor::sip::SipLocalEndpoint* getLocalEndpoint() const;
    const zor::sip::SipRemoteEndpoint* getRemoteEndpoint() const;
    // This session as the endpoint's collection holds it; empty once it left.
    std::shared_ptr<EndpointCSTASession> FindSelf() const;

    // ---- for the session's users
    // Told the CSeq number a request carries as soon as its SIP request is
    // made: at once, unless other requests of the dialog wait before it; an
    // INVITE made anew (after a challenge) tells its new number. A request
    // dropped unsent tells nothing. The handler only records the number; it
    // is kept by the call and may run after its sender went, so a sender
    // holds its SafetyFlag's token in it.
    using RequestSent = std::function<void(long cseq)>;
    bool SendRequest(const std::string& xml);
    // As above; the answer or failure reported with the CSeq number `sent`
    // was told is this request's, whatever other request has the same text.
    bool SendRequest(const std::string& xml, RequestSent sent);
    bool SendResponse(long id, const std::string& xml);
    bool RejectRequest(long id, long code);
    bool ConsumeResponse(long id);
    bool Hangup();
    bool Remove();
    void reset(const KDTError& error);

    // ---- from the SIP side
    void onInvite();
    void onRequest(const std::shared_ptr<SipRequest>& request);
    void onResponse(const std::shared_ptr<SipRequest>& request,
                    const std::shared_ptr<SipResponse>& response);
    void onResponseFailed(const std::shared_ptr<SipRequest>& request, const SipStatusCode& status);
    void onInviteFailed(const SipStatusCode& status);
    void onNewState();
    void onError(const KDTError& error);
    void OnRequestTimeout(CSTAMessage* message);

    EndpointBase& GetEndpoint() const { return m_endpoint; }

    // The session's handlers (kept in order to be let go of all at once).
    void AddHandler(EndpointCSTASessionEventHandler* handler);
    void RemoveHandler(EndpointCSTASessionEventHandler* handler);
    // Lets go of every handler, each with its Release.
    void ReleaseHandlers();
    std::size_t HandlerCount() const { return m_handlers.size(); }

private:
    bool IsEstablished() const;
    bool IsFinished() const;
    // The queued request with that ID, or the end.
    std::list<CSTAMessagePtr>::iterator FindRequest(long id);
    void QueueRequest(const std::shared_ptr<SipRequest>& request, const char* where);

    EndpointBase& m_endpoint;
    std::shared_ptr<EndpointCall> m_endpointCall;
    std::shared_ptr<CallbacksCSTACall> m_cstaCall;
    std::list<CSTAMessagePtr> m_incomingRequests;
    std::list<CSTAMessagePtr> m_incomingResponses;
    std::shared_ptr<SipRequest> m_failedRequest;
    SipStatusCode m_failedRequestStatus;
    zor::log::Category& m_log;
    KDTError m_lastError;
    // While reset() hangs the call up: its error stays the session's.
    bool m_resetting = false;
    zor::base::SequenceGuard m_sequence;
    std::vector<EndpointCSTASessionEventHandler*> m_handlers;
    // Last: its handlers are released before anything else goes.
    events::GenericEventsSource m_events;
};
