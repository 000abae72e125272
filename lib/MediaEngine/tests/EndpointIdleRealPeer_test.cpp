// Idle inhibition of the desktop endpoint in real calls with baresip: a
// logind mock on a private system bus and a screen saver mock on a private
// session bus see one inhibitor and one Inhibit however many calls are up,
// and both go once no call is active. Services that do not answer delay no
// call.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "DesktopCallFixture.h"
#include "IsolatedNetwork.h"
#include "MediaEngineLib/SystemUi.h"
#include "MockLogind.h"
#include "TestFiles.h"
#include "endpoint/Calls.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;
using zor::test::MockLogind;
using zor::test::MockScreenSaver;

class EndpointIdleRealPeer : public DesktopCallFixture {
protected:
    void TearDown() override {
        m_carol.reset();
        DesktopCallFixture::TearDown();
        SystemUi::Shutdown();
        m_screenSaver.reset();
        m_logind.reset();
    }

    // The mocks on their buses, the endpoint and baresip; skips the test
    // where baresip or a mock cannot run.
    void StartAll() {
        if (!HaveBaresip()) {
            GTEST_SKIP() << zor::sip::test::kBaresipMissing;
        }
        m_logind = std::make_unique<MockLogind>();
        m_screenSaver = std::make_unique<MockScreenSaver>();
        // The process's inhibitor is made afresh on these buses.
        SystemUi::Shutdown();
        const std::string problem = m_logind->Problem() + m_screenSaver->Problem();
        if (!problem.empty()) {
            GTEST_SKIP() << problem;
        }
        ASSERT_NO_FATAL_FAILURE(StartEndpoint());
        ASSERT_NO_FATAL_FAILURE(StartPeer());
    }

    // Our idle inhibitors (the endpoint also holds a sleep delay lock).
    int Inhibitors() const {
        return static_cast<int>(zor::test::CountOf(m_logind->Inhibitors(), "('idle', 'Velmora'"));
    }
    bool WaitForInhibitors(int count) const {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (Inhibitors() != count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // Waits until logind lists the inhibitor (or none) and the screen saver
    // has had `inhibits` and `uninhibits` calls, then checks that nothing more came.
    void ExpectIdle(bool inhibited, int inhibits, int uninhibits) {
        EXPECT_TRUE(WaitForInhibitors(inhibited ? 1 : 0)) << m_logind->Inhibitors();
        EXPECT_TRUE(m_screenSaver->WaitForCalls("Inhibit", inhibits)) << m_screenSaver->Calls();
        EXPECT_TRUE(m_screenSaver->WaitForCalls("UnInhibit", uninhibits))
            << m_screenSaver->Calls();
        EXPECT_EQ(Inhibitors(), inhibited ? 1 : 0) << m_logind->Inhibitors();
        EXPECT_EQ(m_screenSaver->CallCount("Inhibit"), inhibits) << m_screenSaver->Calls();
        EXPECT_EQ(m_screenSaver->CallCount("UnInhibit"), uninhibits) << m_screenSaver->Calls();
        EXPECT_EQ(OnDispatcher([] { return SystemUi::Instance()->IsIdleInhibited(); }), inhibited);
    }

    // Every UnInhibit handed back the cookie Inhibit gave.
    void ExpectCookieReturned() {
        const std::string calls = m_screenSaver->Calls();
        EXPECT_EQ(static_cast<int>(zor::test::CountOf(
                      calls, "uint32 " + std::to_string(MockScreenSaver::kCookie))),
                  m_screenSaver->CallCount("UnInhibit"))
            << calls;
    }

    // A second baresip, "carol", that calls us; our call once it rings here.
    std::shared_ptr<EndpointCall> CarolCalls() {
        zor::sip::test::BaresipOptions options = PeerOptions();
        options.directory = m_dir.Path() + "/carol";
        options.user = "carol";
        std::filesystem::create_directories(options.directory);
        m_carol = std::make_unique<zor::sip::test::BaresipPeer>(std::move(options));
        if (!m_carol->Ready()) {
            ADD_FAILURE() << m_carol->Log();
            return nullptr;
        }
        const std::size_t before = OnDispatcher([&] { return m_endpoint->GetCalls()->GetCount(); });
        if (!m_carol->Dial(OurUri()).ok) {
            ADD_FAILURE() << m_carol->Log();
            return nullptr;
        }
        std::shared_ptr<EndpointCall> call;
        if (!WaitOnDispatcher([&] {
                const auto& calls = m_endpoint->GetCalls();
                if (calls->GetCount() <= before) {
                    return false;
                }
                call = calls->GetCall(calls->GetCount() - 1);
                return call != nullptr && call->GetState() == zor::sip::RECV_RINGING;
            })) {
            ADD_FAILURE() << "carol's call does not ring here\n" << m_carol->Log();
            return nullptr;
        }
        return call;
    }

    std::unique_ptr<MockLogind> m_logind;
    std::unique_ptr<MockScreenSaver> m_screenSaver;
    std::unique_ptr<zor::sip::test::BaresipPeer> m_carol;
};

// Our call to bob gives one inhibitor and one Inhibit; carol's call while
// it is up adds neither; declining hers keeps both; our hang-up of bob's
// releases both, UnInhibit with the cookie.
TEST_F(EndpointIdleRealPeer, OneInhibitorAndOneInhibitForOneOrTwoCallsTillHangUp) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    if (IsSkipped()) {
        return;
    }
    ExpectIdle(false, 0, 0);

    const auto bob = EstablishOutgoing();
    ASSERT_NE(bob, nullptr);
    ExpectIdle(true, 1, 0);
    EXPECT_NE(m_screenSaver->Calls().find("'Velmora'"), std::string::npos)
        << m_screenSaver->Calls();

    const auto carol = CarolCalls();
    ASSERT_NE(carol, nullptr);
    EXPECT_EQ(OnDispatcher([&] { return m_endpoint->GetCalls()->GetCount(); }), 2u);
    ExpectIdle(true, 1, 0);

    ASSERT_TRUE(HangUp(carol));
    ASSERT_FALSE(m_carol->WaitEvent("CALL_CLOSED", 30s).type.empty()) << m_carol->Log();
    ASSERT_TRUE(WaitState(carol, zor::sip::FINISHED)) << State(carol);
    EXPECT_EQ(State(bob), zor::sip::ESTABLISHED);
    ExpectIdle(true, 1, 0);

    ASSERT_NO_FATAL_FAILURE(HangUpBoth(bob));
    ExpectIdle(false, 1, 1);
    ExpectCookieReturned();
}

// baresip calls us twice in a row (the second after the first ended):
// each call takes the inhibitor and the Inhibit once, and each hang-up,
// ours or baresip's, gives them back.
TEST_F(EndpointIdleRealPeer, EachIncomingCallInhibitsOnceAndItsHangUpReleases) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    if (IsSkipped()) {
        return;
    }
    const auto first = EstablishIncoming();
    ASSERT_NE(first, nullptr);
    ExpectIdle(true, 1, 0);
    ASSERT_TRUE(m_peer->Hangup().ok) << PeerLog();
    ASSERT_TRUE(WaitState(first, zor::sip::FINISHED)) << State(first);
    ExpectIdle(false, 1, 1);

    const auto second = EstablishIncoming();
    ASSERT_NE(second, nullptr);
    ExpectIdle(true, 2, 1);
    ASSERT_NO_FATAL_FAILURE(HangUpBoth(second));
    ExpectIdle(false, 2, 2);
    ExpectCookieReturned();
}

// Our local hold keeps idle inhibited while it is offered and releases both
// once the call is established on hold; resuming takes them again; the
// hang-up releases them.
TEST_F(EndpointIdleRealPeer, ALocalHoldReleasesAtItsNextStateChange) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    if (IsSkipped()) {
        return;
    }
    const auto call = EstablishOutgoing();
    ASSERT_NE(call, nullptr);
    ExpectIdle(true, 1, 0);

    // The hold is offered: its state change still finds the call active.
    const auto offered = OnDispatcher([&] {
        const bool sent = call->Hold(zor::sip::MODE_OFFERING);
        return std::make_pair(sent && call->GetState() == zor::sip::MODE_OFFERING,
                              SystemUi::Instance()->IsIdleInhibited());
    });
    ASSERT_TRUE(offered.first) << State(call);
    EXPECT_TRUE(offered.second);
    ASSERT_TRUE(WaitOnDispatcher([&] {
        return call->GetState() == zor::sip::ESTABLISHED &&
               call->GetMode() == zor::sip::KDCallMode_LocalHold;
    })) << State(call) << "\n"
        << PeerLog();
    ExpectIdle(false, 1, 1);

    const auto resumed = OnDispatcher([&] {
        const bool sent = call->Resume();
        return std::make_pair(sent, SystemUi::Instance()->IsIdleInhibited());
    });
    ASSERT_TRUE(resumed.first);
    EXPECT_TRUE(resumed.second);
    ASSERT_TRUE(WaitOnDispatcher([&] {
        return call->GetState() == zor::sip::ESTABLISHED &&
               call->GetMode() == zor::sip::KDCallMode_Active;
    })) << State(call) << "\n"
        << PeerLog();
    ExpectIdle(true, 2, 1);

    ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));
    ExpectIdle(false, 2, 2);
    ExpectCookieReturned();
}

// With logind and the screen saver stopped (answering nothing) our call to
// baresip is placed, answered, acknowledged and hung up as ever: the bus
// calls wait on a thread of their own. Once the services answer again no
// lock of ours is left.
TEST_F(EndpointIdleRealPeer, StoppedIdleServicesDelayNoCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    if (IsSkipped()) {
        return;
    }
    const auto pause = [this](bool paused) {
        m_logind->Pause(paused);
        m_screenSaver->Pause(paused);
    };
    struct Resume {
        std::function<void(bool)> pause;
        ~Resume() { pause(false); }
    } resume{pause};
    pause(true);

    auto placing = std::async(std::launch::async, [this] { return PlaceCall(m_peer->Uri()); });
    const bool placed = placing.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(placed) << "placing the call waited for the stopped services";
    if (!placed) {
        pause(false);
    }
    const auto call = placing.get();
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(m_peer->WaitEvent("CALL_INCOMING", 30s).type.empty()) << PeerLog();
    ASSERT_TRUE(m_peer->Accept().ok) << PeerLog();
    ASSERT_FALSE(m_peer->WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << PeerLog();
    ASSERT_TRUE(WaitState(call, zor::sip::ESTABLISHED)) << State(call);
    ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));
    EXPECT_FALSE(OnDispatcher([] { return SystemUi::Instance()->IsIdleInhibited(); }));

    ASSERT_TRUE(SystemUi::Instance()->WaitUntilApplied());
    pause(false);
    EXPECT_TRUE(WaitForInhibitors(0)) << m_logind->Inhibitors();
}

}  // namespace
}  // namespace mediaengine::test
