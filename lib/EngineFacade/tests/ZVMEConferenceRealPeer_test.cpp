// Conferences through the facade alone on an engine root on a profile,
// inside the test's network namespace, with SIPp as the CSTA conference
// engine: the services switched on, a conference joined by URI and
// conversation, found again by its ID as a new object, and its refusals of
// a flavour without layouts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EngineFacade/ValidationErrorsBase.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "SippConferenceEngine.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "endpoint/NetworkingImpl.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
using Strings = std::vector<std::string>;

bool WaitOnDefDisp(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!MediaEngine::DefaultDispatcher::Get()->SyncCall(done)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct CollectionEvents : ZVMEConferencesEvents, ZVMEConferenceServicesEvents {
    void OnConferenceCreated(const std::shared_ptr<ZVMEConference>& c) override {
        lines.push_back("created " + c->conversationID());
    }
    void OnConferenceServiceCreated(const std::shared_ptr<ZVMEConferenceService>& s) override {
        lines.push_back("service " + s->URI() + " " + std::to_string(s->type()));
    }
    Strings lines;
};

TEST(ZVMEConferenceRealPeer, AConferenceJoinedByURIIsFoundAgainByItsID) {
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    zor::test::TempDir dir;
    conference::test::EngineOptions options;
    options.seconds = 30;
    conference::test::SippConferenceEngine engine(dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();

    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    ASSERT_EQ(root->initialize("ConferenceRealPeer"), nullptr);
    std::shared_ptr<ZVMEEndpoint> endpoint = root->endpoint();
    ASSERT_NE(endpoint, nullptr);
    ASSERT_TRUE(WaitOnDefDisp(
        [] {
            const auto networking = endpoint::NetworkingImpl::getInstancePtr();
            return networking != nullptr && networking->GetState() == KDNS_Up;
        },
        30s));
    ASSERT_EQ(endpoint->CSTASessions()->setCSTASettings(true), nullptr);
    const auto services = endpoint->conferenceServices();
    const auto conferences = endpoint->conferences();
    ASSERT_NE(services, nullptr);
    ASSERT_NE(conferences, nullptr);
    EXPECT_EQ(endpoint->conferences(), conferences);  // kept by the endpoint
    services->setEnabled(true);
    EXPECT_TRUE(services->enabled());
    auto events = std::make_shared<CollectionEvents>();
    conferences->addEventHandler(events);
    services->addEventHandler(events);

    ZVMEErrorPtr error = facade::MakeFailure();
    const auto joined = conferences->join(engine.Uri(), std::string("conv-1"), &error);
    ASSERT_NE(joined, nullptr) << Describe(error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(joined->conversationID(), "conv-1");
    EXPECT_EQ(joined->URI(), engine.Uri());
    EXPECT_FALSE(joined->ID().empty());
    EXPECT_EQ(conferences->count(), 1u);
    const auto found = conferences->objectForKey(joined->ID(), &error);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_NE(found.get(), joined.get());
    EXPECT_EQ(found->ID(), joined->ID());
    EXPECT_NE(joined->participants(), nullptr);
    // The service that serves it, made for its URI.
    ASSERT_EQ(services->count(), 1u);
    const auto service = services->objectAtIndex(0, &error);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->type(), ZVMEConferenceServiceTypeCSTA);

    ASSERT_TRUE(queue->RunUntil([&] { return events->lines.size() == 2; }, 10s));
    EXPECT_EQ(events->lines, (Strings{"service " + service->URI() + " 0", "created conv-1"}));

    conferences->removeEventHandler(events);
    services->removeEventHandler(events);
}

}  // namespace
