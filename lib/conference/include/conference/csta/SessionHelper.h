#pragma once

// What the participant commands need of a CSTA conference's state context
// and of its CSTA session, and the helpers that reach them from a context.

#include <functional>
#include <memory>
#include <string>

class EndpointCSTASession;
class EndpointCSTASessionEventHandler;

namespace conference::fsm {
class StateContextBase;
}
namespace conference::internal::events {
class ConferenceStateEventHandler;
}

namespace conference::csta {

// The conference's CSTA session as the commands use it.
class CommandSession {
public:
    using RequestSent = std::function<void(long cseq)>;
    virtual ~CommandSession() = default;
    // True when the document is on its way; `sent` is told the CSeq of the
    // SIP request that carries it (by which the session's notices name it)
    // once that request is made.
    virtual bool SendRequest(const std::string& xml, RequestSent sent) = 0;
    // The status of the oldest response the session holds; 0 for none.
    virtual int GetNextIncomingResponseSIPResultCode() const = 0;
    // The status of the session's last failed request; 0 for none.
    virtual int GetFailedRequestSIPResultCode() const = 0;
    virtual void AddHandler(EndpointCSTASessionEventHandler* handler) = 0;
    virtual void RemoveHandler(EndpointCSTASessionEventHandler* handler) = 0;
};

// The endpoint's CSTA session as a command session.
class EndpointCommandSession : public CommandSession {
public:
    explicit EndpointCommandSession(std::shared_ptr<EndpointCSTASession> session);
    bool SendRequest(const std::string& xml, RequestSent sent) override;
    int GetNextIncomingResponseSIPResultCode() const override;
    int GetFailedRequestSIPResultCode() const override;
    void AddHandler(EndpointCSTASessionEventHandler* handler) override;
    void RemoveHandler(EndpointCSTASessionEventHandler* handler) override;

private:
    std::shared_ptr<EndpointCSTASession> m_session;
};

// Implemented by the CSTA flavour's state context.
class CommandContext {
public:
    virtual ~CommandContext() = default;
    // Empty while the conference has no CSTA session.
    virtual std::shared_ptr<CommandSession> GetCommandSession() const = 0;
    // The conference's CSTA device.
    virtual std::string GetFocusURI() const = 0;
    // The conference as handler of the internal reports; may be null.
    virtual internal::events::ConferenceStateEventHandler* GetConferenceStateHandler() const = 0;
};

class SessionHelper {
public:
    // Empty for an empty context or one of another flavour.
    static std::shared_ptr<CommandSession> GetSession(
        const std::shared_ptr<fsm::StateContextBase>& context);
    static std::string GetFocusURI(const std::shared_ptr<fsm::StateContextBase>& context);
    // Null for an empty context or one of another flavour.
    static internal::events::ConferenceStateEventHandler* GetConferenceStateHandler(
        const std::shared_ptr<fsm::StateContextBase>& context);
    // 0 without a context, a session or a held response.
    static long GetResponseSIPResultCode(const std::shared_ptr<fsm::StateContextBase>& context);
    // 0 without a context or a session.
    static long GetRequestSIPResultCode(const std::shared_ptr<fsm::StateContextBase>& context);
};

}  // namespace conference::csta
