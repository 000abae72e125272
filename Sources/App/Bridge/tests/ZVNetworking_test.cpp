#include <gtest/gtest.h>

#include <ZVME/ZVME.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "App/Bridge/ZVNetworking.h"
#include "BridgeTestEngine.h"
#include "Core/Base/ZVException.h"
#include "ForwardingFacade.h"

namespace {

using orvo::ZVNetworking;

struct ZVNetworkingTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(engine.error(), nullptr);
        endpoint = engine.root()->endpoint();
        ASSERT_NE(endpoint, nullptr);
        networking = ZVNetworking::initWithEndpointProxy(endpoint);
        ASSERT_NE(networking, nullptr);
        facade = endpoint->networking();
        ASSERT_NE(facade, nullptr);
    }
    void TearDown() override {
        networking.reset();
        facade.reset();
        endpoint.reset();
    }

    orvo::test::BridgeTestEngine engine{"OrvoNetworking"};
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMENetworking> facade;
    std::unique_ptr<ZVNetworking> networking;
};

TEST_F(ZVNetworkingTest, DefaultsReachTheEngine) {
    const std::int64_t packetSizeBefore = facade->maximumRTPPacketSize();
    networking->setDefaultSettings();
    const struct {
        const char* setting;
        std::function<std::int64_t()> read;
        std::int64_t value;
    } rows[] = {
        {"H.323", [&] { return facade->H323Enabled(); }, 0},
        {"dual video", [&] { return networking->enableTollanDualVideo(); }, 1},
        {"favor primary video", [&] { return networking->favorPrimaryVideo(); }, 0},
        {"BFCP", [&] { return facade->enableBfcp(); }, 1},
        {"first RTP port", [&] { return networking->rtpFirstPort(); }, 60000},
        {"last RTP port", [&] { return networking->rtpLastPort(); }, 64999},
        {"maximum RTP packet size", [&] { return networking->maxPacketSize(); }, packetSizeBefore},
        {"audio TOS", [&] { return networking->audioTOS(); }, 224},
        {"video TOS", [&] { return networking->videoTOS(); }, 184},
        {"RTCP TOS", [&] { return networking->rtcpTOS(); }, 152},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.read(), row.value) << row.setting;
    }
}

TEST_F(ZVNetworkingTest, WithoutABundleEntryTheUserAgentIsTheExecutableName) {
    ASSERT_FALSE(orvo::bundleUserAgentName().has_value());
    EXPECT_EQ(networking->appUserAgentName(), QStringLiteral("Orvo"));
    EXPECT_EQ(facade->SIPUserAgent(), "Orvo");
}

// Each switch alone: the other two stay as they were.
TEST_F(ZVNetworkingTest, ADualVideoSwitchLeavesTheOthers) {
    const struct {
        const char* name;
        std::function<void(bool)> set;
    } switches[] = {
        {"favor primary video", [&](bool on) { networking->setFavorPrimaryVideo(on); }},
        {"dual video", [&](bool on) { networking->setEnableTollanDualVideo(on); }},
    };
    for (const auto& row : switches) {
        for (const bool before : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (before ? " others on" : " others off"));
            ASSERT_EQ(facade->setDualVideo(before, before, before), nullptr);
            row.set(!before);
            const bool favorChanged = std::string(row.name) == "favor primary video";
            EXPECT_EQ(facade->favorPrimaryVideo(), favorChanged ? !before : before);
            EXPECT_EQ(facade->enableTollanDualVideo(), favorChanged ? before : !before);
            EXPECT_EQ(facade->enableBfcp(), before);
        }
    }
}

// A refused port range is logged; nothing changes and nothing is thrown.
TEST_F(ZVNetworkingTest, ARefusedPortRangeChangesNothing) {
    networking->setSettings(61000, 62000, std::nullopt, 16, std::nullopt, std::nullopt);
    ASSERT_EQ(networking->rtpFirstPort(), 61000);
    EXPECT_NO_THROW(
        networking->setSettings(62000, 62001, std::nullopt, 32, std::nullopt, std::nullopt));
    EXPECT_EQ(networking->rtpFirstPort(), 61000);
    EXPECT_EQ(networking->rtpLastPort(), 62000);
    EXPECT_EQ(networking->audioTOS(), 16);
}

TEST_F(ZVNetworkingTest, WithoutTheEnginesNetworkingTheGettersAnswerTheirFallbacks) {
    networking->setDefaultSettings();
    ASSERT_EQ(engine.terminate(), nullptr);
    facade.reset();
    const struct {
        const char* getter;
        std::function<std::int64_t()> read;
        std::int64_t fallback;
    } rows[] = {
        {"state", [&] { return networking->state(); }, 1},
        {"reasonCode", [&] { return networking->reasonCode(); }, 0},
        {"maxPacketSize", [&] { return networking->maxPacketSize(); }, 0},
        {"rtpFirstPort", [&] { return networking->rtpFirstPort(); }, 0},
        {"rtpLastPort", [&] { return networking->rtpLastPort(); }, 0},
        {"audioTOS", [&] { return networking->audioTOS(); }, 0},
        {"videoTOS", [&] { return networking->videoTOS(); }, 0},
        {"rtcpTOS", [&] { return networking->rtcpTOS(); }, 0},
        {"enableTollanDualVideo", [&] { return networking->enableTollanDualVideo(); }, 0},
        {"favorPrimaryVideo", [&] { return networking->favorPrimaryVideo(); }, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.read(), row.fallback) << row.getter;
    }
}

// The engine's networking with the chosen steps refused, which no real
// engine refuses.
struct RefusingNetworking : orvo::test::ForwardingNetworking {
    using ForwardingNetworking::ForwardingNetworking;
    static ZVMEErrorPtr refusal() { return std::make_shared<ZVMEError>(0, nullptr, 0, ""); }
    ZVMEErrorPtr setH323Enabled(bool enabled) override {
        return refuseH323 ? refusal() : inner_->setH323Enabled(enabled);
    }
    ZVMEErrorPtr setDualVideo(std::optional<bool> dual, std::optional<bool> favor,
                              std::optional<bool> bfcp) override {
        return refuseDualVideo ? refusal() : inner_->setDualVideo(dual, favor, bfcp);
    }
    bool refuseH323 = false;
    bool refuseDualVideo = false;
};

struct RefusingEndpoint : orvo::test::ForwardingEndpoint {
    RefusingEndpoint(std::shared_ptr<ZVMEEndpoint> inner)
        : ForwardingEndpoint(inner),
          refusing(std::make_shared<RefusingNetworking>(inner->networking())) {}
    std::shared_ptr<ZVMENetworking> networking() const override { return refusing; }
    std::shared_ptr<RefusingNetworking> refusing;
};

TEST_F(ZVNetworkingTest, ARefusedStepEndsTheDefaults) {
    const auto refusingEndpoint = std::make_shared<RefusingEndpoint>(endpoint);
    auto wrapper = ZVNetworking::initWithEndpointProxy(refusingEndpoint);
    ASSERT_NE(wrapper, nullptr);
    for (const bool refuseH323 : {true, false}) {
        SCOPED_TRACE(refuseH323 ? "H.323 refused" : "dual video refused");
        ASSERT_EQ(facade->setDualVideo(false, true, false), nullptr);
        ASSERT_EQ(facade->setRTP(50000, 50100, std::nullopt, 8, 8, 8), nullptr);
        refusingEndpoint->refusing->refuseH323 = refuseH323;
        refusingEndpoint->refusing->refuseDualVideo = !refuseH323;
        wrapper->setDefaultSettings();
        EXPECT_FALSE(facade->enableTollanDualVideo());
        EXPECT_TRUE(facade->favorPrimaryVideo());
        EXPECT_FALSE(facade->enableBfcp());
        EXPECT_EQ(facade->RTPFirstPort(), 50000);
        EXPECT_EQ(facade->RTPLastPort(), 50100);
        EXPECT_EQ(facade->audioTOS(), 8);
    }
}

TEST_F(ZVNetworkingTest, ARefusedDualVideoSwitchReachesTheCaller) {
    const auto refusingEndpoint = std::make_shared<RefusingEndpoint>(endpoint);
    refusingEndpoint->refusing->refuseDualVideo = true;
    auto wrapper = ZVNetworking::initWithEndpointProxy(refusingEndpoint);
    ASSERT_NE(wrapper, nullptr);
    const std::function<void()> switches[] = {
        [&] { wrapper->setEnableTollanDualVideo(true); },
        [&] { wrapper->setFavorPrimaryVideo(true); },
    };
    for (const auto& set : switches) {
        try {
            set();
            ADD_FAILURE() << "no exception";
        } catch (const orvo::ZVException& exception) {
            EXPECT_EQ(exception.name(), QStringLiteral("ZVEngineValidationException"));
        }
    }
    ASSERT_TRUE(wrapper->setDualVideo(true, std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(wrapper->setDualVideo(true, std::nullopt, std::nullopt)->domain,
              QStringLiteral("ZVMEErrorDomain"));
}

TEST(ZVNetworkingCreationTest, NoEndpointGivesNoWrapper) {
    EXPECT_EQ(ZVNetworking::initWithEndpointProxy(nullptr), nullptr);
}

}  // namespace
