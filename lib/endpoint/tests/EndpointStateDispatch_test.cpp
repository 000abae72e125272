#include "endpoint/EndpointStateDispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/TestCall.h"
#include "support/TestEndpoint.h"
#include "zor/base/SettingsIO.h"

namespace endpoint::test {
namespace {

TEST(EndpointStateDispatch, NewCallAllowedState) {
    struct Case {
        const char* name;
        bool up;
        int proxyMode;
        std::string proxy;
        bool secureCore;
        bool allowed;
        int reason;
    };
    const Case cases[] = {
        {"networking down", false, 0, "", false, false, 1},
        {"up, no proxy", true, 0, "sips:proxy.example.com", false, true, 0},
        {"sips proxy, no secure transport", true, 1, "sips:proxy.example.com", false, false, 4},
        {"TLS proxy, no secure transport", true, 2, "sip:proxy.example.com;transport=tls", false,
         false, 4},
        {"sips proxy with a secure transport", true, 1, "sips:proxy.example.com", true, true, 0},
        {"plain proxy", true, 1, "sip:proxy.example.com", false, true, 0},
        {"empty proxy", true, 1, "", false, true, 0},
        {"unparsable proxy", true, 1, "not a url", false, true, 0},
    };
    for (const Case& c : cases) {
        const NewCallAllowedState state =
            ComputeNewCallAllowed(c.up, c.proxyMode, c.proxy, c.secureCore);
        EXPECT_EQ(state.allowed, c.allowed) << c.name;
        EXPECT_EQ(state.reason, c.reason) << c.name;
    }
}

TEST(EndpointStateDispatch, RegistrationReasonOfANetworkingLoss) {
    const std::pair<int, int> cases[] = {{1, 22}, {3, 22}, {2, 11}, {0, 11}, {4, 11}};
    for (const auto& [networking, registration] : cases) {
        EXPECT_EQ(RegistrationReasonForNetworkingDown(networking), registration) << networking;
    }
}

TEST(EndpointStateDispatch, CstaSessionToSelf) {
    EXPECT_TRUE(IsCSTASessionToSelf("sip:Bob@Example.com", "sip:bob@example.com"));
    EXPECT_FALSE(IsCSTASessionToSelf("sip:bob@example.com", "sip:alice@example.com"));
    EXPECT_FALSE(IsCSTASessionToSelf("", ""));
}

TEST(EndpointStateDispatch, ReportsOfCallsOutsideTheCollectionAreDropped) {
    TestEndpoint endpoint("dispatch", zor::base::SettingsIO::CreateDummySettingsIO("dispatch"));
    TestCalls calls(endpoint);
    auto inside = std::make_shared<TestCall>(endpoint, "inside@192.0.2.2", zor::sip::SIP_STANDARD);
    auto outside =
        std::make_shared<TestCall>(endpoint, "outside@192.0.2.2", zor::sip::SIP_STANDARD);
    calls.calls.push_back(inside);
    EXPECT_EQ(FindCallForDispatch(&calls, inside.get()), inside);
    EXPECT_EQ(FindCallForDispatch(&calls, outside.get()), nullptr);
    EXPECT_EQ(FindCallForDispatch(nullptr, inside.get()), nullptr);
    // Another object under the same Call-ID is not the reported call.
    auto twin = std::make_shared<TestCall>(endpoint, "inside@192.0.2.2", zor::sip::SIP_STANDARD);
    EXPECT_EQ(FindCallForDispatch(&calls, twin.get()), nullptr);
}

}  // namespace
}  // namespace endpoint::test
