#pragma once

// Small helpers shared by the servers, services and acceptors.

#include <memory>
#include <string>

#include "zor/sip/SipHeader.h"
#include "zor/sip/SipMessagePart.h"

class SipAuthentication;
class SipPayload;
class SipRequest;
class SipResponse;

namespace boost::asio {
class io_context;
}

namespace zor::sip::servers {

template <class H>
const H* FindHeader(const SipMessagePart& part, SipHeader::Type type) {
    return static_cast<const H*>(SipHeader::Find(type, part.m_Headers));
}

// The To tag of a request; empty without To.
std::string ToTagOf(const SipRequest& request);
// The request URI printed; "[none]" without one.
std::string RequestUriText(const SipRequest& request);
// Whether every security association of the authentication accepts the
// request (through the transaction layer's environment, so tests decide).
bool VerifyRequest(const SipAuthentication& authentication,
                   const std::shared_ptr<SipRequest>& request);
// The loop the transactions run on: the SIP core's dispatcher.
boost::asio::io_context& TransactionLoop();
// application/csta+xml bodies go as Content-Disposition: signal;handling=required.
bool IsCsta(const std::shared_ptr<SipPayload>& payload);
void AppendSignalDisposition(SipMessagePart& part);

}  // namespace zor::sip::servers

namespace zor::sip::servers {
// A transaction layer exists to send through (the core, or a test's).
bool CanSend();
}  // namespace zor::sip::servers
