// The provisioning manager without a peer, on a dispatcher of simulated
// time: its watchers and their deliveries, the NAT traversal's client, the
// eight-hour cycle and a refresher replacing another.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeEndpointInfo.h"
#include "ProvisioningSubscribeTestSupport.h"
#include "RootCapture.h"
#include "zor/msproto/ProvisioningRefresher.h"
#include "zor/msproto/ProvisioningSubscribeClient.h"
#include "zor/sip/SipAddressParser.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;
using test::NotingRelayHandler;

const SipAddress kAccount = zor::sip::SipAddressParser("<sip:alice@example.com>").GetAddress();

SipContact Contact() {
    SipContact contact;
    contact = zor::sip::SipAddressParser("<sip:alice@127.0.0.1:5062>").GetAddress();
    return contact;
}

ProvisioningData Record(const std::string& focus) {
    ProvisioningData data;
    data.focusFactoryUri = focus;
    data.mrasUri = "sip:mras@" + focus;
    return data;
}

// Notes "got <focus>" and "failed"; `inside` runs within each delivery.
class NotingWatcher : public ProvisioningClientWatcher {
public:
    explicit NotingWatcher(const zor::sip::IEndpointInfo& info, std::vector<std::string>& journal,
                           std::string name)
        : ProvisioningClientWatcher(&info, kAccount, Contact(), nullptr, nullptr),
          m_journal(journal),
          m_name(std::move(name)) {}

    std::function<void()> inside;

protected:
    void onGotProvisioning(const ProvisioningData& data) override {
        m_journal.push_back(m_name + " got " + data.focusFactoryUri);
        Inside();
    }
    void onFailed() override {
        m_journal.push_back(m_name + " failed");
        Inside();
    }

private:
    void Inside() {
        if (inside) {
            // The callback may destroy this watcher.
            std::function<void()> run = inside;
            run();
        }
    }

    std::vector<std::string>& m_journal;
    std::string m_name;
};

class ProvisioningMngrTest : public zor::net::test::DispatcherFixture {
protected:
    ProvisioningMngrTest() { m_info.mode = zor::sip::KDCM_Standard; }
    template <class F>
    auto Run(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    // Each test lets go of what it made: the manager goes with the last.
    void TearDown() override {
        EXPECT_EQ(Run([] { return ProvisioningMngr::Current(); }), nullptr);
    }

    // Outside Lync mode a refresher's cycle sends nothing.
    zor::sip::test::FakeEndpointInfo m_info;
    std::vector<std::string> m_journal;
};

TEST_F(ProvisioningMngrTest, AWatcherGetsTheStoredRecordAtOnceAndEveryLaterResult) {
    std::unique_ptr<NotingWatcher> early, late;
    Run([&] {
        early = std::make_unique<NotingWatcher>(m_info, m_journal, "early");
        early->requestProvisioning();
        early->requestProvisioning();  // registered once
        EXPECT_TRUE(m_journal.empty());
        const auto manager = ProvisioningMngr::Current();
        ASSERT_NE(manager, nullptr);
        EXPECT_FALSE(manager->HasProvisioningData());
        manager->NotifyRefresh(Record("a.example.com"), false);
        late = std::make_unique<NotingWatcher>(m_info, m_journal, "late");
        late->requestProvisioning();
        manager->NotifyRefresh(Record("b.example.com"), false);
        manager->NotifyFailed();
        EXPECT_EQ(manager->GetProvisioningData().focusFactoryUri, "b.example.com");
        EXPECT_TRUE(manager->HasProvisioningData());
    });
    EXPECT_EQ(m_journal, (std::vector<std::string>{"early got a.example.com", "late got a.example.com",
                                                   "early got b.example.com", "late got b.example.com",
                                                   "early failed", "late failed"}));
    Run([&] {
        early.reset();
        late.reset();
    });
}

// A watcher may destroy itself inside its delivery, also when it holds the
// manager last; the watchers after it are still served.
TEST_F(ProvisioningMngrTest, AWatcherDestroyingItselfInsideItsDeliveryStopsNoOther) {
    const struct {
        const char* name;
        int watchers;
        int destroying;
        std::vector<std::string> journal;
    } cases[] = {
        {"first-of-three", 3, 0, {"w0 got x", "w1 got x", "w2 got x", "w1 got y", "w2 got y"}},
        {"only", 1, 0, {"w0 got x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_journal.clear();
        std::vector<std::unique_ptr<NotingWatcher>> watchers;
        Run([&] {
            for (int i = 0; i < c.watchers; ++i) {
                watchers.push_back(
                    std::make_unique<NotingWatcher>(m_info, m_journal, "w" + std::to_string(i)));
                watchers.back()->requestProvisioning();
            }
            watchers[c.destroying]->inside = [&watchers, i = c.destroying] { watchers[i].reset(); };
            std::weak_ptr<ProvisioningMngr> manager = ProvisioningMngr::Current();
            manager.lock()->NotifyRefresh(Record("x"), false);
            if (auto still = manager.lock()) {
                still->NotifyRefresh(Record("y"), false);
            }
            EXPECT_EQ(manager.expired(), c.watchers == 1);
        });
        EXPECT_EQ(m_journal, c.journal);
        Run([&] { watchers.clear(); });
    }
}

// The NAT traversal's client: one handler, the relay values, 10003 for a
// failure, nothing without a handler.
TEST_F(ProvisioningMngrTest, TheRelayClientHandsTheRecordToItsOneHandler) {
    NotingRelayHandler first("first"), second("second");
    std::unique_ptr<ProvisioningSubscribeClient> client;
    Run([&] {
        client = std::make_unique<ProvisioningSubscribeClient>(&m_info, kAccount, Contact(), nullptr,
                                                               nullptr);
        client->AddEventHandler(&first);
        client->Subscribe();
        EXPECT_TRUE(first.calls.empty());
        const auto manager = ProvisioningMngr::Current();
        ProvisioningData data = Record("a.example.com");
        data.enableBWPolicyCheck = true;
        manager->NotifyRefresh(data, true);
        client->AddEventHandler(&second);
        manager->NotifyRefresh(Record("b.example.com"), false);
        manager->NotifyFailed();
        client->RemoveEventHandler();
        manager->NotifyRefresh(Record("c.example.com"), true);
        manager->NotifyFailed();
    });
    EXPECT_EQ(first.calls, (std::vector<std::string>{"first sip:mras@a.example.com verified bw"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"second sip:mras@b.example.com unverified",
                                                      "second error 10003"}));
    // A client joining a manager that holds a record hears it inside
    // Subscribe.
    NotingRelayHandler third("third");
    std::unique_ptr<ProvisioningSubscribeClient> joining;
    Run([&] {
        joining = std::make_unique<ProvisioningSubscribeClient>(&m_info, kAccount, Contact(),
                                                                nullptr, nullptr);
        joining->AddEventHandler(&third);
        joining->Subscribe();
        EXPECT_EQ(third.calls, (std::vector<std::string>{"third sip:mras@c.example.com verified"}));
        client.reset();
        joining.reset();
    });
}

// Each cycle logs its start: one at StartRefreshing, one every eight hours
// on the simulated clock, none after StopRefreshing.
TEST_F(ProvisioningMngrTest, ACycleStartsEveryEightHoursUntilStopped) {
    zor::log::test::RootCapture capture("provisioning-cycles");
    const auto cycles = [&] {
        const auto messages = capture.Messages();
        return std::count(messages.begin(), messages.end(),
                          "StartRefreshing: requesting the location profile");
    };
    std::unique_ptr<ProvisioningRefresher> refresher;
    Run([&] {
        refresher = std::make_unique<ProvisioningRefresher>(&m_info, kAccount, Contact(), nullptr,
                                                            nullptr);
        refresher->StartRefreshing();
    });
    EXPECT_EQ(cycles(), 1);
    Advance(8h - 1s);
    EXPECT_EQ(cycles(), 1);
    Advance(1s);
    EXPECT_EQ(cycles(), 2);
    Advance(8h);
    EXPECT_EQ(cycles(), 3);
    Run([&] { refresher->StopRefreshing(); });
    Advance(24h);
    EXPECT_EQ(cycles(), 3);
    Run([&] { refresher.reset(); });
}

// A new refresher takes over the manager its predecessor used, whether the
// owner destroys the old one first or starts the new one first: the watchers
// stay registered and hear the new refresher's results, and the old one's
// going leaves the new one's timer running. Eight hours on, the new one
// runs the cycle.
TEST_F(ProvisioningMngrTest, WatchersStayRegisteredWhenARefresherReplacesAnother) {
    zor::log::test::RootCapture capture("provisioning-replacement");
    const auto cycles = [&] {
        const auto messages = capture.Messages();
        return std::count(messages.begin(), messages.end(),
                          "StartRefreshing: requesting the location profile");
    };
    for (const bool oldGoesFirst : {true, false}) {
        SCOPED_TRACE(oldGoesFirst ? "old destroyed first" : "new started first");
        m_journal.clear();
        std::unique_ptr<NotingWatcher> watcher;
        std::unique_ptr<ProvisioningRefresher> first, second;
        const auto make = [&] {
            return std::make_unique<ProvisioningRefresher>(&m_info, kAccount, Contact(), nullptr,
                                                           nullptr);
        };
        Run([&] {
            watcher = std::make_unique<NotingWatcher>(m_info, m_journal, "watcher");
            watcher->requestProvisioning();
            const auto manager = ProvisioningMngr::Current();
            first = make();
            first->StartRefreshing();
            EXPECT_EQ(manager->GetRefresher(), first.get());
            if (oldGoesFirst) {
                first.reset();
                EXPECT_EQ(manager->GetRefresher(), nullptr);
                EXPECT_FALSE(manager->is_started());
            }
            second = make();
            second->StartRefreshing();
            first.reset();
            EXPECT_EQ(ProvisioningRefresher::GetProvisioningMngr(), manager);
            EXPECT_EQ(manager->GetRefresher(), second.get());
            EXPECT_TRUE(manager->is_started());
            EXPECT_TRUE(manager->HasWatcher(watcher.get()));
            manager->NotifyRefresh(Record("after"), false);
        });
        EXPECT_EQ(m_journal, (std::vector<std::string>{"watcher got after"}));
        const auto before = cycles();
        Advance(8h);
        EXPECT_EQ(cycles(), before + 1);
        Run([&] {
            second.reset();
            watcher.reset();
        });
    }
}

}  // namespace
}  // namespace zor::msproto
