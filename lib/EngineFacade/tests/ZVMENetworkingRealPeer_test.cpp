// The networking facade of an engine started through the root, inside an
// isolated network with a veth pair: what the settings do on the wire, seen
// by SIPp and ss.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "SippPeer.h"
#include "SippRequestScenario.h"
#include "TestFiles.h"
#include "UdpListeners.h"
#include "ZVME/ZVME.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
using facade::test::Listening;
using facade::test::ListeningUdp;
using zor::net::test::IsolatedVeth;

constexpr std::chrono::seconds kLimit{30};
// Where the listener is while no port is stored.
constexpr std::int64_t kSipDefault = 5060;

// An engine on a profile of its own, its networking up on the veth.
class NetworkingRealPeer : public ::testing::Test {
protected:
    void StartEngine() {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        root = newZVMEMediaEngine(queue);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(Describe(root->initialize("NetworkingPeer")), "ok");
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        networking = endpoint->networking();
        ASSERT_NE(networking, nullptr);
        ASSERT_TRUE(WaitFor([this] { return networking->state() == 0; }))
            << "networking state " << networking->state() << " reason " << networking->reasonCode();
    }
    void TearDown() override {
        networking.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
    }
    template <class F>
    bool WaitFor(F&& done) {
        return queue->RunUntil(std::forward<F>(done), kLimit);
    }

    zor::test::TempDir dir;
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMENetworking> networking;
};

// The comment is left out of the products; SIPp sees the rest in the
// engine's answer to its OPTIONS.
TEST_F(NetworkingRealPeer, TheUserAgentGoesOnTheWireWithoutItsComment) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    ASSERT_EQ(Describe(networking->setSIPUserAgent("Acme/2.1 (Linux) Tool")), "ok");
    EXPECT_EQ(networking->SIPUserAgent(), "Acme/2.1 (Linux) Tool");

    endpoint::test::SippRequest request;
    request.name = "options";
    request.method = "OPTIONS";
    request.code = 200;
    request.expect = "User-Agent: Acme/2\\.1 Tool";
    zor::sip::test::SippOptions options;
    options.directory = dir.Path();
    options.name = "options";
    options.scenario = endpoint::test::SippRequestScenario(request);
    options.target = std::string(IsolatedVeth::kAddress) + ":" + std::to_string(kSipDefault);
    options.extra = {"-i", IsolatedVeth::kAddress};
    options.waitListening = false;
    zor::sip::test::SippPeer peer(std::move(options));
    ASSERT_EQ(peer.Wait(60s), 0) << peer.Failure();

    std::string userAgent;
    for (const auto& entry : zor::sip::test::ReadSippTrace(peer.TracePath())) {
        if (!entry.received) {
            continue;
        }
        const std::size_t at = entry.text.find("\nUser-Agent: ");
        if (at != std::string::npos) {
            userAgent = entry.text.substr(at + 1, entry.text.find('\n', at + 1) - at - 1);
        }
    }
    EXPECT_EQ(userAgent.rfind("User-Agent: Acme/2.1 Tool ", 0), 0u) << userAgent;
    EXPECT_EQ(userAgent.find("Linux"), std::string::npos) << userAgent;
}

// A new SIP port reads back at once; the listener follows once the SIP stack
// has been reset.
TEST_F(NetworkingRealPeer, ANewSipPortReadsBackAtOnceAndGetsItsListener) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    // Nothing stored: the listener is on the SIP default, the setting 0.
    EXPECT_EQ(networking->preferredSIPPort(), 0);
    const std::int64_t before = kSipDefault;
    ASSERT_TRUE(WaitFor([&] { return Listening(ListeningUdp(), before); })) << ListeningUdp();
    EXPECT_NE(networking->contactURL().find(":5060"), std::string::npos)
        << networking->contactURL();
    // The SIP stack runs: its request size in use, the built-in one.
    EXPECT_EQ(networking->maximumSIPRequestSizeForUDP(), 1300);
    const std::int64_t port = 5077;
    ASSERT_EQ(Describe(networking->setSIPSettings(std::nullopt, port, std::nullopt, std::nullopt)),
              "ok");
    EXPECT_EQ(networking->preferredSIPPort(), port);
    EXPECT_TRUE(WaitFor([&] {
        const std::string listing = ListeningUdp();
        return Listening(listing, port) && !Listening(listing, before);
    })) << ListeningUdp();
    EXPECT_EQ(networking->preferredSIPPort(), port);
    EXPECT_NE(networking->contactURL().find(":" + std::to_string(port)), std::string::npos)
        << networking->contactURL();
}

}  // namespace
