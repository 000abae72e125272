#pragma once

// The local user's own C3P session with a conference focus: the addUser
// request opens the dialog as the INVITE's body, later requests go in INFOs.
// Every callback of the session is raised as a protocol event to the
// handlers registered here, except the answers to a claimed request (see
// ClaimNextRequest): those reach the claimant alone.
//
// Made, used and released on the engine's default dispatcher; the owner
// releases it only outside its own events.

#include <memory>
#include <string>
#include <vector>

#include "zor/base/EventSource.h"
#include "zor/log/Category.h"
#include "zor/msproto/C3PConfSession.h"
#include "zor/msproto/ProtoEventHandler.h"
#include "zor/sip/SipValues.h"

class EndpointBase;

namespace conference::lync {

class UserSession : public zor::msproto::APPService,
                    public events::EventSource<zor::msproto::ProtoEventHandler*> {
public:
    explicit UserSession(EndpointBase* endpoint);
    ~UserSession() override;
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    void Hangup(const std::string& message);

    // `method` INVITE opens the dialog with the request, INFO sends it in
    // the dialog; any other method sends nothing.
    template <class RequestT>
    void SendRequest(RequestT& request, SipMethod::Method method) {
        m_log.Notice("%s. Trying to send request. ID = %s", "SendRequest",
                     request.GetRequestId().c_str());
        if (!Prepare(request.GetTo(), method)) {
            m_claimant = nullptr;
            return;
        }
        const std::string body = request.ToString();
        Record(request.GetRequestId(), body);
        Send(body, method);
        m_log.Notice("%s. Send request. From = %s. To = %s", "SendRequest",
                     request.GetFrom().c_str(), request.GetTo().c_str());
    }

    // The next request sent is `handler`'s: the SIP answer to it and the
    // C3P responses carrying its requestId reach `handler` alone, while it
    // is registered here.
    void ClaimNextRequest(zor::msproto::ProtoEventHandler* handler) { m_claimant = handler; }
    // The requests `handler` claimed are no longer anyone's: their answers
    // change nothing.
    void ForgetRequestsOf(zor::msproto::ProtoEventHandler* handler);

    void onRequest(std::shared_ptr<SipRequest> request) override;
    void SendC3PResponse(std::shared_ptr<SipRequest> request, const std::string& body) override;
    void onResponse(std::shared_ptr<SipRequest> request,
                    std::shared_ptr<SipResponse> response) override;
    void onResponseFailed(std::shared_ptr<SipRequest> request,
                          const SipStatusCode& status) override;
    void onInviteFailed(const SipStatusCode& status) override;
    void onNewState() override;
    void onError(KDTError error) override;

    const std::shared_ptr<zor::msproto::C3PConfSession>& GetC3PSession() const {
        return m_session;
    }

private:
    // Points the session at `to` and sets its networking up; false for a
    // method that sends nothing.
    bool Prepare(const std::string& to, SipMethod::Method method);
    void Send(const std::string& body, SipMethod::Method method);
    // The claimant of the request sent with `request`'s body, if any.
    zor::msproto::ProtoEventHandler* OwnerOf(const std::shared_ptr<SipRequest>& request);
    // Notes a request sent, with the claimant if any.
    void Record(const std::string& requestId, const std::string& body);

    struct Sent {
        std::string requestId;
        std::string body;
        // Null when unclaimed: its answers go to every handler.
        zor::msproto::ProtoEventHandler* owner;
    };
    std::vector<Sent> m_sent;
    zor::msproto::ProtoEventHandler* m_claimant = nullptr;

    std::shared_ptr<zor::msproto::C3PConfSession> m_session;
    EndpointBase* m_endpoint;
    zor::log::Category& m_log;
};

}  // namespace conference::lync
