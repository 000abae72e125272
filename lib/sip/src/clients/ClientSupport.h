#pragma once

// Small steps shared by the clients of this folder.

#include <memory>

class SipMessage;
class SipPayload;
class SipRequest;

namespace zor::sip {
class Hop;
}

namespace zor::sip::clients {

// Sets the body of the message's main part; an empty payload clears it.
void SetBody(SipMessage& message, const std::shared_ptr<SipPayload>& payload);
// The body of the message's main part, or none.
std::shared_ptr<SipPayload> GetBody(const SipMessage& message);

// Appends Content-Disposition "signal;handling=required" when the payload
// is CSTA XML (ECMA-323 requests travel as signals the peer must handle).
void AddCstaDisposition(SipMessage& message, const std::shared_ptr<SipPayload>& payload);

// Sends a request outside any transaction (the ACK of a 2xx, RFC 3261
// §13.2.2.4); false when nothing could be sent.
bool TransmitOutsideTransaction(const Hop& hop, const std::shared_ptr<SipRequest>& request);

}  // namespace zor::sip::clients
