#include "locator/LocatorCore.h"

#include "zor/sip/Hop.h"
#include "zor/sip/SipValues.h"

namespace zor::sip {

namespace {

// Stands for the process's SIP core.
class ProcessCore final : public LocatorCore {
public:
    bool Exists() const override { return false; }
    Settings GetSettings() const override { return {}; }
    std::shared_ptr<zor::net::dns::IAsyncDNSLookup> QueryDnsLookup(bool) override { return {}; }
    void SetPreferredDnsServerGroup(zor::net::dns::IDNSLookupService::ServerGroupKeys) override {}
    void GetSipPort(const SipTransportType&, SipPort&) override {}
    bool GetChannel(Locator*, Hop&, bool& created) override {
        created = false;
        return false;
    }
    void RemoveClientLocator(Locator*) override {}
};

ProcessCore g_processCore;
LocatorCore* g_pTestCore = nullptr;

}  // namespace

LocatorCore& LocatorCore::Get() {
    return g_pTestCore ? *g_pTestCore : g_processCore;
}

void LocatorCore::SetForTest(LocatorCore* core) {
    g_pTestCore = core;
}

}  // namespace zor::sip
