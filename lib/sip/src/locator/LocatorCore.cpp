/*
 * Connects the locator and the SRV resolvers to the process's SIP core, or to a replacement set by
 * a test. The adapter holds no state: it looks at SipCore::g_pCore on each call, so the core may
 * appear or go away between calls.
 */
#include "locator/LocatorCore.h"

#include "zor/sip/Hop.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipValues.h"

namespace zor::sip {

namespace {

// The process's SIP core, SipCore::g_pCore.
class ProcessCore final : public LocatorCore {
public:
    bool Exists() const override { return SipCore::g_pCore != nullptr; }
    Settings GetSettings() const override {
        Settings settings;
        // Without a core the defaults of Settings apply, which means UDP only and no TLS.
        if (const SipCore* core = SipCore::g_pCore) {
            settings.m_nTransports = core->m_nTransports;
            settings.m_nSecureTransport = core->m_nSecureTransport;
            settings.m_bBestEffortOutgoingTLS = core->m_bBestEffortOutgoingTLS;
            settings.m_nLyncServerMode = core->m_nLyncServerMode;
        }
        return settings;
    }
    std::shared_ptr<zor::net::dns::IAsyncDNSLookup> QueryDnsLookup(bool fromStart) override {
        return SipCore::query_dns_lookup(fromStart);
    }
    void SetPreferredDnsServerGroup(
        zor::net::dns::IDNSLookupService::ServerGroupKeys group) override {
        if (SipCore::g_pCore) {
            SipCore::set_preferred_dns_server_group(group);
        }
    }
    void GetSipPort(const SipTransportType& transport, SipPort& port) override {
        // Without a core the port stays as the caller set it. The locator passes 0 and reads an
        // unchanged 0 as no listener.
        if (SipCore::g_pCore) {
            SipCore::g_pCore->getSipPort(transport, port);
        }
    }
    bool GetChannel(Locator* locator, Hop& hop, bool& created) override {
        created = false;
        return SipCore::g_pCore && SipCore::g_pCore->GetChannel(locator, hop, created, true);
    }
    void RemoveClientLocator(Locator* locator) override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->RemoveClientLocator(locator);
        }
    }
};

ProcessCore g_processCore;
LocatorCore* g_pTestCore = nullptr;

}  // namespace

LocatorCore& LocatorCore::Get() {
    return g_pTestCore ? *g_pTestCore : g_processCore;
}

// Stores the pointer without taking ownership, so the replacement must outlive its use.
void LocatorCore::SetForTest(LocatorCore* core) {
    g_pTestCore = core;
}

}  // namespace zor::sip
