// The endpoint registration against a real registrar: kamailio on loopback
// with digest authentication (pv_www_authenticate, no database), its
// registrar module keeping the bindings in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KamailioPeer.h"
#include "LogCapture.h"
#include "RegistrationTestSupport.h"
#include "SipAuthTestUtil.h"
#include "SipCorePeer.h"
#include "TestFiles.h"
#include "UdpPeer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using zor::base::SettingsIO;
using zor::net::inet_address;
using zor::net::test::UdpPeer;

// The wrong-password test sends the same words in lower case, so a comparison that ignored case
// would let that test register.
const char kPassword[] = "Circle Of Life";

// Expiry limits in seconds that go into the registrar module's parameters, where 0 sets no limit.
// With {0, 25} a request for 3600 s is granted 25 s. With {600, 0} a request for 300 s is refused
// as too brief, because min_expires_mode is 1, instead of being raised without notice.
struct Registrar {
    int minExpires = 0;
    int maxExpires = 0;
};

class RegistrationKamailio : public SipCorePeerFixture {
protected:
    // A skip returns from here before the core starts and the test body does not run, but
    // GoogleTest still calls TearDown. The registration and kamailio are empty then, so resetting
    // them does nothing.
    void SetUp() override {
        if (!HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
        SipCoreOptions options;
        options.transports = 2;  // UDP
        // Any address: the locator picks the local end of each hop itself.
        options.address = "0.0.0.0";
        options.announcePort = true;
        ASSERT_TRUE(StartCore(options));
    }
    // The registration goes first and on the dispatcher, where it was created and used, before the
    // base fixture is torn down. Kamailio goes last, so it is still held while the core ends.
    void TearDown() override {
        OnLoop([&] { registration.reset(); });
        SipCorePeerFixture::TearDown();
        kamailio.reset();
    }

    // Starts kamailio with the limits of `r` and returns only once it has answered a probe. Tests
    // call it before MakeRegistration, which writes kamailioPort into the registrar URI.
    void StartRegistrar(const Registrar& r, int seconds = 90) {
        // A function of the port, since StartKamailio supplies the port and returns it. The
        // OPTIONS branch comes before the REGISTER handling and ends with exit, so probes are
        // answered without a digest challenge.
        const auto config = [&](std::uint16_t port) {
            return "#!KAMAILIO\n"
                   "debug=2\nlog_stderror=yes\nchildren=1\ndisable_tcp=yes\ndisable_sctp=yes\n"
                   "listen=udp:127.0.0.1:" +
                   std::to_string(port) + "\nmpath=\"" + kKamailioModules +
                   "\"\n"
                   "loadmodule \"sl.so\"\nloadmodule \"tm.so\"\nloadmodule \"pv.so\"\n"
                   "loadmodule \"auth.so\"\nloadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n"
                   "loadmodule \"textops.so\"\n"
                   "modparam(\"auth\", \"secret\", \"a1b2c3d4e5f60718\")\n"
                   "modparam(\"usrloc\", \"db_mode\", 0)\n"
                   "modparam(\"registrar\", \"min_expires\", " +
                   std::to_string(r.minExpires) +
                   ")\n"
                   "modparam(\"registrar\", \"min_expires_mode\", 1)\n"
                   "modparam(\"registrar\", \"max_expires\", " +
                   std::to_string(r.maxExpires) +
                   ")\n"
                   "request_route {\n"
                   // The test asks whether alice is bound.
                   "    if (is_method(\"OPTIONS\")) {\n"
                   "        if (lookup(\"location\")) { sl_send_reply(\"200\", \"Bound\"); }\n"
                   "        else { sl_send_reply(\"404\", \"Not Bound\"); }\n"
                   "        exit;\n"
                   "    }\n" +
                   RegistrarRoute() + "}\n";
        };
        kamailioPort = StartKamailio(kamailio, m_dir, config, {SOCK_DGRAM}, seconds);
        ASSERT_NE(kamailioPort, 0) << KamailioLog();
        // A started process may not be reading its socket yet, so up to 100 probes are sent. A 404
        // is good enough here: it shows that the routing script runs, and nobody is bound so far.
        ASSERT_NE(BoundStatus(100), 0) << KamailioLog();
    }

    // 200 when kamailio holds a binding for alice, 404 when not, 0 without answer.
    int BoundStatus(int attempts = 10) {
        // The counter runs across all tests of the process, so each call gets its own branch and
        // Call-ID. The attempts within one call send identical text and look like retransmissions
        // of one request.
        static int n = 0;
        const std::string id = std::to_string(++n);
        const std::string text =
            "OPTIONS sip:alice@example.com SIP/2.0\r\n"
            "Via: SIP/2.0/UDP " +
            probe.Address().to_string() + ";branch=z9hG4bK-probe-" + id +
            "\r\n"
            "Max-Forwards: 70\r\nTo: <sip:alice@example.com>\r\n"
            "From: <sip:probe@example.com>;tag=probe\r\n"
            "Call-ID: probe-" +
            id + "@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
        const auto server = inet_address::from_string("127.0.0.1:" + std::to_string(kamailioPort));
        // UDP may lose the probe or its answer, so it is sent again after each empty wait. The
        // first datagram to arrive decides the result, and one that does not parse as a response
        // also gives 0.
        for (int i = 0; i < attempts; ++i) {
            probe.SendTo(server, text);
            if (auto datagram = probe.Receive(200)) {
                auto response =
                    std::dynamic_pointer_cast<SipResponse>(FromWire<SipMessage>(datagram->bytes));
                return response ? response->GetStatus().GetCode() : 0;
            }
        }
        return 0;
    }

    std::string KamailioLog() const { return zor::test::ReadWholeFile(m_dir.Path("kamailio.log")); }

    // The registration on the dispatcher, with its settings in a file store.
    void MakeRegistration(const std::string& password, long timeout = 3600) {
        // All settings are written before the SIPRegistration is built on the same store. The
        // password passes through the cipher on its way to the file. The timeout has to lie in the
        // range the settings accept: 100, for instance, would be read back as 3600.
        m_dispatcher->SyncCall([&] {
            SecureSettingsIO store(SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.conf"))
                                       .CreateSubkeySettingsIO("SIPRegistration"),
                                   std::make_shared<ReversingCipher>());
            SIPRegistrationSettings settings(store, true);
            settings.SetAOR("sip:alice@example.com");
            settings.SetRegistrar("sip:127.0.0.1:" + std::to_string(kamailioPort));
            settings.SetRegistrarUser("alice");
            settings.SetRegistrarPassword(password, true);
            settings.SetRegistrationTimeout(timeout);
            registration = std::make_unique<SIPRegistration>(&endpoint, store);
        });
    }

    // Polls `done` on the dispatcher until it holds or `limit` passes.
    template <class F>
    bool WaitFor(F&& done, std::chrono::milliseconds limit) {
        // The condition runs on the dispatcher, so it may read the endpoint's events without a
        // lock. Between checks this thread sleeps 50 ms, so success is noticed slightly late, and
        // the timing checks in the tests have to allow for that.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (OnLoop(done)) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        // One last check after the deadline, so that a condition that came true during the final
        // sleep still counts.
        return OnLoop(done);
    }

    // Searches the whole history, not just the latest event, so a match may be an old one. The
    // event list grows on the dispatcher, so callers wrap this in OnLoop or WaitFor.
    bool HasEvent(KDSIPRegistrationState state, KDSIPRegistrationReasonCode reason,
                  std::int64_t status) {
        for (const auto& e : endpoint.events) {
            if (e.state == state && e.reason == reason && e.sipStatus == status) {
                return true;
            }
        }
        return false;
    }

    ScopedNetworking networking;
    FakeRegistrationEndpoint endpoint;
    // Built with a pointer to endpoint, so it is declared after it and would be destroyed before
    // it. TearDown normally empties it earlier.
    std::unique_ptr<SIPRegistration> registration;
    // Port 0 lets the system choose a free port, and the probe's Via then carries the real one.
    UdpPeer probe{inet_address::from_string("127.0.0.1:0")};
    std::uint16_t kamailioPort = 0;
    std::optional<KamailioProcess> kamailio;
};

TEST_F(RegistrationKamailio, RegistersRefreshesAfterFifteenSecondsAndUnregisters) {
    StartRegistrar({0, 25});
    // Created before Enable, so that the line logged for the first grant is counted too.
    zor::net::test::LogCapture log("sip.RegisterSession", zor::log::Priority::Debug);
    MakeRegistration(kPassword);
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));

    ASSERT_TRUE(WaitFor([&] { return HasEvent(KD_Registered, KDSR_Success, 200); }, 10s))
        << endpoint.Describe() << KamailioLog();
    // The refresh is due 15 s after the grant, not after the checks below.
    const auto registeredAt = std::chrono::steady_clock::now();
    // The challenge was answered on the way.
    EXPECT_TRUE(OnLoop([&] { return HasEvent(KD_Registering, KDSR_Authenticating, 401); }));
    EXPECT_EQ(BoundStatus(), 200);
    EXPECT_EQ(endpoint.contactUser, "alice");

    // 25 s granted: refreshed 15 s later, silently.
    const std::size_t events = OnLoop([&] { return endpoint.events.size(); });
    const std::string line = "Expiration interval = 25, refresh in 15 seconds";
    // The first grant logs this line once, so a count of 2 means the refresh was granted as well.
    // 25 s less 10 s gives the 15 s delay.
    ASSERT_TRUE(WaitFor([&] { return log.Count(line) >= 2; }, 20s)) << KamailioLog();
    const auto refreshedAfter = std::chrono::steady_clock::now() - registeredAt;
    // The bound is below 15 s because registeredAt is taken only after the polling has seen the
    // event, which shortens the measured time.
    EXPECT_GT(refreshedAfter, 13s);
    EXPECT_EQ(OnLoop([&] { return endpoint.events.size(); }), events) << endpoint.Describe();
    EXPECT_EQ(BoundStatus(), 200);

    // Disable: the un-REGISTER is answered and the session ends.
    ASSERT_TRUE(OnLoop([&] { return registration->Disable(); }));
    // The session stays in the terminating list until its un-REGISTER is finished, so kamailio is
    // asked about the binding only after this.
    ASSERT_TRUE(WaitFor([&] { return registration->GetTerminatingSessions().empty(); }, 5s));
    EXPECT_EQ(BoundStatus(), 404);
    OnLoop([&] {
        // Guards the index size() - 2 below. A failed ASSERT leaves only the lambda, not the test.
        ASSERT_GE(endpoint.events.size(), 2u);
        EXPECT_EQ(endpoint.events[endpoint.events.size() - 2].state, KD_NotRegistered);
        EXPECT_EQ(endpoint.events.back().state, KD_RegistrationDisabled);
    });
}

// The 300 s asked for are under the registrar's 600 s minimum. The session repeats the request
// with 600 and is granted that. The refresh is due after 60 s, since the refresh period caps the
// delay, so the test is over before any refresh and each log line appears once.
TEST_F(RegistrationKamailio, IntervalTooBriefIsRetriedWithMinExpires) {
    StartRegistrar({600, 0});
    zor::net::test::LogCapture log("sip.RegisterSession", zor::log::Priority::Debug);
    MakeRegistration(kPassword, 300);
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
    ASSERT_TRUE(WaitFor([&] { return HasEvent(KD_Registered, KDSR_Success, 200); }, 10s))
        << endpoint.Describe() << KamailioLog();
    EXPECT_EQ(
        OnLoop([&] { return log.Count("Expires interval too brief, setting it to 600 seconds"); }),
        1u);
    EXPECT_EQ(OnLoop([&] { return log.Count("Expiration interval = 600, refresh in 60 seconds"); }),
              1u);
    EXPECT_EQ(BoundStatus(), 200);
    OnLoop([&] { registration->Disable(); });
    ASSERT_TRUE(WaitFor([&] { return registration->GetTerminatingSessions().empty(); }, 5s));
    EXPECT_EQ(BoundStatus(), 404);
}

// Two 401 responses are involved. The first is the ordinary challenge and is reported as
// authenticating; the second refuses the computed digest and ends the attempt. Both events carry
// status 401 and differ in state and reason.
TEST_F(RegistrationKamailio, WrongPasswordEndsNotRegisteredWithAuthenticationFailed) {
    StartRegistrar({0, 25});
    MakeRegistration("circle of life");
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
    ASSERT_TRUE(
        WaitFor([&] { return HasEvent(KD_NotRegistered, KDSR_AuthenticationFailed, 401); }, 10s))
        << endpoint.Describe() << KamailioLog();
    EXPECT_TRUE(OnLoop([&] { return HasEvent(KD_Registering, KDSR_Authenticating, 401); }));
    EXPECT_FALSE(OnLoop([&] { return registration->IsRegistered(); }));
    EXPECT_EQ(BoundStatus(), 404);
}

}  // namespace
}  // namespace zor::sip::test

namespace zor::sip::test {
namespace {

TEST_F(RegistrationKamailio, RegistrarThatStopsAnsweringEndsInTimeout) {
    StartRegistrar({0, 20});
    MakeRegistration(kPassword);
    ASSERT_TRUE(OnLoop([&] { return registration->Enable(); }));
    ASSERT_TRUE(WaitFor([&] { return HasEvent(KD_Registered, KDSR_Success, 200); }, 10s))
        << endpoint.Describe() << KamailioLog();
    // The refresh leaves 10 s after the grant of 20 s and is retransmitted
    // until its 32 s transaction time-out: 42 s after the grant, however
    // long kamailio takes to stop.
    const auto registeredAt = std::chrono::steady_clock::now();
    // The optional stays engaged after Stop, and TearDown resets it later. The registration is not
    // told, so it learns of the loss only through its own unanswered refresh.
    kamailio->Stop();
    ASSERT_TRUE(WaitFor([&] { return HasEvent(KD_NotRegistered, KDSR_Timeout, 408); }, 60s))
        << endpoint.Describe();
    // One second below the expected 42 s, to allow for registeredAt being taken a little after the
    // grant.
    EXPECT_GT(std::chrono::steady_clock::now() - registeredAt, 41s);
    EXPECT_FALSE(OnLoop([&] { return registration->IsRegistered(); }));
    EXPECT_EQ(OnLoop([&] { return registration->GetContext().m_nReasonCode; }), KDSR_Timeout);
}

}  // namespace
}  // namespace zor::sip::test
