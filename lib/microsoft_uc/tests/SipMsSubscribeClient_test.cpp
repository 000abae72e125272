// The provisioning client without a peer: what it sends outside Lync mode
// and which subnet it names for each kind of outbound proxy.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeEndpointInfo.h"
#include "ProvisioningSubscribeTestSupport.h"
#include "TestFiles.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/NetworkInterfaceInfo.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"

namespace zor::msproto {
namespace {

using test::NotingSubscribeClient;

const SipAddress kAccount = zor::sip::SipAddressParser("<sip:alice@example.com>").GetAddress();

SipContact Contact() {
    SipContact contact;
    contact = zor::sip::SipAddressParser("<sip:alice@127.0.0.1:5062>").GetAddress();
    return contact;
}

std::shared_ptr<NotingSubscribeClient> Client(const zor::sip::IEndpointInfo& info,
                                              const char* proxy) {
    std::optional<SipURL> url;
    if (proxy != nullptr) {
        url.emplace();
        EXPECT_TRUE(url->FromString(proxy)) << proxy;
    }
    return std::make_shared<NotingSubscribeClient>(&info, kAccount, Contact(),
                                                   url ? &*url : nullptr, nullptr);
}

TEST(SipMsSubscribeClientTest, OutsideLyncModeNothingIsSentAndNothingReported) {
    zor::sip::test::FakeEndpointInfo info;
    info.mode = zor::sip::KDCM_Standard;
    auto client = Client(info, "sip:127.0.0.1:5060");
    client->requestProvisioning();
    EXPECT_EQ(client->m_request, nullptr);
    EXPECT_EQ(client->GetClientState(), zor::sip::SipFullClient::IDLE);
    EXPECT_TRUE(client->events.empty());
}

// The request factory gets the extra headers in this order, after the
// standard ones (the core may print names in its own order).
TEST(SipMsSubscribeClientTest, TheSubscribeTakesItsExtraHeadersInOrder) {
    zor::sip::test::FakeEndpointInfo info;
    info.mode = zor::sip::KDCM_LyncServer;
    auto client = Client(info, "sip:127.0.0.1:5060");
    const auto accept = std::make_shared<SipMediaType>(
        SipMediaType::TYPE_APPLICATION,
        SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_PROVISIONING_V2_XML);
    struct Case {
        int expires;
        bool accept;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {0, true,
         {"Event: vnd-microsoft-provisioning-v2", "Supported: com.microsoft.autoextend",
          "Supported: ms-benotify", "Supported: ms-piggyback-first-notify",
          "Proxy-Require: ms-benotify",
          "Accept: application/vnd-microsoft-roaming-provisioning-v2+xml", "Expires: 0"}},
        {-1, false,
         {"Event: conference", "Supported: com.microsoft.autoextend", "Supported: ms-benotify",
          "Supported: ms-piggyback-first-notify", "Proxy-Require: ms-benotify"}},
    };
    for (const Case& c : cases) {
        client->PrepareSubscribe(c.expires,
                                 zor::sip::EventPackage(c.accept ? "vnd-microsoft-provisioning-v2"
                                                                 : "conference"),
                                 c.accept ? accept : nullptr);
        ASSERT_NE(client->m_request, nullptr);
        const auto& headers = client->m_request->m_Headers;
        ASSERT_GE(headers.size(), c.tail.size());
        std::vector<std::string> tail;
        for (auto it = headers.end() - static_cast<long>(c.tail.size()); it != headers.end(); ++it) {
            SipStringPrinter printer;
            (*it)->Print(printer, false);
            std::string line = printer.GetText();
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
            tail.push_back(line);
        }
        EXPECT_EQ(tail, c.tail);
    }
    EXPECT_TRUE(client->events.empty());
}

// The subnet is the local address towards an IPv4 proxy under the selected
// interface's netmask; a proxy by name or IPv6, or none, gives an empty one.
TEST(SipMsSubscribeClientTest, TheSubnetFollowsTheOutboundProxyAndTheInterfaceMask) {
    zor::sip::test::FakeEndpointInfo info;
    info.mode = zor::sip::KDCM_LyncServer;
    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
    const auto networking = endpoint::NetworkingImpl::Create(store, nullptr, nullptr);
    zor::net::NetworkInterfaceInfo lo;
    lo.name = "lo";
    lo.addresses = {zor::net::inet_address::from_string("127.0.0.1")};
    lo.netmask = zor::net::inet_address::from_string("255.0.0.0");
    ASSERT_TRUE(networking->SetInterface(lo));
    EXPECT_EQ(networking->GetIPv4Netmask().to_address_string(), "255.0.0.0");
    struct Case {
        const char* proxy;
        const char* subnet;
    };
    const Case cases[] = {
        {"sip:127.0.0.1:5060", "127.0.0.0"},
        {"sip:127.1.2.3;transport=tcp", "127.0.0.0"},
        {"sip:proxy.example.com", ""},
        {"sip:[::1]:5060", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Client(info, c.proxy)->GetSubnet(), c.subnet)
            << (c.proxy != nullptr ? c.proxy : "no proxy");
    }
    endpoint::NetworkingImpl::Release();
}

}  // namespace
}  // namespace zor::msproto
