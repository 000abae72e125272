#pragma once

#include <memory>

#include "zor/sip/SipMessage.h"
#include "zor/sip/SipValues.h"

class SipResponse;
class SipURLBase;

namespace zor::sip {
class LineScanner;
}

class SipRequest : public SipMessage {
public:
    // A request with User-Agent, Max-Forwards 70 and, for INVITE and
    // SUBSCRIBE, the Allow header of the supported methods. The URI is cloned;
    // the caller keeps it.
    SipRequest(const SipMethod& method, const SipURLBase* uri);
    ~SipRequest() override;

    // Reads a request line: a new request (caller owns) or null when the line
    // is not shaped like one; throws SipParsingException.
    static SipRequest* Match(zor::sip::LineScanner& scanner);

    void AddCommonHeaders();
    void Print(SipPrinter& printer, bool compact) override;
    bool IsValid() const override;
    void Normalize() override;
    // False for MESSAGE.
    bool CanAddContactToResponse() const;

    const SipMethod& GetMethod() const { return m_Method; }
    const SipURLBase* GetRequestURI() const { return m_pRequestURI.get(); }
    SipURLBase* GetRequestURI() { return m_pRequestURI.get(); }
    // Takes a clone of the URI.
    void SetRequestURI(const SipURLBase& uri);
    const SipProtocol& GetProtocol() const { return m_Protocol; }

    // Matching rules of the server transactions; both requests must be valid.
    bool Matches(const SipRequest& request) const;
    bool CancelMatches(const SipRequest& request) const;
    bool AckMatches(const SipRequest& invite, const SipResponse& response,
                    bool insideTransaction) const;

private:
    SipRequest();

    SipMethod m_Method;
    std::unique_ptr<SipURLBase> m_pRequestURI;
    SipProtocol m_Protocol;
};
