#pragma once

// One Via entry (RFC 3261 20.42) with branch generation and matching.

#include <string>
#include <vector>

#include "zor/sip/SipValues.h"

class SipVia {
public:
    // Counts the branches made; seeded at load.
    static int m_nBranchSeq;

    // SIP/2.0 with no transport and no sent-by (for scanning).
    SipVia();
    SipVia(const SipTransportType& transport, const SipHost& host, const SipPort& port);
    SipVia(const SipVia&) = default;
    SipVia& operator=(const SipVia&) = default;

    // protocol "/" transport sent-by, then ";" parameters; names end up in
    // lower case.
    void Scan(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;
    std::string ToString() const;

    // A new branch: the RFC 3261 magic cookie and 16 random hex digits.
    void SetNextBranch();
    // Protocol, transport, sent-by, hidden and maddr (and the branch when
    // asked, without case); received, ttl and other parameters never count.
    bool Match(const SipVia& other, bool withBranch) const;

    const std::string& GetBranch() const { return m_Branch.m_sText; }
    const SipHost& GetHost() const { return m_Host; }
    const SipPort& GetPort() const { return m_Port; }
    const SipTransportType& GetTransport() const { return m_Transport; }
    const std::vector<SipGenericParam>& GetParams() const { return m_Params; }

    SipProtocol m_Protocol;
    SipTransportType m_Transport;
    SipHost m_Host;
    SipPort m_Port;
    bool m_bHidden = false;
    int m_nTtl = -1;
    SipHost m_Maddr;
    SipHost m_Received;
    SipToken m_Branch;
    // rport and every unknown parameter.
    std::vector<SipGenericParam> m_Params;
};
