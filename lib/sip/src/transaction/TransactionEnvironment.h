#pragma once

// Everything a transaction asks of the outside: the core (timer set, event
// loop, registries, sending) and the user's authentication. Tests install
// their own to drive the state machines without channels.

#include <memory>

#include "zor/sip/Hop.h"
#include "zor/sip/SipTimeout.h"

namespace boost::asio {
class io_context;
}

class SipAuthentication;
class SipMessage;
class SipRequest;
class SipResponse;
class SipRequestHandler;
class SipResponseHandler;

namespace zor::sip::transaction {

class Environment {
public:
    virtual ~Environment() = default;

    virtual const SipTimeout& DefaultTimeout() = 0;
    virtual boost::asio::io_context& Loop() = 0;
    virtual bool Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                          bool isRequest) = 0;
    virtual void AddClientTransaction(SipResponseHandler* handler) = 0;
    virtual void RemoveClientTransaction(SipResponseHandler* handler) = 0;
    virtual void AddServerTransaction(SipRequestHandler* handler) = 0;
    virtual void RemoveServerTransaction(SipRequestHandler* handler) = 0;

    virtual bool VerifyResponse(const SipAuthentication& authentication,
                                const std::shared_ptr<SipResponse>& response) = 0;
    virtual bool VerifyRequest(const SipAuthentication& authentication,
                               const std::shared_ptr<SipRequest>& request) = 0;
    virtual void AddRequestAuthentication(const SipAuthentication& authentication,
                                          std::shared_ptr<SipRequest>& request) = 0;
    // Whether a security association has completed its negotiation.
    virtual bool IsEstablished(const SipAuthentication& authentication) = 0;
};

// The installed test environment, else the one over the process's core;
// null when there is no core.
Environment* GetEnvironment();
// Null restores the core's environment.
void SetEnvironmentForTest(Environment* environment);

}  // namespace zor::sip::transaction
