// The endpoint registration on the simulated clock: enabling and disabling,
// the start of an attempt, the outbound proxy candidates and their security
// checks, the proxy cache, un-registration and reconfiguration.

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "FakeLocatorCore.h"
#include "RegistrationTestSupport.h"
#include "RsaPki.h"
#include "TestFiles.h"
#include "UaFixture.h"
#include "zor/base/Exception.h"
#include "zor/net/Certificate.h"
#include "zor/sip/RegistrationSession.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipAuthentication.h"

namespace zor::sip::test {
namespace {

using zor::base::SettingsIO;

// Counts the calls instead of keeping a flag, so a test can tell "not yet", "told once" and "told
// again" apart.
class Subscriber : public IUnRegistrationEventSubscriber {
public:
    void OnUnRegistrationFinished() override { ++told; }
    int told = 0;
};

// A test writes the stored settings with Configure, builds the registration over the same file
// with Make, moves the simulated clock, and then looks at the REGISTERs sent and at the events
// recorded by regEndpoint. The registration lives on the loop, so it is built, called, read and
// destroyed inside OnLoop; the clock is advanced from outside.
class SIPRegistrationTest : public UaFixture {
protected:
    // The base fixture is set up first. The values after it are only starting points: several
    // tests replace them, and do so before the Start or Enable that reads them.
    void SetUp() override {
        UaFixture::SetUp();
        core->settings.m_nTransports = 2;
        core->settings.m_nSecureTransport = 1;
        networking.core().bestEffortTLS = true;
    }
    // The registration goes first, on the loop, while the core, the networking and the endpoint it
    // works with still exist. The in-progress flag is static and outlives the test, so a test that
    // ends in the middle of a settings change would otherwise leave it set for the next one in the
    // same process.
    void TearDown() override {
        OnLoop([&] { registration.reset(); });
        SIPRegistration::UnRegistrationEventListener::m_bInProgress = false;
        FinishTransactions();
        UaFixture::TearDown();
    }

    // Each call opens the same file and subkey anew. A test can therefore read back through a
    // second object what the registration wrote, which shows that a value reached the store and is
    // not just held in memory. The cipher has to be the same kind each time, or a stored password
    // could not be read back.
    SecureSettingsIO Store() {
        return SecureSettingsIO(SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"))
                                    .CreateSubkeySettingsIO("SIPRegistration"),
                                std::make_shared<ReversingCipher>());
    }
    // An empty aor or registrar is skipped, not written as empty: the value already in the store
    // stays. A test that calls this twice with an empty registrar therefore keeps whatever the
    // first round stored or derived.
    void Configure(const std::string& aor, const std::string& registrar, bool enabled) {
        SIPRegistrationSettings settings(Store(), true);
        if (!aor.empty()) {
            settings.SetAOR(aor);
        }
        if (!registrar.empty()) {
            settings.SetRegistrar(registrar);
        }
        settings.SetRegistrarUser("alice");
        settings.SetRegistrarPassword("secret", true);
        settings.SetEnabled(enabled);
    }
    // When a registration already exists, the new one is constructed before the assignment
    // destroys the old one, so both are alive for a moment on the same endpoint and store. Tests
    // that build a second one reset the first beforehand.
    void Make() {
        OnLoop([&] { registration = std::make_unique<SIPRegistration>(&regEndpoint, Store()); });
    }
    // Copies the URLs out as text while on the loop, so that nothing of the session is touched
    // afterwards. The result is empty both without a session and for a session without candidates;
    // a test that must tell these apart has to ask GetSession itself.
    std::vector<std::string> Proxies() {
        return OnLoop([&] {
            std::vector<std::string> out;
            if (registration->GetSession()) {
                for (const auto& url : registration->GetSession()->GetOutboundProxies()) {
                    out.push_back(url.ToString());
                }
            }
            return out;
        });
    }
    // The newest REGISTER of any kind: a first one, a refresh or an un-REGISTER, which is
    // recognised by its Expires of 0. Null when none has been sent, so callers that read from it
    // assert it first or know that one went out.
    std::shared_ptr<SipRequest> LastRegister() const {
        auto sent = SentRequests("REGISTER");
        return sent.empty() ? nullptr : sent.back();
    }
    // Answers the newest REGISTER only. The extra header lines are passed on raw, so each must end
    // in CRLF. A failing ASSERT here leaves just this helper and the test goes on, which is why
    // tests check the resulting state themselves.
    void Answer(int code, const std::string& lines) {
        auto request = LastRegister();
        ASSERT_TRUE(request);
        ASSERT_TRUE(DeliverResponse(ResponseTo(request, code, "reg-tag", lines)));
    }
    // Registers alice at 192.0.2.2 through the enable path.
    void Register() {
        // Stored as disabled on purpose: Enable on a registration that is already enabled does
        // nothing, so the attempt would never begin.
        Configure("sip:alice@192.0.2.2", "", false);
        Make();
        ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
        RunForMs(2100);
        auto request = LastRegister();
        ASSERT_TRUE(request);
        // The 200 has to list the contact exactly as it was sent, since that is how a registrar
        // reports the binding it granted, here for an hour.
        const std::string contact = HeaderValue(*request, SipHeader::HDR_CONTACT);
        Answer(200, "Contact: " + contact + ";expires=3600\r\n");
        ASSERT_TRUE(OnLoop([&] { return registration->IsRegistered(); }));
    }
    // Advances in 100 ms steps and lets the chains of next-turn timers that
    // each step starts finish at that step's time.
    void RunSettled(long long ms) {
        for (long long t = 0; t < ms; t += 100) {
            // The last step is cut to what is left: 250 ms runs as 100, 100 and 50, and
            // RunSettled(1) is a single step of 1 ms.
            AdvanceMs(std::min<long long>(100, ms - t));
            for (int i = 0; i < 4; ++i) {
                Settle();
            }
        }
    }
    // Lync server mode through the configured proxy sip:192.0.2.2: alice's
    // registration (stored enabled or not) keeps its proxy cache in
    // ProxyCache.db, whose store this returns.
    SettingsIO MakeWithProxyCache(bool enabled) {
        // The networking and endpoint modes are set before Make and before the first start, so
        // that the whole life of the registration runs in Lync mode through this proxy.
        networking.core().compatibilityMode = 1;
        networking.core().proxyMode = INetworkingCore::CONFIGURED_PROXY;
        networking.core().proxy = "sip:192.0.2.2";
        regEndpoint.mode = 1;
        SettingsIO cacheStore = SettingsIO::CreateFileSettingsIO(dir.Path("ProxyCache.db"));
        Configure("sip:alice@192.0.2.2", "", enabled);
        Make();
        // The cache hangs on the registration's context, which exists only after Make. It is
        // attached before any start, because a start already looks for a cached proxy and a
        // successful registration writes one.
        OnLoop([&] { registration->GetContext().InitProxyCache(cacheStore); });
        return cacheStore;
    }
    // TLS first where no transport is named, then TCP, the only other.
    void BestEffortTlsAndTcp() {
        core->settings.m_nTransports = 1;
        core->settings.m_nSecureTransport = 2;
        core->settings.m_bBestEffortOutgoingTLS = true;
    }
    // The state the registration holds, read from its context. It can differ from the last event,
    // since a state that was set aside or already reported produces no event.
    KDSIPRegistrationState State() {
        return OnLoop([&] { return registration->GetContext().m_nState; });
    }
    // Needs at least one recorded event, because back() on an empty list is undefined. Where an
    // event is not certain, the tests assert that the list is not empty first.
    const FakeRegistrationEndpoint::Event& LastEvent() { return regEndpoint.events.back(); }

    zor::test::TempDir dir;
    ScopedNetworking networking;
    FakeRegistrationEndpoint regEndpoint;
    // Declared after regEndpoint, whose address it is given: members are destroyed in reverse
    // order, so the endpoint outlives the registration even if TearDown did not reset it.
    std::unique_ptr<SIPRegistration> registration;
};

// The store is empty here, so there is no AOR to register. Enable still returns true because the
// enabling itself worked; the missing AOR is told by the one event, which is there without the
// clock having moved.
TEST_F(SIPRegistrationTest, EnableWithoutAorReportsAorNotDefinedAndStillSucceeds) {
    Make();
    EXPECT_EQ(State(), KD_RegistrationDisabled);
    EXPECT_TRUE(OnLoop([&] { return registration->Enable(); }));
    ASSERT_EQ(regEndpoint.events.size(), 1u);
    EXPECT_EQ(LastEvent().state, KD_NotRegistered);
    EXPECT_EQ(LastEvent().reason, KDSR_AORNotDefined);
    // Already enabled: nothing happens.
    EXPECT_TRUE(OnLoop([&] { return registration->Enable(); }));
    EXPECT_EQ(regEndpoint.events.size(), 1u);
}

// Networking that is still starting (reason 1) or resetting (3) keeps the
// registration waiting: registering, no failure; down for good (2) fails it.
TEST_F(SIPRegistrationTest, StartWhileNetworkingStartsWaitsAndWhileDownFails) {
    // Stored as enabled, since Start on a disabled registration returns without reporting anything
    // and neither outcome could be seen.
    Configure("sip:alice@192.0.2.2", "", true);
    Make();
    networking.core().state = INetworkingCore::DOWN;
    for (const int starting : {1, 3}) {
        networking.core().reasonCode = starting;
        OnLoop([&] { registration->Start(); });
        EXPECT_EQ(LastEvent().state, KD_Registering) << starting;
        EXPECT_EQ(LastEvent().reason, KDSR_Success) << starting;
    }
    // Only the reason code changes, on the same registration: an attempt that was waiting a moment
    // ago turns into a failure on the next Start.
    networking.core().reasonCode = 2;
    OnLoop([&] { registration->Start(); });
    EXPECT_EQ(LastEvent().state, KD_NotRegistered);
    EXPECT_EQ(LastEvent().reason, KDSR_NetworkDown);
    EXPECT_TRUE(SentRequests("REGISTER").empty());
}

// Register pressed while networking starts: the registration shows
// registering, no failure, and its REGISTER goes out once networking is up
// and the endpoint starts it.
TEST_F(SIPRegistrationTest, EnableBeforeNetworkingIsUpRegistersOnceItIs) {
    Configure("sip:alice@192.0.2.2", "", false);
    Make();
    networking.core().state = INetworkingCore::DOWN;
    networking.core().reasonCode = 1;
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
    // One group for each reported event, its state first and the SIP status last. Here only
    // "registering" has been reported, with no status because nothing was answered.
    EXPECT_EQ(regEndpoint.Describe(), "2/0/0 ");
    // Far longer than the 2.1 s after which a REGISTER is expected with networking up, so the
    // silence comes from networking and not from a delay still running.
    RunForMs(5000);
    EXPECT_TRUE(SentRequests("REGISTER").empty());

    networking.core().state = INetworkingCore::ACTIVE;
    networking.core().reasonCode = 0;
    // The test plays the endpoint's part: setting the fields of the fake core starts nothing by
    // itself. The timer of 2 s runs out within the 2100 ms that follow.
    OnLoop([&] { registration->LaunchStartTimer(2); });
    RunForMs(2100);
    auto request = LastRegister();
    ASSERT_TRUE(request);
    Answer(200, "Contact: " + HeaderValue(*request, SipHeader::HDR_CONTACT) + ";expires=3600\r\n");
    EXPECT_TRUE(OnLoop([&] { return registration->IsRegistered(); }));
    // "Registering" appears once although the attempt was begun twice, first while waiting and
    // then for real: the same state and outcome are not reported again.
    EXPECT_EQ(regEndpoint.Describe(), "2/0/0 3/0/200 ");
}

// On loopback alone only a registrar (or configured proxy) on loopback is
// tried; any other fails at once as the network being down.
TEST_F(SIPRegistrationTest, OnLoopbackAloneOnlyALoopbackFirstHopIsTried) {
    struct Case {
        const char* registrar;
        const char* proxy;
        bool tried;
    };
    // The first hop decides, not the registrar as such. In the third row the registrar is off
    // loopback but the proxy is on it, so the attempt is made; in the fourth it is the other way
    // round and the attempt is refused although the registrar could be reached.
    const Case cases[] = {
        {"sip:127.0.0.1:5070", "", true},
        {"sip:192.0.2.2", "", false},
        {"sip:192.0.2.2", "sip:127.0.0.1:5070", true},
        {"sip:127.0.0.1", "sip:192.0.2.9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.registrar) + " " + c.proxy);
        networking.core().loopbackOnly = true;
        networking.core().proxyMode =
            *c.proxy ? INetworkingCore::CONFIGURED_PROXY : INetworkingCore::NO_PROXY;
        networking.core().proxy = c.proxy;
        // The list of sent requests grows over all the rounds, so each round compares with the
        // count it started from.
        const std::size_t before = SentRequests("REGISTER").size();
        Configure("sip:alice@192.0.2.2", c.registrar, true);
        Make();
        OnLoop([&] { registration->Start(); });
        RunForMs(100);
        if (c.tried) {
            EXPECT_EQ(LastEvent().state, KD_Registering);
            EXPECT_GT(SentRequests("REGISTER").size(), before);
        } else {
            EXPECT_EQ(LastEvent().state, KD_NotRegistered);
            EXPECT_EQ(LastEvent().reason, KDSR_NetworkDown);
            EXPECT_EQ(SentRequests("REGISTER").size(), before);
        }
        // Gone before the next round builds its own, so that no timer or REGISTER of this round
        // can disturb the following counts.
        OnLoop([&] { registration.reset(); });
    }
}

TEST_F(SIPRegistrationTest, EmptyRegistrarIsDerivedFromTheAorAndStored) {
    Configure("sip:alice@example.com:5080", "", true);
    Make();
    OnLoop([&] { registration->Start(); });
    // Read through a fresh settings object, which shows that the derived registrar was written to
    // the store by Start.
    EXPECT_EQ(SIPRegistrationSettings(Store(), true).GetRegistrarStr(), "sip:example.com:5080");
    EXPECT_EQ(Proxies(), std::vector<std::string>{"sip:example.com:5080"});
    EXPECT_EQ(regEndpoint.contactUser, "alice");
    EXPECT_EQ(regEndpoint.serverIdentity, "\"Alice\" <sip:alice@example.com:5080>");
}

TEST_F(SIPRegistrationTest, EnableRegistersDisableUnregisters) {
    Register();
    EXPECT_EQ(regEndpoint.Describe(), "2/0/0 3/0/200 ");
    auto request = LastRegister();
    EXPECT_EQ(HeaderValue(*request, SipHeader::HDR_TO), "\"Alice\" <sip:alice@192.0.2.2>");

    // A refresh with the same outcome is not reported again.
    RunForMs(60000, 1000);
    // The first REGISTER and one refresh. The refresh goes out on its own within the minute;
    // nothing here asks for it.
    ASSERT_EQ(SentRequests("REGISTER").size(), 2u);
    Answer(200, "Contact: " + HeaderValue(*LastRegister(), SipHeader::HDR_CONTACT) +
                    ";expires=3600\r\n");
    EXPECT_EQ(regEndpoint.events.size(), 2u);

    EXPECT_TRUE(OnLoop([&] { return registration->Disable(); }));
    // The un-REGISTER is the third request and leaves within Disable itself, with no step of the
    // clock in between.
    ASSERT_EQ(SentRequests("REGISTER").size(), 3u);
    EXPECT_EQ(HeaderValue(*LastRegister(), SipHeader::HDR_EXPIRES), "0");
    // "Unregistering" and "disabled" are both reported before the un-REGISTER is answered. The
    // user sees the registration disabled at once, and the answer below adds no event.
    EXPECT_EQ(regEndpoint.Describe(), "2/0/0 3/0/200 1/0/200 0/0/0 ");
    // The session set aside lives until its un-REGISTER is answered.
    EXPECT_EQ(OnLoop([&] { return registration->GetTerminatingSessions().size(); }), 1u);
    Answer(200, "");
    EXPECT_EQ(OnLoop([&] { return registration->GetTerminatingSessions().size(); }), 0u);
    EXPECT_EQ(regEndpoint.events.size(), 4u);
}

// Two reasons for Start to do nothing: the registration is disabled, or it is registered already.
// Restarting a registered one therefore takes a Stop first, as the proxy cache tests do.
TEST_F(SIPRegistrationTest, StartWhileDisabledOrRegisteredDoesNothing) {
    Configure("sip:alice@192.0.2.2", "", false);
    Make();
    OnLoop([&] {
        registration->Start();
        // A state set from outside is dropped too while the registration is disabled: it neither
        // changes the state nor reports an event, as the checks below show.
        registration->SetState(KD_Registered, KDSR_Success);
    });
    AdvanceMs(10);
    EXPECT_TRUE(regEndpoint.events.empty());
    EXPECT_TRUE(SentRequests("REGISTER").empty());
    EXPECT_EQ(State(), KD_RegistrationDisabled);
    OnLoop([&] { registration.reset(); });

    Register();
    const std::size_t sent = SentRequests("REGISTER").size();
    const std::size_t events = regEndpoint.events.size();
    OnLoop([&] { registration->Start(); });
    AdvanceMs(10);
    EXPECT_EQ(SentRequests("REGISTER").size(), sent);
    EXPECT_EQ(regEndpoint.events.size(), events);
}

// A start timer that is running is not replaced. With delays of 2 s and then 30 s, the one
// REGISTER is out after 2.1 s; if the later call won, nothing would be sent before 30 s.
TEST_F(SIPRegistrationTest, RecoveryTimerKeepsTheFirstDelay) {
    Configure("sip:alice@192.0.2.2", "", true);
    Make();
    OnLoop([&] {
        registration->LaunchStartTimer(2);
        registration->LaunchStartTimer(30);
    });
    RunForMs(2100);
    EXPECT_EQ(SentRequests("REGISTER").size(), 1u);
}

// With no session there is nothing to wait for, but the subscriber is still not called from within
// LaunchUnRegistration: told is 0 in the same turn, so a caller need not expect to be re-entered.
// Launching twice with the same subscriber tells it once.
TEST_F(SIPRegistrationTest, UnregistrationOfAnIdleRegistrationTellsOnTheNextTurn) {
    Configure("sip:alice@192.0.2.2", "", true);
    Make();
    Subscriber subscriber;
    OnLoop([&] {
        registration->LaunchUnRegistration(&subscriber, false);
        registration->LaunchUnRegistration(&subscriber, false);
        EXPECT_EQ(subscriber.told, 0);
    });
    AdvanceMs(1);
    EXPECT_EQ(subscriber.told, 1);
}

// The un-REGISTER is left unanswered, so only the time limit can end the wait. The limit is
// bracketed: nothing after 4.9 s, told by 5.1 s.
TEST_F(SIPRegistrationTest, UnregistrationOfARegisteredOneTellsAtTheLatestAfterFiveSeconds) {
    Register();
    Subscriber subscriber;
    OnLoop([&] { registration->LaunchUnRegistration(&subscriber, false); });
    EXPECT_EQ(HeaderValue(*LastRegister(), SipHeader::HDR_EXPIRES), "0");
    RunSettled(4900);
    EXPECT_EQ(subscriber.told, 0);
    RunSettled(200);
    EXPECT_EQ(subscriber.told, 1);
}

TEST_F(SIPRegistrationTest, AnsweredUnregistrationTellsAtOnce) {
    Register();
    Subscriber subscriber;
    OnLoop([&] { registration->LaunchUnRegistration(&subscriber, false); });
    RunSettled(1000);
    EXPECT_EQ(subscriber.told, 0);
    Answer(200, "");
    // One step of 1 ms is enough, because the answer ends the wait and only next-turn timers are
    // left to run.
    RunSettled(1);
    EXPECT_EQ(subscriber.told, 1);
    // Runs past the five-second limit, which must not tell the subscriber a second time after the
    // answer already did.
    RunSettled(5000);
    EXPECT_EQ(subscriber.told, 1);
}

// The endpoint's shut-down (a quit) is told when the registration has
// nothing more at work: at once when nothing is registered; when the
// un-REGISTER is answered; when it went out a second time unanswered (its
// answer lost or late); and, for a REGISTER still at work, only once the
// binding it was granted has been taken back.
TEST_F(SIPRegistrationTest, TheEndpointsShutDownIsToldWhenTheUnregistrationHasEnded) {
    struct Row {
        const char* name;
        bool registered;  // else a REGISTER is at work, unanswered
        // Steps after the shut-down, each followed by whether it was told.
        std::vector<std::pair<std::function<void()>, bool>> steps;
    };
    // The un-REGISTERs sent since the row began.
    std::size_t sentBefore = 0;
    // Counts only from sentBefore on, as the list of requests still holds those of earlier rows.
    // An Expires of 0 is what makes a REGISTER an un-REGISTER.
    const auto unregisters = [&] {
        const auto sent = SentRequests("REGISTER");
        std::size_t count = 0;
        for (std::size_t i = sentBefore; i < sent.size(); ++i) {
            count += HeaderValue(*sent[i], SipHeader::HDR_EXPIRES) == "0" ? 1 : 0;
        }
        return count;
    };
    // Returns a step that looks up the newest REGISTER when it runs, not when the table is built.
    // That lets the third row use answer(200) twice: first it grants the REGISTER with its contact
    // for an hour, then it confirms the un-REGISTER, which gets no contact as no binding is left.
    const auto answer = [&](int code) {
        return [this, code] {
            auto request = LastRegister();
            const std::string contact = HeaderValue(*request, SipHeader::HDR_CONTACT);
            Answer(code, code == 200 && HeaderValue(*request, SipHeader::HDR_EXPIRES) != "0"
                             ? "Contact: " + contact + ";expires=3600\r\n"
                             : std::string());
            RunSettled(1);
        };
    };
    // In the second row the un-REGISTER goes out again between 400 and 600 ms after the shut-down,
    // and that ends the wait without an answer. In the third row the first answer grants a
    // binding, so exactly one un-REGISTER must follow, and only its answer lets the shut-down be
    // told.
    const Row rows[] = {
        {"answered", true, {{[&] { RunSettled(400); }, false}, {answer(200), true}}},
        {"sent again unanswered",
         true,
         {{[&] { RunSettled(400); }, false},
          {[&] {
               RunSettled(200);
               EXPECT_EQ(unregisters(), 2u);
           },
           true}}},
        {"a REGISTER at work",
         false,
         {{answer(200), false},
          {[&] { EXPECT_EQ(unregisters(), 1u); }, false},
          {answer(200), true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Ends the transactions a former row left open, before the requests of this row are
        // counted.
        FinishTransactions();
        sentBefore = SentRequests("REGISTER").size();
        if (row.registered) {
            // A fatal failure inside Register leaves only Register, so the wrapper is needed to
            // stop the test here instead of running the steps on an unregistered object.
            ASSERT_NO_FATAL_FAILURE(Register());
        } else {
            Configure("sip:alice@192.0.2.2", "", false);
            Make();
            ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
            // The REGISTER is sent but deliberately not answered, so the shut-down finds it at
            // work.
            RunForMs(2100);
            ASSERT_TRUE(LastRegister());
        }
        int told = 0;
        OnLoop([&] { registration->ShutdownByEndpoint([&told] { ++told; }); });
        // Not told within the call in any row, since each of them still has something to take
        // back.
        EXPECT_EQ(told, 0);
        for (const auto& [step, expected] : row.steps) {
            step();
            EXPECT_EQ(told, expected ? 1 : 0);
        }
        // Gives late timers time to run; a second call of the callback would show as 2.
        RunSettled(5000);
        EXPECT_EQ(told, 1);
        // The callback refers to this round's counter, so the registration has to be destroyed
        // before the counter goes out of scope.
        OnLoop([&] { registration.reset(); });
    }

    // Nothing registered: told at once.
    Configure("sip:alice@192.0.2.2", "", true);
    Make();
    int told = 0;
    // Checked inside the same loop call: with nothing at work the callback runs within
    // ShutdownByEndpoint itself, unlike LaunchUnRegistration, which tells an idle registration's
    // subscriber on the next turn.
    OnLoop([&] {
        registration->ShutdownByEndpoint([&told] { ++told; });
        EXPECT_EQ(told, 1);
    });
}

// The change goes through in stages: the settings are taken, the old binding is un-registered, a
// listener waits for the end of that, and only then is a new attempt timed. With no answer this
// takes 5 s for the wait and 2 s for the start, so the new REGISTER falls between 6.9 and 7.1 s.
TEST_F(SIPRegistrationTest, SettingsChangeWhileRegisteredReregistersAfterUnregistration) {
    Register();
    const std::size_t before = SentRequests("REGISTER").size();
    EXPECT_TRUE(OnLoop([&] {
        return registration->SetSIPRegistration(
            std::nullopt, std::nullopt, std::nullopt, std::string("new"), std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt);
    }));
    EXPECT_TRUE(SIPRegistration::UnRegistrationEventListener::m_bInProgress);
    ASSERT_EQ(SentRequests("REGISTER").size(), before + 1);  // the un-REGISTER
    // Accepted but held back: while the old registration is being taken down, RegisterNow returns
    // true and sends nothing, so no new binding can overtake the un-REGISTER.
    EXPECT_TRUE(OnLoop([&] { return registration->RegisterNow(); }));
    EXPECT_EQ(SentRequests("REGISTER").size(), before + 1);
    // The newest request is the un-REGISTER at this point. Its Call-ID marks the old session, so
    // repeats of it are not taken for the new registration below.
    const std::string oldCallId = HeaderValue(*LastRegister(), SipHeader::HDR_CALL_ID);
    RunSettled(5100);  // listener told; the un-REGISTER was never answered
    EXPECT_FALSE(SIPRegistration::UnRegistrationEventListener::m_bInProgress);
    RunSettled(1800);  // 6.9 s after the change
    auto newRegisters = [&] {
        int n = 0;
        for (const auto& r : SentRequests("REGISTER")) {
            // Both conditions are needed: a different Call-ID for a new session, and an Expires of
            // 3600 for a real registration. The comparison adds 1 or 0.
            n += HeaderValue(*r, SipHeader::HDR_CALL_ID) != oldCallId &&
                 HeaderValue(*r, SipHeader::HDR_EXPIRES) == "3600";
        }
        return n;
    };
    EXPECT_EQ(newRegisters(), 0);
    RunSettled(200);
    EXPECT_EQ(newRegisters(), 1);
}

// The counterpart of the change while registered: with nothing to un-register no listener is
// started and the flag stays clear, yet the new password, the fourth argument, still reaches the
// store.
TEST_F(SIPRegistrationTest, PasswordChangeOnADisabledRegistrationStartsNothing) {
    Configure("sip:alice@192.0.2.2", "", false);
    Make();
    EXPECT_TRUE(OnLoop([&] {
        return registration->SetSIPRegistration(
            std::nullopt, std::nullopt, std::nullopt, std::string("new"), std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt);
    }));
    EXPECT_FALSE(SIPRegistration::UnRegistrationEventListener::m_bInProgress);
    EXPECT_EQ(SIPRegistrationSettings(Store(), true).GetRegistrarPassword(), "new");
}

TEST_F(SIPRegistrationTest, InvalidAorOrRegistrarIsRefusedBeforeAnyWrite) {
    Make();
    // Caught by hand and not with EXPECT_THROW because the details of the exception count: it must
    // name the parameter, its position counted from 1, and the refused value. OnLoop passes the
    // exception on to the test.
    try {
        OnLoop([&] {
            // The AOR has no host and is refused. The user "bob" is passed along with it as a
            // valid value, so finding the stored user still empty below shows that the check comes
            // before the first write.
            registration->SetSIPRegistration(std::string("sip:alice@"), std::nullopt,
                                             std::string("bob"), std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt);
        });
        FAIL() << "no exception";
    } catch (const zor::base::InvalidStringParameterException& e) {
        EXPECT_EQ(e.GetPosition(), 1u);
        EXPECT_STREQ(e.GetName(), "sipAOR");
        EXPECT_EQ(e.GetValue(), "sip:alice@");
        EXPECT_EQ(e.GetCode(), zor::base::InvalidParameterException::InvalidSyntax);
    }
    EXPECT_EQ(SIPRegistrationSettings(Store(), true).GetRegistrarUser(), "");
    // The older entry validates the same way.
    EXPECT_THROW(OnLoop([&] {
                     registration->SetRegistrationSettings("", "sip:[bad", "", "", 0, 0, 0, false,
                                                           false, "", "", 0x2);
                 }),
                 zor::base::InvalidStringParameterException);
}

// One row of the table. An empty alternative means that none is configured. The candidates are
// compared as a whole, so their order, which is the order of trying, counts as much as their
// content.
struct ProxyCase {
    const char* name;
    const char* aor;
    const char* registrar;
    const char* proxy;
    const char* alternative;
    int secureTransport;
    std::vector<std::string> candidates;
    int reportedReason;  // -1: none
};

class SIPRegistrationProxies : public SIPRegistrationTest,
                               public ::testing::WithParamInterface<ProxyCase> {};

// With an alternative, a URL without transport expands into TLS, TCP and UDP, and the UDP forms go
// behind the others: p over TLS and TCP, a over TLS and TCP, then p and a over UDP. A proxy that
// names its transport yields that one only and stays in front, even for UDP. Without an
// alternative the proxy is taken as written. With secureTransport 0 no TLS form appears, and a
// sips proxy is left out.
TEST_P(SIPRegistrationProxies, ConfiguredProxiesExpandIntoCandidates) {
    const ProxyCase& c = GetParam();
    core->settings.m_nSecureTransport = c.secureTransport;
    // Wider than the fixture's value, so that both the TCP and the UDP forms appear among the
    // candidates.
    core->settings.m_nTransports = 3;
    networking.core().proxyMode = INetworkingCore::CONFIGURED_PROXY;
    networking.core().proxy = c.proxy;
    networking.core().alternativeProxy = c.alternative;
    Configure(c.aor, c.registrar, true);
    Make();
    OnLoop([&] { registration->Start(); });
    // Read before the clock moves, while the list is still the one that Start put together.
    EXPECT_EQ(Proxies(), c.candidates);
    if (c.reportedReason < 0) {
        // No refusal (the attempt itself may go on and fail without DNS).
        for (const auto& e : regEndpoint.events) {
            EXPECT_NE(e.reason, KDSR_SecureConnectionIsNotAllowed);
            EXPECT_NE(e.reason, KDSR_ProxyConnectionIsNotSecure);
        }
    } else {
        ASSERT_FALSE(regEndpoint.events.empty());
        EXPECT_EQ(LastEvent().state, KD_NotRegistered);
        EXPECT_EQ(LastEvent().reason, c.reportedReason);
        // Lets anything due on the next turn run first, so that a REGISTER slipping out after the
        // refusal would be seen.
        AdvanceMs(10);
        EXPECT_TRUE(SentRequests("REGISTER").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SIPRegistrationProxies,
    ::testing::Values(
        ProxyCase{"BothWithoutTransport",
                  "sip:alice@192.0.2.2",
                  "",
                  "sip:p.example.com",
                  "sip:a.example.com",
                  1,
                  {"sip:p.example.com;transport=tls", "sip:p.example.com;transport=tcp",
                   "sip:a.example.com;transport=tls", "sip:a.example.com;transport=tcp",
                   "sip:p.example.com;transport=udp", "sip:a.example.com;transport=udp"},
                  -1},
        ProxyCase{"ProxyOverTcpOnly",
                  "sip:alice@192.0.2.2",
                  "",
                  "sip:p.example.com;transport=tcp",
                  "sip:a.example.com",
                  1,
                  {"sip:p.example.com;transport=tcp", "sip:a.example.com;transport=tls",
                   "sip:a.example.com;transport=tcp", "sip:a.example.com;transport=udp"},
                  -1},
        ProxyCase{"ProxyOverUdpBeforeAlternative",
                  "sip:alice@192.0.2.2",
                  "",
                  "sip:p.example.com;transport=udp",
                  "sip:a.example.com",
                  1,
                  {"sip:p.example.com;transport=udp", "sip:a.example.com;transport=tls",
                   "sip:a.example.com;transport=tcp", "sip:a.example.com;transport=udp"},
                  -1},
        ProxyCase{"NoAlternativeTakesTheProxyAsWritten",
                  "sip:alice@192.0.2.2",
                  "",
                  "sip:p.example.com:5080",
                  "",
                  1,
                  {"sip:p.example.com:5080"},
                  -1},
        ProxyCase{"SecureProxyWithoutTlsGivesNoCandidate",
                  "sip:alice@192.0.2.2",
                  "",
                  "sips:p.example.com",
                  "sip:a.example.com",
                  0,
                  {"sip:a.example.com;transport=tcp", "sip:a.example.com;transport=udp"},
                  -1},
        ProxyCase{"SipsAorThroughPlainProxyIsRefused",
                  "sips:alice@192.0.2.2",
                  "sips:192.0.2.2",
                  "sip:p.example.com",
                  "",
                  1,
                  {},
                  KDSR_ProxyConnectionIsNotSecure},
        ProxyCase{"UnparsableProxyOnlyWarns", "sip:alice@192.0.2.2", "", "", "", 1, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A sips registrar demands TLS, which is off here. The attempt ends in Start with a reason of its
// own, without falling back to a plain transport.
TEST_F(SIPRegistrationTest, SecureRegistrarWithoutTlsIsRefused) {
    core->settings.m_nSecureTransport = 0;
    Configure("sips:alice@192.0.2.2", "sips:192.0.2.2", true);
    Make();
    OnLoop([&] { registration->Start(); });
    ASSERT_FALSE(regEndpoint.events.empty());
    EXPECT_EQ(LastEvent().reason, KDSR_SecureConnectionIsNotAllowed);
    AdvanceMs(10);
    EXPECT_TRUE(SentRequests("REGISTER").empty());
}

TEST_F(SIPRegistrationTest, ProxyCacheKeepsTheProxyOfTheLastRegistrationInLyncMode) {
    // The entry expected below is a UDP one, so best-effort TLS, which the fixture turns on, is
    // off for this test.
    networking.core().bestEffortTLS = false;
    const SettingsIO cacheStore = MakeWithProxyCache(false);
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
    RunForMs(2100);
    Answer(200, "Contact: " + HeaderValue(*LastRegister(), SipHeader::HDR_CONTACT) +
                    ";expires=3600\r\n");
    ASSERT_TRUE(OnLoop([&] { return registration->IsRegistered(); }));
    // A second cache object over the same store: it finds the proxy only if the registration
    // really wrote it there.
    SIPProxyCache cache(cacheStore);
    auto cached = cache.GetProxy("sip:alice@192.0.2.2");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->GetHost().GetHost(), "192.0.2.2");

    // The next attempt tries it first and uses the entry up.
    OnLoop([&] {
        // Stop has to come first, as Start does nothing while registered.
        registration->Stop(true, true);
        registration->Start();
    });
    const auto proxies = Proxies();
    // The cached proxy leads and the configured one follows as written, so a cached proxy that no
    // longer answers does not block the attempt.
    ASSERT_EQ(proxies.size(), 2u);
    SipURL first = MakeUrl(proxies.front());
    EXPECT_EQ(first.GetHost().GetHost(), "192.0.2.2");
    EXPECT_EQ(first.GetTransport().GetType(), SipTransportType::UDP);
    EXPECT_EQ(proxies.back(), "sip:192.0.2.2");
    // Taken out by the start itself, before any answer. It comes back only when an attempt
    // succeeds, so a proxy that has stopped working is put first once at most.
    EXPECT_EQ(cache.GetProxy("sip:alice@192.0.2.2"), nullptr);
}

// Best-effort TLS, TCP only, in Lync mode through a configured proxy
// without transport: the TLS hop cannot be reached, the TCP hop carries the
// registration. The cache keeps the TCP proxy and that it was a fallback,
// and the next start tries the proxy over TLS first again.
TEST_F(SIPRegistrationTest, ACachedFallbackFromTlsIsTriedOverTlsFirstAgain) {
    BestEffortTlsAndTcp();
    // Connections stay pending, which leaves it to the test to fail the TLS hop and to let the TCP
    // hop succeed.
    core->connectPending = true;
    const SettingsIO cacheStore = MakeWithProxyCache(false);
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
    RunForMs(2100);
    // The locator and the hop the client waits on.
    const auto waiting = [&] {
        return OnLoop([&] {
            EXPECT_EQ(core->connecting.size(), 1u);
            std::pair<Locator*, Hop> connecting(nullptr, Hop());
            if (!core->connecting.empty()) {
                connecting = *core->connecting.begin();
            }
            return connecting;
        });
    };
    const auto [tlsLocator, tlsHop] = waiting();
    ASSERT_EQ(tlsHop.getTransport().GetType(), SipTransportType::TLS);
    // The channel is dropped and the failure reported in one turn, after which the locator moves
    // on to the next hop. The next call of waiting() expects exactly one pending connection, the
    // TCP one.
    OnLoop([&] {
        core->DropChannel(tlsHop);
        tlsLocator->onConnectFailed(tlsHop);
    });
    const auto [tcpLocator, tcpHop] = waiting();
    ASSERT_EQ(tcpHop.getTransport().GetType(), SipTransportType::TCP);
    OnLoop([&] { tcpLocator->onConnected(tcpHop); });
    Answer(200, "Contact: " + HeaderValue(*LastRegister(), SipHeader::HDR_CONTACT) +
                    ";expires=3600\r\n");
    ASSERT_TRUE(OnLoop([&] { return registration->IsRegistered(); }));
    EXPECT_EQ(OnLoop([&] { return registration->GetRegisteredTransport(); }), "TCP");

    OnLoop([&] {
        registration->Stop(true, true);
        registration->Start();
    });
    // The one cached TCP proxy yields two candidates, since its record says that TCP was a
    // fallback: TLS on port 5061 first, then TCP on 5060 as cached. The configured proxy comes
    // last, as written.
    EXPECT_EQ(Proxies(),
              (std::vector<std::string>{"sip:192.0.2.2:5061;transport=tls",
                                        "sip:192.0.2.2:5060;transport=tcp", "sip:192.0.2.2"}));
    // Used up, its record with it.
    EXPECT_FALSE(cacheStore.IsValueExist("sip:alice@192.0.2.2"));
    EXPECT_FALSE(cacheStore.IsValueExist("Transport of sip:alice@192.0.2.2"));
}

// The candidates of a start from a stored plain entry with best-effort TLS:
// one whose record says its transport was taken as it came leads as
// before; one without record (an earlier version's, which cannot tell a
// fallback from TLS) is not used, and the attempt starts as a fresh one.
TEST_F(SIPRegistrationTest, AStoredPlainEntryLeadsOnlyWithItsTransportRecord) {
    struct Case {
        const char* what;
        bool recorded;
        std::vector<std::string> proxies;
    };
    const Case cases[] = {
        {"recorded", true, {"sip:192.0.2.2:5060;transport=tcp", "sip:192.0.2.2"}},
        {"earlier version", false, {"sip:192.0.2.2"}},
    };
    BestEffortTlsAndTcp();
    // Stored as enabled, so the rounds can call Start directly without going through Enable.
    SettingsIO cacheStore = MakeWithProxyCache(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long error = 0;
        // Written anew in each round, because the start uses the entry up whether or not it leads
        // the candidates.
        ASSERT_TRUE(cacheStore.WriteString("sip:alice@192.0.2.2",
                                           "sip:192.0.2.2:5060;transport=tcp", error));
        // The round without a record must come second and relies on the first start having removed
        // the record together with its entry. If the record stayed behind, the second entry would
        // count as recorded too.
        if (c.recorded) {
            ASSERT_TRUE(cacheStore.WriteString("Transport of sip:alice@192.0.2.2", "", error));
        }
        OnLoop([&] {
            registration->Stop(true, true);
            registration->Start();
        });
        EXPECT_EQ(Proxies(), c.proxies);
        EXPECT_FALSE(cacheStore.IsValueExist("sip:alice@192.0.2.2"));
    }
}

// Only the certificate is set, without its private key. The getter answers null, and the context's
// own pointer is still null after that call, so no half-made certificate is kept for later.
TEST_F(SIPRegistrationTest, ClientCertificateNeedsBothHalves) {
    Make();
    OnLoop([&] { registration->GetContext().m_pSettings->SetClientCertificate("CERT"); });
    EXPECT_EQ(OnLoop([&] { return registration->GetClientCertificate(); }), nullptr);
    EXPECT_EQ(OnLoop([&] { return registration->GetContext().m_pClientCertificate; }), nullptr);
}

TEST_F(SIPRegistrationTest, StsUriFromAPlainChannelIsNotKept) {
    Configure("sip:alice@192.0.2.2", "", false);
    Make();
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
    RunForMs(2100);
    // Puts the URI where a challenge would have left it, while the REGISTER is out. What becomes
    // of it is decided when the attempt ends, with the 503 below.
    OnLoop([&] {
        registration->GetAuthentication()->SetMSSecurityTokenServiceURI("sip:alice@192.0.2.2",
                                                                        "https://192.0.2.2/sts");
        // An older value is stored first, so the empty value read at the end shows that it was
        // cleared and not merely that nothing was written.
        registration->GetContext().m_pSettings->SetMSSecurityTokenServiceURI("https://old");
    });
    Answer(503, "");
    ASSERT_FALSE(regEndpoint.events.empty());
    EXPECT_EQ(LastEvent().state, KD_NotRegistered);
    EXPECT_EQ(LastEvent().reason, KDSR_ServiceUnavailable);
    EXPECT_EQ(LastEvent().stsUri, "");
    EXPECT_EQ(SIPRegistrationSettings(Store(), true).GetMSSecurityTokenServiceURI(), "");
}

// The kept value is expected twice, in the event and in the store; an empty one means that the URI
// was dropped.
struct StsCase {
    const char* name;
    bool certificate;
    const char* sts;
    const char* kept;
};

class SIPRegistrationSts : public SIPRegistrationTest,
                           public ::testing::WithParamInterface<StsCase> {};

TEST_P(SIPRegistrationSts, KeptOnlyFromATrustedRegistrarOfItsDomain) {
    if (GetParam().certificate) {
        zor::net::test::RsaPki pki;
        core->remoteCertificate = std::make_shared<zor::net::Certificate>(
            pki.Issue("registrar", "registrar.example.com").certificatePem);
    }
    // The AOR's domain differs from the registrar's host, so the rows show which of the two the
    // URI is compared with.
    Configure("sips:alice@example.com", "sips:192.0.2.2", false);
    // The registrar's domain is that of its URI: an IP literal here.
    Make();
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
    RunForMs(2100);
    ASSERT_TRUE(LastRegister());
    OnLoop([&] {
        registration->GetAuthentication()->SetMSSecurityTokenServiceURI("sips:alice@example.com",
                                                                        GetParam().sts);
    });
    Answer(503, "");
    ASSERT_FALSE(regEndpoint.events.empty());
    EXPECT_EQ(LastEvent().stsUri, GetParam().kept);
    EXPECT_EQ(SIPRegistrationSettings(Store(), true).GetMSSecurityTokenServiceURI(),
              GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SIPRegistrationSts,
    ::testing::Values(StsCase{"TlsWithCertificate", true, "https://192.0.2.2/sts",
                              "https://192.0.2.2/sts"},
                      StsCase{"OtherHost", true, "https://sts.attacker.example/sts", ""},
                      StsCase{"HostOnlyEndingLikeTheDomain", true, "https://x192.0.2.2/sts", ""},
                      StsCase{"NoCertificate", false, "https://192.0.2.2/sts", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// 503 has a reason of its own while 500 and 599 share the general server error. Statuses without
// an entry, even 202 or 486, give the unknown reason. The casts at the end check that numbers
// which the functions have no name for fall back too.
TEST_F(SIPRegistrationTest, ReasonCodeTables) {
    using RS = SIPRegistration::RegistrationSession;
    const std::pair<int, KDSIPRegistrationReasonCode> statuses[] = {
        {200, KDSR_Success},
        {400, KDSR_InvalidRequest},
        {401, KDSR_AuthenticationFailed},
        {407, KDSR_AuthenticationFailed},
        {403, KDSR_Forbidden},
        {404, KDSR_InvalidAOR},
        {408, KDSR_Timeout},
        {416, KDSR_UnsupportedURIScheme},
        {423, KDSR_IntervalBrief},
        {503, KDSR_ServiceUnavailable},
        {500, KDSR_ServerError},
        {599, KDSR_ServerError},
        {202, KDSR_UnknownReason},
        {486, KDSR_UnknownReason}};
    for (const auto& [code, reason] : statuses) {
        EXPECT_EQ(RS::GetReasonCode(SipStatusCode(code)), reason) << code;
    }
    EXPECT_EQ(RS::session_error_to_registartion_reason(RegisterSession::AUTHENTICATING),
              KDSR_Authenticating);
    EXPECT_EQ(RS::session_error_to_registartion_reason(RegisterSession::NO_SECURE_CONNECTION),
              KDSR_SecureConnectionIsNotAllowed);
    EXPECT_EQ(RS::session_error_to_registartion_reason(
                  static_cast<RegisterSession::SIP_SESSION_ERROR>(7)),
              KDSR_UnknownReason);
    EXPECT_EQ(SIPRegistration::GetStateString(static_cast<KDSIPRegistrationState>(9)), "Unknown");
}

// One row of the table. The agentAfter equals agentBefore wherever nothing may be added.
struct UserAgentCase {
    const char* name;
    int mode;
    bool certificate;
    const char* registrar;
    const char* sts;
    const char* agentBefore;
    const char* agentAfter;
};

class SIPRegistrationOffice365 : public SIPRegistrationTest,
                                 public ::testing::WithParamInterface<UserAgentCase> {};

// A TLS-DSK challenge naming a ".lync.com" token service marks an Office 365
// registrar; only then, in Lync mode, does the User-Agent gain the product tokens.
TEST_P(SIPRegistrationOffice365, UserAgentFollowsTheChallengeOfATrustedRegistrar) {
    const UserAgentCase& c = GetParam();
    regEndpoint.mode = c.mode;
    networking.core().userAgent = c.agentBefore;
    if (c.certificate) {
        zor::net::test::RsaPki pki;
        core->remoteCertificate = std::make_shared<zor::net::Certificate>(
            pki.Issue("registrar", "registrar.example.com").certificatePem);
    }
    // The registrar's name resolves to 192.0.2.2; its port spares the SRV step.
    auto lookup = std::make_shared<FakeLookup>();
    // The one lookup object serves both attempts, so its list of queries keeps growing. A request
    // that does not come from a start gets none.
    core->locator.lookups = [&](bool fromStart) {
        return fromStart ? lookup : std::shared_ptr<FakeLookup>();
    };
    // Lives outside the lambda so that the second attempt answers only its own queries: if the
    // first call answered query 0, the next one begins at 1.
    std::size_t answered = 0;
    auto resolve = [&] {
        while (answered < lookup->hostQueries.size()) {
            // A copy, because the listener may ask for another name while it is being answered,
            // and the growing list could then move its elements. The loop reads the size again
            // each time for the same reason.
            const auto query = lookup->hostQueries[answered++];
            OnLoop([&] {
                query.listener->OnHostNameLookupSuccessful(
                    query.name, {zor::net::inet_address::from_string("192.0.2.2")});
            });
        }
    };
    const std::string domain = c.registrar;
    Configure("sips:alice@" + domain, "sips:" + domain + ":5071", false);
    Make();
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
    RunForMs(2100);
    // With a host name as registrar the REGISTER can go out only once the address is known, so the
    // query is answered after the start and before the request is looked for.
    resolve();
    ASSERT_TRUE(LastRegister());
    // The targetname is the same in all rows, also in those where the agent must stay as it is.
    // What the rows vary is the sts-uri, the registrar, the mode and the certificate, so the
    // targetname alone never decides.
    Answer(401, std::string("WWW-Authenticate: TLS-DSK realm=\"SIP Communications Service\", "
                            "targetname=\"pool.infra.lync.com\", version=4, sts-uri=\"") +
                    c.sts + "\"\r\n");
    ASSERT_FALSE(regEndpoint.events.empty());
    EXPECT_EQ(LastEvent().state, KD_NotRegistered);
    EXPECT_EQ(networking.core().userAgent, c.agentAfter);

    // A later failed attempt with the same challenge adds nothing more.
    OnLoop([&] {
        // Ends the failed attempt before the next one, so that the same challenge is met a second
        // time by a fresh session.
        registration->Stop(true, true);
        registration->Start();
    });
    RunForMs(2100);
    resolve();
    ASSERT_TRUE(LastRegister());
    Answer(401, std::string("WWW-Authenticate: TLS-DSK realm=\"SIP Communications Service\", "
                            "targetname=\"pool.infra.lync.com\", version=4, sts-uri=\"") +
                    c.sts + "\"\r\n");
    // Compared with the same text as after the first attempt: tokens appended twice would show
    // here.
    EXPECT_EQ(networking.core().userAgent, c.agentAfter);
}

// The agent of the row first, then the two added tokens with a blank between them. The comparison
// is exact, order included.
constexpr const char* kLyncAgent = "Velmora/1.0 UCCAPI/4.0.7577.4388 OC/4.0.7577.4388";

INSTANTIATE_TEST_SUITE_P(
    Table, SIPRegistrationOffice365,
    ::testing::Values(
        UserAgentCase{"LyncModeOffice365", 1, true, "infra.lync.com",
                      "https://webdir.infra.lync.com/sts", "Velmora/1.0", kLyncAgent},
        UserAgentCase{"StandardModeKeepsTheAgent", 0, true, "infra.lync.com",
                      "https://webdir.infra.lync.com/sts", "Velmora/1.0", "Velmora/1.0"},
        UserAgentCase{"AgentWithTokensIsLeftAlone", 1, true, "infra.lync.com",
                      "https://webdir.infra.lync.com/sts", "Velmora/1.0 UCCAPI/16.0",
                      "Velmora/1.0 UCCAPI/16.0"},
        UserAgentCase{"SuffixNotSubstring", 1, true, "example.com",
                      "https://sts.lync.com.example.com/sts", "Velmora/1.0", "Velmora/1.0"},
        UserAgentCase{"ChallengeWithoutVerifiedCertificate", 1, false, "infra.lync.com",
                      "https://webdir.infra.lync.com/sts", "Velmora/1.0", "Velmora/1.0"},
        UserAgentCase{"TokenServiceOutsideTheRegistrarDomain", 1, true, "contoso.com",
                      "https://webdir.online.lync.com/sts", "Velmora/1.0", "Velmora/1.0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The ways a registration is left without a current session.
enum class SessionlessWay {
    NeverStarted,
    StartRefused,
    Disabled,
    Unregistered,
    SetAside,
    ShutDown
};

struct SessionlessCase {
    const char* name;
    SessionlessWay way;
    // The credentials belong to the registration: only a stop drops them.
    bool keepsAuthentication;
};

class SIPRegistrationWithoutSession : public SIPRegistrationTest,
                                      public ::testing::WithParamInterface<SessionlessCase> {
protected:
    // Brings a newly set up fixture into one of the states, once per test. Unregistered and
    // SetAside differ in the answer: the first has its un-REGISTER confirmed, while after
    // TerminateRegistration nothing is answered.
    void Reach(SessionlessWay way) {
        switch (way) {
            case SessionlessWay::NeverStarted:
                Configure("sip:alice@192.0.2.2", "", true);
                Make();
                break;
            case SessionlessWay::StartRefused:
                Configure("sip:alice@192.0.2.2", "", true);
                Make();
                networking.core().state = INetworkingCore::DOWN;
                OnLoop([&] { registration->Start(); });
                break;
            case SessionlessWay::Disabled:
                Configure("sip:alice@192.0.2.2", "", false);
                Make();
                // Both calls are made in one turn, so the registration is disabled again before
                // the start that Enable asked for has had any time to run.
                OnLoop([&] {
                    registration->Enable();
                    registration->Disable();
                });
                break;
            case SessionlessWay::Unregistered:
                Register();
                OnLoop([&] { registration->Disable(); });
                Answer(200, "");
                break;
            case SessionlessWay::SetAside:
                Register();
                OnLoop([&] { registration->TerminateRegistration(); });
                break;
            case SessionlessWay::ShutDown:
                Register();
                OnLoop([&] { registration->Shutdown(); });
                break;
        }
    }
    // Every value read from the current session, as text.
    std::vector<std::string> SessionValues() {
        // Taken in a single loop call, so the values belong to the same moment. Missing objects
        // become "-" instead of being dereferenced. The order is fixed: the test below compares
        // whole lists and changes the authentication by its index, 7.
        return OnLoop([&] {
            auto proxy = registration->GetOutboundProxy();
            return std::vector<std::string>{
                registration->GetAOR().ToString(),
                registration->GetRegistrar().ToString(),
                registration->GetLocalContact().ToString(),
                registration->GetLocalAddress(),
                proxy ? proxy->ToString() : "-",
                registration->GetGRUU() ? registration->GetGRUU()->ToString() : "-",
                registration->GetServerCertificate() ? "certificate" : "-",
                registration->GetAuthentication() ? "authentication" : "-",
                registration->IsRegistered() ? "registered" : "-",
                registration->IsInProgress() ? "in progress" : "-"};
        });
    }
};

TEST_P(SIPRegistrationWithoutSession, ReadsAnswerEmptyAndOperationsAreSafe) {
    Reach(GetParam().way);
    // A failed assertion inside Reach or Register leaves only that helper, so the test has to stop
    // here itself.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(OnLoop([&] { return registration->GetSession().get(); }), nullptr);
    const std::string authentication = GetParam().keepsAuthentication ? "authentication" : "-";
    // "[unset]" is the text of a URL that was never filled in, so the AOR, the registrar and the
    // contact are read as empty URLs and not through a missing session.
    std::vector<std::string> empty{"[unset]", "[unset]", "[unset]",      "",  "-",
                                   "-",       "-",       authentication, "-", "-"};
    EXPECT_EQ(SessionValues(), empty);

    // Taken after Reach, as some of the ways have already sent a REGISTER and an un-REGISTER by
    // then.
    const std::size_t sent = SentRequests("REGISTER").size();
    OnLoop([&] {
        SipURL proxy;
        ASSERT_TRUE(proxy.FromString("sip:p.example.com"));
        // Without a session there is nothing to check the proxy against or add it to, and both
        // calls answer with success. The operations after them run in sequence on the same
        // registration, so each also meets the state that the previous one left.
        EXPECT_EQ(registration->CheckOutboundProxy(proxy), KDSR_Success);
        EXPECT_TRUE(registration->AddOutboundProxy(proxy));
        registration->Stop(false, false);
        registration->Stop(true, true);
        registration->TerminateRegistration();
        // Launched without a subscriber, and the expiry of its timer is then called by hand, as if
        // the time were up: neither may need a session or someone to tell.
        registration->LaunchUnRegistration(nullptr, true);
        registration->OnUnregisterTimerExpired();
    });
    // Lets the timers those calls may have started run, so that a REGISTER sent on a later turn
    // would be counted.
    RunSettled(100);
    EXPECT_EQ(SentRequests("REGISTER").size(), sent);
    empty[7] = "-";  // the stops dropped the credentials
    EXPECT_EQ(SessionValues(), empty);
}

INSTANTIATE_TEST_SUITE_P(
    States, SIPRegistrationWithoutSession,
    ::testing::Values(SessionlessCase{"NeverStarted", SessionlessWay::NeverStarted, false},
                      SessionlessCase{"StartRefused", SessionlessWay::StartRefused, false},
                      SessionlessCase{"Disabled", SessionlessWay::Disabled, false},
                      SessionlessCase{"Unregistered", SessionlessWay::Unregistered, false},
                      SessionlessCase{"SetAside", SessionlessWay::SetAside, true},
                      SessionlessCase{"ShutDown", SessionlessWay::ShutDown, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::sip::test
