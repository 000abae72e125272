#pragma once

// What the locator and the SRV resolvers use of the SIP core, behind one
// narrow interface so that their tests can stand in for the core.

#include <memory>

#include "zor/net/dns/IAsyncDNSLookup.h"
#include "zor/net/dns/IDNSLookupService.h"

class SipTransportType;
class SipPort;

namespace zor::sip {

class Hop;
class Locator;

class LocatorCore {
public:
    // The core's transport settings.
    struct Settings {
        int m_nTransports = 2;       // bit value 1 TCP, 2 UDP
        int m_nSecureTransport = 0;  // 0 no TLS
        bool m_bBestEffortOutgoingTLS = false;
        int m_nLyncServerMode = 0;  // 1 Microsoft compatibility
    };

    virtual ~LocatorCore() = default;

    virtual bool Exists() const = 0;
    virtual Settings GetSettings() const = 0;
    // A new lookup on the preferred group (fromStart) or the lookup on the
    // next group; empty without a core or when no group is left.
    virtual std::shared_ptr<zor::net::dns::IAsyncDNSLookup> QueryDnsLookup(bool fromStart) = 0;
    virtual void SetPreferredDnsServerGroup(zor::net::dns::IDNSLookupService::ServerGroupKeys) = 0;
    // The local listening port of a transport; `port` unchanged when none.
    virtual void GetSipPort(const SipTransportType& transport, SipPort& port) = 0;
    virtual bool GetChannel(Locator* locator, Hop& hop, bool& created) = 0;
    virtual void RemoveClientLocator(Locator* locator) = 0;

    // The one in force: the process's SIP core unless a test replaced it.
    static LocatorCore& Get();
    // Null restores the SIP core.
    static void SetForTest(LocatorCore* core);
};

}  // namespace zor::sip
