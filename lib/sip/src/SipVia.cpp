#include "zor/sip/SipVia.h"

#include <cstdlib>

#include "zor/base/Random.h"
#include "zor/base/StringUtils.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

using zor::sip::LineScanner;

int SipVia::m_nBranchSeq = std::rand();

SipVia::SipVia() : m_Protocol(SipProtocol::Sip20()) {}

SipVia::SipVia(const SipTransportType& transport, const SipHost& host, const SipPort& port)
    : m_Protocol(SipProtocol::Sip20()), m_Transport(transport), m_Host(host), m_Port(port) {}

void SipVia::Scan(LineScanner& scanner) {
    m_bHidden = false;
    m_nTtl = -1;
    m_Maddr.clear();
    m_Received.clear();
    m_Branch.m_sText.clear();
    m_Params.clear();

    m_Protocol.Scan(scanner, false);
    scanner.skip("/");
    m_Transport.Scan(scanner, true, true);
    // sent-protocol LWS sent-by: the SP is part of the grammar.
    scanner.skipLWS();
    // A port may follow: no bare IPv6 here.
    m_Host.Scan(scanner, false);
    m_Port = SipPort();
    m_Port.Scan(scanner);

    while (scanner.match(";")) {
        const std::string name = zor::base::toLower(scanner.nextToken().ToString());
        if (name == "hidden") {
            m_bHidden = true;
        } else if (name == "ttl") {
            scanner.skip("=");
            m_nTtl = static_cast<int>(scanner.nextInt());
        } else if (name == "maddr") {
            scanner.skip("=");
            m_Maddr.Scan(scanner);
        } else if (name == "received") {
            scanner.skip("=");
            m_Received.Scan(scanner);
        } else if (name == "branch") {
            scanner.skip("=");
            m_Branch.Scan(scanner);
        } else {
            SipGenericParam param;
            param.ScanAfterName(name, scanner);
            m_Params.push_back(std::move(param));
        }
    }
}

void SipVia::Print(SipPrinter& printer) const {
    m_Protocol.Print(printer);
    printer << "/";
    m_Transport.Print(printer, true);
    printer << " ";
    m_Host.Print(printer);
    m_Port.Print(printer);
    if (m_bHidden) {
        printer << ";hidden";
    }
    if (m_nTtl >= 0) {
        printer << ";ttl=" << m_nTtl;
    }
    if (m_Maddr.IsSet()) {
        printer << ";maddr=";
        m_Maddr.Print(printer);
    }
    if (m_Received.IsSet()) {
        printer << ";received=";
        m_Received.Print(printer);
    }
    if (!m_Branch.empty()) {
        printer << ";branch=" << m_Branch.m_sText;
    }
    for (const auto& p : m_Params) {
        printer << ";";
        p.Print(printer);
    }
}

std::string SipVia::ToString() const {
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer);
    return printer.TakeText();
}

void SipVia::SetNextBranch() {
    // The counter only counts; the branch itself must be unguessable
    // (RFC 3261 8.1.1.7).
    m_nBranchSeq = static_cast<int>(static_cast<unsigned>(m_nBranchSeq) + 1u);
    const std::uint64_t random = zor::base::Random::strong_64();
    m_Branch.m_sText =
        zor::base::stringprintf("z9hG4bK%016llx", static_cast<unsigned long long>(random));
}

bool SipVia::Match(const SipVia& other, bool withBranch) const {
    return m_Protocol.m_nName == other.m_Protocol.m_nName &&
           m_Protocol.m_nVersion == other.m_Protocol.m_nVersion &&
           m_Transport == other.m_Transport && m_Host == other.m_Host &&
           SipPortEqual(m_Port, other.m_Port) && m_bHidden == other.m_bHidden &&
           m_Maddr == other.m_Maddr &&
           (!withBranch || SipUtils::EqualIgnoreCase(m_Branch.m_sText, other.m_Branch.m_sText));
}
