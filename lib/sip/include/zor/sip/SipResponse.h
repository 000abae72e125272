#pragma once

#include <memory>

#include "zor/sip/SipMessage.h"
#include "zor/sip/SipStatusCode.h"

class SipRequest;
class SipToken;

namespace zor::sip {
class LineScanner;
}

class SipResponse : public SipMessage {
public:
    // A response to the request: From, Call-ID, CSeq, Record-Route and Via
    // copied in order, To with the given tag when it has none, Allow for
    // INVITE, OPTIONS and extension methods, and User-Agent.
    SipResponse(const SipStatusCode& status, const std::shared_ptr<SipRequest>& request,
                const SipToken& toTag);
    ~SipResponse() override;

    // Reads a status line: a new response (caller owns) or null when the line
    // is not shaped like one; throws SipParsingException.
    static SipResponse* Match(zor::sip::LineScanner& scanner);

    void AddCommonHeaders();
    void Print(SipPrinter& printer, bool compact) override;
    void Normalize() override;

    const SipStatusCode& GetStatus() const { return m_Status; }
    SipStatusCode& GetStatus() { return m_Status; }
    const SipProtocol& GetProtocol() const { return m_Protocol; }

    // Whether this response answers the request (the client transaction's
    // test). Never throws; a missing Call-ID or CSeq does not match.
    bool Matches(const SipRequest& request) const;

private:
    SipResponse();

    SipProtocol m_Protocol;
    SipStatusCode m_Status;
};
