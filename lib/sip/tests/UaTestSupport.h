#pragma once

// Shared by the user-agent tests (call elements, contexts, clients, servers,
// dialogs, calls, registration): a fake endpoint, a stand-in for the SIP core
// that records what the user agent asks of it, a fixture that runs the
// transactions on the simulated clock, and builders of addresses and
// messages as they would arrive from the wire.
//
// Typical use:
//
//     class MyTest : public zor::sip::test::UaFixture {};
//     TEST_F(MyTest, X) {
//         OnLoop([&] {
//             auto context = MakeOutgoingContext("sip:alice@192.0.2.1", "sip:bob@192.0.2.2");
//             ...
//         });
//         RunForMs(500);           // timers of the transactions
//         auto sent = SentRequests("INVITE");
//     }

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../src/locator/LocatorCore.h"
#include "SipFramingHelpers.h"
#include "TransactionFixture.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipLocalEndpoint.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/UaCore.h"

namespace zor::sip::test {

// The endpoint as the user agent sees it; every answer is the test's.
class FakeEndpointInfo : public IEndpointInfo {
public:
    int get_sip_ip_address_family() const override { return family; }
    KDSIPCompatibilityMode get_sip_compatibility_mode() const override { return mode; }
    bool IsCSTAEnabled() const override { return cstaEnabled; }
    bool IsTollanDualVideoEnabled() const override { return tollanDualVideo; }
    const SipLocalEndpoint* get_local_contact() const override { return localContact; }
    std::string get_endpoint_name() const override { return name; }

    int family = 1;
    KDSIPCompatibilityMode mode = KDCM_Standard;
    bool cstaEnabled = false;
    bool tollanDualVideo = false;
    const SipLocalEndpoint* localContact = nullptr;
    std::string name;
};

// The SIP core as the user agent and the locator see it. Installed (for both
// seams) while it lives. Identifiers are predictable ("tag-1", "call-1",
// "rand-1"); channels exist for the hops in `channels`; a channel asked for
// with `create` is made (and then exists) unless `createFails`, pending
// when `connectPending`.
class FakeUaCore : public UaCore {
public:
    FakeUaCore() : m_locatorSide(*this) {
        UaCore::SetForTest(this);
        LocatorCore::SetForTest(&m_locatorSide);
        SipHdrUserAgent::SetProductSource(&Products);
    }
    ~FakeUaCore() override {
        SipHdrUserAgent::SetProductSource(nullptr);
        LocatorCore::SetForTest(nullptr);
        UaCore::SetForTest(nullptr);
    }
    FakeUaCore(const FakeUaCore&) = delete;
    FakeUaCore& operator=(const FakeUaCore&) = delete;

    bool Exists() const override { return exists; }
    Settings GetSettings() const override { return settings; }

    std::string GenerateRandom() override { return "rand-" + std::to_string(++randoms); }
    std::string GenerateTag() override { return "tag-" + std::to_string(++tags); }
    std::string GenerateCallID() override { return "call-" + std::to_string(++callIds); }
    std::uint32_t GenerateCSeq() override { return 1; }

    bool GetChannel(Locator* locator, Hop& hop, bool& pending, bool create) override {
        pending = false;
        channelRequests.push_back({hop, create});
        if (HasChannel(hop)) {
            return true;
        }
        if (!create || createFails) {
            return false;
        }
        channels.push_back(hop);
        pending = connectPending;
        if (pending) {
            connecting[locator] = hop;
        }
        return true;
    }
    void RemoveClientLocator(Locator* locator) override {
        removedLocators.push_back(locator);
        connecting.erase(locator);
    }
    bool GetRemoteCertificateForSecuredChannel(
        const Hop& /*hop*/, std::shared_ptr<zor::net::Certificate>& certificate) override {
        certificate = remoteCertificate;
        return remoteCertificate != nullptr;
    }
    void DispatchCleanupChannelCommand(const Hop& hop) override { cleanedUp.push_back(hop); }
    void enableKeepAlive(const std::shared_ptr<SipResponse>& /*response*/, bool enable) override {
        keepAliveByResponse.push_back(enable);
    }
    void enableKeepAlive(const Hop& hop, bool enable, unsigned intervalMs) override {
        keepAliveByHop.push_back({hop, enable, intervalMs});
    }
    bool Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                  bool isRequest) override {
        transmitted.push_back({0, hop, message, isRequest, message->ToString()});
        return transmitResult;
    }
    void AddServer(SipRequestHandler* handler) override { servers.insert(handler); }
    void AddDialogServer(SipRequestHandler* handler) override { dialogServers.insert(handler); }
    void AddDialogSetupServer(SipRequestHandler* handler) override {
        dialogSetupServers.insert(handler);
    }
    void RemoveServer(SipRequestHandler* handler) override {
        servers.erase(handler);
        dialogServers.erase(handler);
        dialogSetupServers.erase(handler);
        removedServers.push_back(handler);
    }

    bool HasChannel(const Hop& hop) const {
        for (const Hop& channel : channels) {
            if (channel == hop) {
                return true;
            }
        }
        return false;
    }
    void DropChannel(const Hop& hop) {
        for (auto it = channels.begin(); it != channels.end(); ++it) {
            if (*it == hop) {
                channels.erase(it);
                return;
            }
        }
    }
    // The locators waiting for a connection, as the core would tell them.
    std::vector<Locator*> Connecting() const {
        std::vector<Locator*> out;
        for (const auto& [locator, hop] : connecting) {
            out.push_back(locator);
        }
        return out;
    }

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
    // The locator's DNS lookups (fromStart: a new lookup, else the next
    // server group); none by default.
    std::function<std::shared_ptr<zor::net::dns::IAsyncDNSLookup>(bool)> lookups;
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

private:
    static std::vector<std::shared_ptr<SipProduct>> Products() {
        return {std::make_shared<SipProduct>("Velmora", "1.0")};
    }

    // What the locator asks of the core, answered from the same channels.
    class LocatorSide : public LocatorCore {
    public:
        explicit LocatorSide(FakeUaCore& core) : m_core(core) {}
        bool Exists() const override { return m_core.exists; }
        Settings GetSettings() const override {
            Settings s;
            s.m_nTransports = m_core.settings.m_nTransports;
            s.m_nSecureTransport = m_core.settings.m_nSecureTransport;
            s.m_bBestEffortOutgoingTLS = m_core.settings.m_bBestEffortOutgoingTLS;
            s.m_nLyncServerMode = m_core.settings.m_nLyncServerMode;
            return s;
        }
        // No DNS unless the test gives lookups: destinations given as IP
        // literals resolve without it.
        std::shared_ptr<zor::net::dns::IAsyncDNSLookup> QueryDnsLookup(bool fromStart) override {
            return m_core.lookups ? m_core.lookups(fromStart) : nullptr;
        }
        void SetPreferredDnsServerGroup(
            zor::net::dns::IDNSLookupService::ServerGroupKeys) override {}
        void GetSipPort(const SipTransportType& /*transport*/, SipPort& port) override {
            port = SipPort(5070);
        }
        bool GetChannel(Locator* locator, Hop& hop, bool& created) override {
            return m_core.GetChannel(locator, hop, created, true);
        }
        void RemoveClientLocator(Locator* locator) override { m_core.RemoveClientLocator(locator); }

    private:
        FakeUaCore& m_core;
    };

    LocatorSide m_locatorSide;
};

// ---- builders

inline SipURL MakeUrl(const std::string& text) {
    SipURL url;
    EXPECT_TRUE(url.FromString(text)) << text;
    return url;
}

// "sip:alice@example.com" or "\"Alice\" <sip:alice@example.com>;p=1".
inline SipAddress MakeAddress(const std::string& text) {
    if (text.find('<') == std::string::npos) {
        return SipAddress(MakeUrl(text));
    }
    SipAddressParser parser(text);
    return parser.GetAddress();
}

inline SipContact MakeContact(const std::string& text) {
    return SipContact(MakeAddress(text));
}

// A message as it arrives from the wire (framed from its text).
template <class Message>
std::shared_ptr<Message> FromWire(const std::string& text) {
    Framer framer(true);
    framer.Feed(text);
    auto messages = framer.listener.Messages();
    if (messages.size() != 1) {
        ADD_FAILURE() << "not one message in: " << text;
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<Message>(messages.front());
    EXPECT_TRUE(typed) << text;
    return typed;
}

// The text with header lines inserted before the empty line that ends the
// headers; `lines` ends each line with "\r\n".
inline std::string WithHeaders(const std::string& text, const std::string& lines) {
    const std::size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) {
        return text + lines;
    }
    return text.substr(0, end + 2) + lines + text.substr(end + 2);
}

// The peer's response to a request this side sent (after its transaction
// put a Via on it): To gets `toTag` unless tagged; `extraLines` are added
// ("Contact: <sip:bob@192.0.2.2>\r\n"). Read back as from the wire.
inline std::shared_ptr<SipResponse> ResponseTo(const std::shared_ptr<SipRequest>& request, int code,
                                               const std::string& toTag = "peer-tag",
                                               const std::string& extraLines = "") {
    auto response = std::make_shared<SipResponse>(SipStatusCode(code), request, SipToken(toTag));
    return FromWire<SipResponse>(WithHeaders(response->ToString(), extraLines));
}

// A request of the peer, from its text (see RequestText for a default).
inline std::shared_ptr<SipRequest> RequestFromWire(const std::string& text) {
    return FromWire<SipRequest>(text);
}

// The printed form of a message (its headers in their list order).
inline std::string Printed(const std::shared_ptr<SipMessage>& message) {
    return message->ToString();
}

// Names of the headers of a message in list order ("Via", "To", ...).
inline std::vector<std::string> HeaderNames(const SipMessagePart& message) {
    std::vector<std::string> names;
    for (const auto& header : message.m_Headers) {
        names.emplace_back(header->GetName());
    }
    return names;
}

// Every header of one type, printed as values.
inline std::vector<std::string> HeaderValues(const SipMessagePart& message, SipHeader::Type type) {
    std::vector<std::string> values;
    for (const auto& header : SipHeader::FindAll(type, message.m_Headers)) {
        values.push_back(header->ContentsToString());
    }
    return values;
}

inline std::string HeaderValue(const SipMessagePart& message, SipHeader::Type type) {
    const SipHeader* header = SipHeader::Find(type, message.m_Headers);
    return header != nullptr ? header->ContentsToString() : std::string();
}

// ---- fixture

// Transactions on the simulated clock (TransactionFixture's fake
// environment records every send in env->sent) and the fake core.
class UaFixture : public TransactionFixture {
protected:
    void SetUp() override {
        TransactionFixture::SetUp();
        core = std::make_unique<FakeUaCore>();
    }
    void TearDown() override {
        TransactionFixture::TearDown();
        core.reset();
    }

    // An outgoing context from alice to bob over a UDP hop that exists.
    std::shared_ptr<SipCallContext> MakeOutgoingContext(
        const std::string& localIdentity = "sip:alice@192.0.2.1",
        const std::string& remoteIdentity = "sip:bob@192.0.2.2",
        const std::string& localContact = "sip:alice@192.0.2.1:5070") {
        return std::make_shared<SipCallContext>(
            &endpoint, "", MakeAddress(localIdentity), MakeContact(localContact),
            MakeAddress(remoteIdentity), SipAddress(), nullptr, nullptr, "");
    }

    // The requests sent by transactions (and the core) whose start line
    // begins with `method`, in order.
    std::vector<std::shared_ptr<SipRequest>> SentRequests(const std::string& method) const {
        std::vector<std::shared_ptr<SipRequest>> out;
        auto collect = [&](const std::vector<Sent>& list) {
            for (const auto& s : list) {
                if (s.isRequest && s.text.rfind(method + " ", 0) == 0) {
                    out.push_back(std::static_pointer_cast<SipRequest>(s.message));
                }
            }
        };
        collect(env->sent);
        collect(core->transmitted);
        return out;
    }
    std::vector<std::shared_ptr<SipResponse>> SentResponses() const {
        std::vector<std::shared_ptr<SipResponse>> out;
        for (const auto& s : env->sent) {
            if (!s.isRequest) {
                out.push_back(std::static_pointer_cast<SipResponse>(s.message));
            }
        }
        return out;
    }

    // Hands a response to the client transaction that matches it, as the
    // core would; false when none does.
    bool DeliverResponse(const std::shared_ptr<SipResponse>& response) {
        return OnLoop([&] { return DeliverResponseHere(response); });
    }
    // The same, for a test already running on the loop's thread.
    bool DeliverResponseHere(const std::shared_ptr<SipResponse>& response) {
        for (SipResponseHandler* handler : std::set<SipResponseHandler*>(env->clients)) {
            if (env->clients.count(handler) != 0 && handler->MatchResponse(response)) {
                handler->OnResponse(response);
                return true;
            }
        }
        return false;
    }
    // Hands a request to the server transaction that matches it; false when
    // none does.
    bool DeliverToServerTransaction(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
        return OnLoop([&] {
            for (SipRequestHandler* handler : std::set<SipRequestHandler*>(env->servers)) {
                if (env->servers.count(handler) != 0 && handler->MatchRequest(request)) {
                    handler->OnRequest(hop, request);
                    return true;
                }
            }
            return false;
        });
    }

    FakeEndpointInfo endpoint;
    std::unique_ptr<FakeUaCore> core;
};

}  // namespace zor::sip::test
