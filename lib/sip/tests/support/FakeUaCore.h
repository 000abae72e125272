#pragma once

// The SIP core as the user agent sees it, and as the locator does through
// `locator`; both seams installed while it lives. Identifiers are
// predictable ("tag-1", "call-1", "rand-1"); channels exist for the hops in
// `channels`; a channel asked for with `create` is made (and then exists)
// unless `createFails`, pending when `connectPending`.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "FakeLocatorCore.h"
#include "TransactionFixture.h"
#include "zor/sip/UaCore.h"

namespace zor::sip::test {

class FakeUaCore : public UaCore {
public:
    FakeUaCore();
    ~FakeUaCore() override;
    FakeUaCore(const FakeUaCore&) = delete;
    FakeUaCore& operator=(const FakeUaCore&) = delete;

    bool Exists() const override { return exists; }
    Settings GetSettings() const override { return settings; }

    std::string GenerateRandom() override { return "rand-" + std::to_string(++randoms); }
    std::string GenerateTag() override { return "tag-" + std::to_string(++tags); }
    std::string GenerateCallID() override { return "call-" + std::to_string(++callIds); }
    std::uint32_t GenerateCSeq() override { return 1; }

    bool GetChannel(Locator* locator, Hop& hop, bool& pending, bool create) override;
    void RemoveClientLocator(Locator* locator) override;
    bool GetRemoteCertificateForSecuredChannel(
        const Hop& hop, std::shared_ptr<zor::net::Certificate>& certificate) override;
    void DispatchCleanupChannelCommand(const Hop& hop) override { cleanedUp.push_back(hop); }
    void enableKeepAlive(const std::shared_ptr<SipResponse>& /*response*/, bool enable) override {
        keepAliveByResponse.push_back(enable);
    }
    void enableKeepAlive(const Hop& hop, bool enable, unsigned intervalMs) override {
        keepAliveByHop.push_back({hop, enable, intervalMs});
    }
    bool Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                  bool isRequest) override;
    void AddServer(SipRequestHandler* handler) override { servers.insert(handler); }
    void AddDialogServer(SipRequestHandler* handler) override { dialogServers.insert(handler); }
    void AddDialogSetupServer(SipRequestHandler* handler) override {
        dialogSetupServers.insert(handler);
    }
    void RemoveServer(SipRequestHandler* handler) override;

    bool HasChannel(const Hop& hop) const;
    void DropChannel(const Hop& hop);
    // The locators waiting for a connection, as the core would tell them.
    std::vector<Locator*> Connecting() const;

    struct ChannelRequest {
        Hop hop;
        bool create;
    };
    struct KeepAlive {
        Hop hop;
        bool enable;
        unsigned intervalMs;
    };

    bool exists = true;
    Settings settings;
    bool createFails = false;
    bool connectPending = false;
    bool transmitResult = true;
    std::shared_ptr<zor::net::Certificate> remoteCertificate;
    // The locator's side of this core: its existence, settings, channels
    // and removals are this core's; every transport listens on 5070; no DNS
    // unless the test gives `locator.lookups` (destinations given as IP
    // literals resolve without it).
    FakeLocatorCore locator;
    int randoms = 0;
    int tags = 0;
    int callIds = 0;
    std::vector<Hop> channels;
    std::map<Locator*, Hop> connecting;
    std::vector<ChannelRequest> channelRequests;
    std::vector<Locator*> removedLocators;
    std::vector<Hop> cleanedUp;
    std::vector<bool> keepAliveByResponse;
    std::vector<KeepAlive> keepAliveByHop;
    std::vector<Sent> transmitted;
    std::set<SipRequestHandler*> servers;
    std::set<SipRequestHandler*> dialogServers;
    std::set<SipRequestHandler*> dialogSetupServers;
    std::vector<SipRequestHandler*> removedServers;
};

}  // namespace zor::sip::test
