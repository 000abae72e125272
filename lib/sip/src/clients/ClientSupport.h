#pragma once

// Small steps shared by the clients of this folder.

#include <cstdint>
#include <memory>

class SipMessage;
class SipPayload;
class SipRequest;

class SipResponse;

namespace zor::sip {
class Hop;
class SipCallContext;
}  // namespace zor::sip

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

// The CSeq number of a message; 0 when it has none.
std::uint32_t CSeqNumber(const SipMessage& message);

// A 2xx to an INVITE that nobody will take any more (the attempt was given
// up, or its client is gone) still gets its ACK (RFC 3261 §13.2.2.4), and
// the dialog it made is ended with a BYE (§15). Both are built on a copy of
// `context` made into the 2xx's dialog, and sent on `hop` (the hop of the
// INVITE's transaction: the context's may have moved on). `sendBye` false
// sends the ACK only (a retransmission of a 2xx already ended).
void AckAndEndOrphanDialog(const std::shared_ptr<SipCallContext>& context,
                           const std::shared_ptr<SipResponse>& response, const Hop& hop,
                           bool sendBye);

}  // namespace zor::sip::clients
