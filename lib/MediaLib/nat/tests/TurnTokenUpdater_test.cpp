// The TURN token client: token expiry against date(1), the refresh delays,
// and the exchange with a token service (the test's HTTPS server) on the test
// clock: tokens applied and published, refused answers retried with back-off,
// and a certificate for another host refused before any credential leaves.

#include "zor/fwt/TurnTokenUpdater.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FakeIceEndpoint.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "zor/base/Base64.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::fwt {
namespace {

using namespace std::chrono_literals;
using Token = IceFirewallTraversal::TurnToken;
using Updater = IceFirewallTraversal::TurnTokenUpdater;

// Drops trailing whitespace, such as the newline that date prints. DateText's result goes straight
// into the JSON of TokenJson, where a raw line break inside a string would be invalid. The cast
// matters because std::isspace is undefined for a negative char.
std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.pop_back();
    }
    return text;
}

// The engine's wall clock now, in seconds since 1970.
std::int64_t EngineNow() {
    return zor::base::NtpTime::HighResolutionNow().seconds;
}

// date(1)'s RFC 1123 text of a time.
std::string DateText(std::int64_t seconds) {
    // LC_ALL=C keeps the day and month names English whatever the machine's locale, and -u makes
    // date print UTC, so the literal +0000 in the format is true.
    const auto r = zor::test::RunTool("env LC_ALL=C date -u -d @" + std::to_string(seconds) +
                                      " '+%a, %d %b %Y %H:%M:%S +0000'");
    EXPECT_EQ(r.status, 0) << r.output;
    return Trimmed(r.output);
}

// date(1)'s reading of a text, in seconds since 1970.
std::int64_t DateSeconds(const std::string& text) {
    // The text holds spaces and commas, so it is quoted to reach date as one argument.
    const auto r =
        zor::test::RunTool("env LC_ALL=C date -u -d " + zor::test::ShellQuote(text) + " +%s");
    EXPECT_EQ(r.status, 0) << r.output;
    // stoll stops at the first character that is not a digit, so the trailing newline needs no
    // trimming. If date printed no number it throws, which ends the test after the failed status
    // check above.
    return std::stoll(r.output);
}

// Builds a token's JSON by plain concatenation, with nothing escaped. `ttl` goes in raw, so the
// caller chooses its JSON type: "\"86400\"" gives a text and "86400" a number. `servers` must be a
// JSON array. The default has one STUN and one TURN entry, which is why later tests expect two
// relays.
std::string TokenJson(
    const std::string& created, const std::string& ttl,
    const std::string& servers =
        R"([{"url":"stun:127.0.0.1:3478?transport=udp"},)"
        R"({"url":"turn:localhost?transport=tcp","username":"tu","credential":"tc"}])") {
    return R"({"ice_servers":)" + servers + R"(,"date_created":")" + created + R"(","ttl":)" + ttl +
           "}";
}

// The expected values come from date(1), so the parser is not checked against a copy of its own
// arithmetic. The texts cover zero seconds, a 29 February, a leap second and 2100, a century year
// without a leap day: an extra day counted there would put 1 March out by 86400 seconds.
TEST(TurnTokenTime, CreationTimesReadAsDateReadsThem) {
    zor::log::Category& log = zor::log::Category::GetInstance("ice.turn");
    for (const std::string text :
         {"Thu, 01 Jan 1970 00:00:00 +0000", "Thu, 29 Feb 2024 23:59:59 +0000",
          "Sat, 19 Dec 2026 14:00:07 +0000", "Fri, 01 Mar 2100 12:30:00 +0000",
          "Mon, 31 Dec 2029 23:59:60 +0000"}) {
        const auto seconds = Token::ParseCreationTime(text, log);
        // The optional is checked apart from the value because 0 is a valid result, that of the
        // 1970 text.
        ASSERT_TRUE(seconds.has_value()) << text;
        // date refuses a leap second; its next second is the same count.
        const std::string dateText =
            text.find(":60 ") != std::string::npos ? "Tue, 01 Jan 2030 00:00:00 +0000" : text;
        EXPECT_EQ(*seconds, DateSeconds(dateText)) << text;
    }
}

// The texts fail in different ways: an unknown month, a lower-case month without a zone, no
// seconds, a day that is not a number, and nothing at all. The message names 'Foo', so it is
// expected once although five texts are refused.
TEST(TurnTokenTime, BrokenCreationTimesAreNotRead) {
    zor::log::Category& log = zor::log::Category::GetInstance("ice.turn");
    zor::net::test::LogCapture capture("ice.turn", zor::log::Priority::Info);
    for (const char* text : {"Thu, 01 Foo 2024 00:00:00 +0000", "Thu, 01 jan 2024 00:00:00",
                             "Thu, 01 Jan 2024 00:00", "Thu, xx Jan 2024 00:00:00 +0000", ""}) {
        EXPECT_FALSE(Token::ParseCreationTime(text, log).has_value()) << text;
    }
    EXPECT_EQ(capture.Count("parse_expiration_time: unknown month 'Foo' in 'date_created' "
                            "attribute. Check token data. "),
              1u);
}

// The token is 7200 seconds old with a ttl of 86400, so 86400 - 7200 = 79200 seconds, or 22 hours,
// remain. The tolerance of 2 absorbs the real time that passes between reading `now` and asking
// for the remainder.
TEST(TurnTokenTime, TheExpiryIsTheTtlLessTheTokensAge) {
    zor::log::Category& log = zor::log::Category::GetInstance("ice.turn");
    const std::int64_t now = EngineNow();
    const std::string created = DateText(now - 7200);
    const Token token(TokenJson(created, "\"86400\""), log);
    ASSERT_TRUE(token.GetRemaining().has_value());
    const std::int64_t expected = 86400 - (now - DateSeconds(created));
    EXPECT_NEAR(static_cast<double>(*token.GetRemaining()), static_cast<double>(expected), 2);
    // Two hours old with a day to live: the next check is 12 hours away.
    EXPECT_EQ(Updater::RefreshDelay(*token.GetRemaining()), 12h);

    // Installed after the first token was read, so the first error found below belongs to the
    // numeric ttl.
    zor::net::test::LogCapture capture("ice.turn", zor::log::Priority::Info);
    // The default equals the number in the JSON, so the remaining time comes out the same either
    // way. The logged error is what shows that the default was used.
    const Token numeric(TokenJson(created, "86400"), log);  // a number, not a text
    EXPECT_NEAR(static_cast<double>(*numeric.GetRemaining()), static_cast<double>(expected), 2);
    ASSERT_FALSE(capture.Messages(zor::log::Priority::Error).empty());
    EXPECT_NE(capture.Messages(zor::log::Priority::Error)[0].find("Default will be used: 86400"),
              std::string::npos);
    // Unknown expiry: none at all.
    EXPECT_EQ(Token("{not json", log).GetExpiry(), zor::base::NtpTime::ZERO_TIME);
    // Valid JSON with a good ttl still has no expiry when the creation time cannot be read.
    EXPECT_EQ(Token(TokenJson("Thu, 01 Foo 2024 00:00:00 +0000", "\"60\""), log).GetExpiry(),
              zor::base::NtpTime::ZERO_TIME);
}

// Above 300 seconds the delay is the remaining time less 300, capped at 12 hours: 600 gives 300,
// 301 gives 1, and 43500 is the first value to reach the cap. From 300 down the remaining time is
// returned unchanged, so 240 gives 240 and a token past its end gives a negative delay.
TEST(TurnTokenTime, RefreshDelays) {
    struct Case {
        std::int64_t remaining;
        std::chrono::seconds delay;
    };
    for (const Case& c :
         {Case{30 * 3600, 12h}, Case{12 * 3600 + 300, 12h}, Case{12 * 3600 + 301, 12h},
          Case{12 * 3600, 12h - 5min}, Case{600, 5min}, Case{301, 1s}, Case{300, 300s},
          Case{240, 4min}, Case{0, 0s}, Case{-5, -5s}}) {
        EXPECT_EQ(Updater::RefreshDelay(c.remaining), c.delay) << c.remaining;
    }
}

// Of five entries three become servers: the empty URL and the bare number 7 are dropped without
// spoiling the rest. "turn:broken" stays, with an empty transport. A port remains part of
// host_port, and none is filled in where the URL has none.
TEST(TurnTokenServers, UrlsBecomeServers) {
    zor::log::Category& log = zor::log::Category::GetInstance("ice.turn");
    const Token token(
        TokenJson(
            "Thu, 01 Jan 2024 00:00:00 +0000", "\"60\"",
            R"([{"url":"stun:stun.example.com?transport=udp"},)"
            R"({"url":"turn:turn.example.com:443?transport=tcp","username":"u","credential":"c"},)"
            R"({"url":""},{"url":"turn:broken"},7])"),
        log);
    const auto servers = token.get_ice_servers();
    ASSERT_EQ(servers->size(), 3u);
    EXPECT_EQ((*servers)[0].type, "stun");
    EXPECT_EQ((*servers)[0].host_port, "stun.example.com");
    EXPECT_EQ((*servers)[0].transport, "udp");
    EXPECT_EQ((*servers)[1].host_port, "turn.example.com:443");
    EXPECT_EQ((*servers)[1].transport, "tcp");
    EXPECT_EQ((*servers)[1].username, "u");
    EXPECT_EQ((*servers)[1].password, "c");
    EXPECT_EQ((*servers)[2].type, "turn");
    EXPECT_EQ((*servers)[2].host_port, "broken");
    EXPECT_EQ((*servers)[2].transport, "");
}

// Encodes every byte that is not a letter or digit, so the JSON's quotes, braces and ampersands
// cannot end or split the query. For example '{' is 0x7B and becomes "%7B". The loop variable is
// unsigned so that c >> 4 stays within 0 to 15 for bytes above 127.
std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Each test gets its own clock, endpoint and traversal, while the certificates are shared by the
// suite. A test applies a Config, waits with Handled until the answer is processed, reads the
// updater's state, and moves the clock by the delay it read to trigger the next request.
class TurnTokenRealPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The variables are OpenSSL's overrides for its default trust store. They point at the
        // test CA and an empty directory, so the machine's own certificates do not decide the
        // outcome. The derived parameterised suite inherits this set-up and runs it again, with a
        // new PKI.
        s_pki = new zor::webapi::test::TestPki();
        ::setenv("SSL_CERT_FILE", s_pki->File("ca.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", s_pki->EmptyDirectory().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }
    // Ends the traversal while the endpoint and the clock still exist.
    void TearDown() override { traversal.reset(); }

    // `name` picks the certificate and key pair. The default matches the host the client connects
    // to; "other" serves the host mismatch test.
    static std::unique_ptr<zor::webapi::test::TestHttpServer> Server(
        const std::string& name = "localhost") {
        return std::make_unique<zor::webapi::test::TestHttpServer>(s_pki->File(name + ".pem"),
                                                                   s_pki->File(name + ".key"));
    }
    // The token service's configuration with its URI on the server.
    std::shared_ptr<IceConfiguration> Config(const std::string& uri,
                                             const std::string& storedToken = "") {
        // `uri` decides what the service answers, and `storedToken` plays a token kept from an
        // earlier run. The user name and password are the ones the Authorization check expects.
        auto c = std::make_shared<IceConfiguration>();
        c->TransportTypes = ICE_TRANSPORT_UDP_RELAY | ICE_TRANSPORT_TURN_TOKEN;
        c->Enabled = true;
        c->TurnTokenUri = uri;
        c->TurnTokenUserName = "tok-user";
        c->TurnTokenPassword = "tok-pass";
        c->TurnToken = storedToken;
        return c;
    }
    static std::string Reply(const zor::webapi::test::TestHttpServer& server, int status,
                             const std::string& body) {
        // Status and body travel in the URL, so the answer is fixed by the configuration: a
        // renewal to the same URI gets the same token again.
        return server.Base() + "/reply/" + std::to_string(status) + "?body=" + PercentEncode(body);
    }
    template <class F>
    auto OnWorker(F&& f) {
        // Runs `f` on the traversal's worker and waits for its result, so the test thread does not
        // read the updater's state while the worker changes it.
        return traversal->GetWorker().SyncCall(std::forward<F>(f));
    }
    // The updater's state, read where it lives.
    std::optional<std::chrono::nanoseconds> TimeToRefresh() {
        return OnWorker([&] {
            auto* updater = traversal->GetTurnTokenUpdater();
            return updater != nullptr ? updater->TimeToRefresh() : std::nullopt;
        });
    }
    int Failures() {
        // Unlike TimeToRefresh this does not check for a missing updater, so call it after a
        // configuration with a token URI was applied.
        return OnWorker([&] { return traversal->GetTurnTokenUpdater()->GetFailureCount(); });
    }
    // Waits (real time, bounded) until the answer to request `count` was
    // handled: the updater has armed its timer again.
    bool Handled(zor::webapi::test::TestHttpServer& server, std::size_t count) {
        // `count` is the total since the server started, not the number since the last call.
        // Seeing the request is not enough, since the server records it before the client has
        // dealt with the answer; hence the poll below.
        if (server.WaitForRequests(count).size() < count) {
            return false;
        }
        // The deadline uses the real clock because the simulated one stands still until a test
        // advances it.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (OnWorker([&] {
                    auto* updater = traversal->GetTurnTokenUpdater();
                    return updater != nullptr && !updater->IsRequestInFlight();
                })) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    static zor::webapi::test::TestPki* s_pki;
    // Declared before the traversal, so it is constructed first and destroyed after it.
    zor::base::test::SimulatedClock clock;
    test::FakeIceEndpoint endpoint;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateDummySettingsIO("test").CreateSubkeySettingsIO("ICE");
    std::unique_ptr<IceFirewallTraversal> traversal =
        std::make_unique<IceFirewallTraversal>(endpoint, settings);
};

zor::webapi::test::TestPki* TurnTokenRealPeer::s_pki = nullptr;

TEST_F(TurnTokenRealPeer, A201TokenIsAppliedPublishedAndRenewedBeforeItExpires) {
    auto server = Server();
    // 600 seconds old with a ttl of 4200 leaves 3600 seconds, so the renewal is due after about
    // 3300.
    const std::int64_t now = EngineNow();
    const std::string created = DateText(now - 600);
    const std::string json = TokenJson(created, "\"4200\"");  // an hour and a half, less 10 min
    zor::net::test::LogCapture log("ice.turn", zor::log::Priority::Trace);
    traversal->ApplyIETFMediaRelays(Config(Reply(*server, 201, json)));
    ASSERT_TRUE(Handled(*server, 1));

    const std::vector<std::string> requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind with position 0 compares at the start alone, so this is a prefix test.
    EXPECT_EQ(requests[0].rfind("request POST /reply/201?", 0), 0u) << requests[0];
    // 17 is the length of "tok-user:tok-pass", 8 + 1 + 8.
    EXPECT_TRUE(server->WaitForLine("authorization Basic " +
                                    zor::base::b64_encode("tok-user:tok-pass", 17)));

    const MediaRelayInfoListPtr relays = traversal->GetMediaRelays();
    ASSERT_NE(relays, nullptr);
    ASSERT_EQ(relays->size(), 2u);
    EXPECT_EQ(relays->at(0).hostName, "127.0.0.1");
    EXPECT_EQ(relays->at(0).type, MEDIA_RELAY_STUN);
    EXPECT_EQ(relays->at(0).udpPort, 3478);
    EXPECT_EQ(relays->at(1).hostName, "localhost");
    EXPECT_EQ(relays->at(1).type, MEDIA_RELAY_TURN);
    // The TURN URL names no port; with transport=tcp it gets TCP port 443 and no UDP port.
    EXPECT_EQ(relays->at(1).tcpPort, 443);
    EXPECT_EQ(relays->at(1).udpPort, 0);
    EXPECT_EQ(relays->at(1).username, "tu");
    EXPECT_EQ(relays->at(1).password, "tc");
    EXPECT_EQ(traversal->GetConfiguration()->TurnToken, json);

    // Renewed 5 minutes before the end (expiry as date reads the creation).
    const std::int64_t remaining = 4200 - (now - DateSeconds(created));
    const auto due = TimeToRefresh();
    ASSERT_TRUE(due.has_value());
    EXPECT_NEAR(std::chrono::duration<double>(*due).count(), static_cast<double>(remaining - 300),
                2.0);
    // At Trace priority the log must show neither the service password nor the relay credential.
    // The credential is searched for with its quotes or its key, because a bare "tc" would also
    // match "tcp".
    for (const std::string& message : log.Messages()) {
        EXPECT_EQ(message.find("tok-pass"), std::string::npos) << message;
        EXPECT_EQ(message.find("\"tc\""), std::string::npos) << message;
        EXPECT_EQ(message.find("password=tc"), std::string::npos) << message;
    }
    // One second short of the due time no second request may show; the empty call gives the worker
    // a turn before the count is read. The last second then triggers the renewal.
    clock.Advance(*due - 1s);
    OnWorker([] {});
    EXPECT_EQ(server->Requests().size(), 1u);
    clock.Advance(1s);
    EXPECT_TRUE(Handled(*server, 2));
}

TEST_F(TurnTokenRealPeer, RefusedAnswersAreRetriedTwelveTimesAfter5sThenEvery60s) {
    auto server = Server();
    traversal->ApplyIETFMediaRelays(Config(server->Base() + "/reply/401?body=no"));
    const MediaRelayInfoListPtr before = traversal->GetMediaRelays();
    // Failures 1 to 12 are followed by 5 seconds, 13 and 14 by 60. The last round leaves the clock
    // alone, so request 15 comes from the new configuration below and not from a retry.
    for (std::size_t n = 1; n <= 14; ++n) {
        ASSERT_TRUE(Handled(*server, n)) << n;
        const auto due = TimeToRefresh();
        ASSERT_TRUE(due.has_value()) << n;
        EXPECT_EQ(*due, n <= 12 ? 5s : 60s) << n;
        EXPECT_EQ(Failures(), static_cast<int>(n));
        if (n < 14) {
            clock.Advance(*due);
        }
    }
    // Nothing was published from them.
    EXPECT_EQ(traversal->GetMediaRelays(), before);

    // One success resets the count.
    const std::string json = TokenJson(DateText(EngineNow()), "\"86400\"");
    traversal->ApplyIETFMediaRelays(Config(Reply(*server, 201, json)));
    ASSERT_TRUE(Handled(*server, 15));
    EXPECT_EQ(Failures(), 0);
    EXPECT_EQ(TimeToRefresh(), std::optional<std::chrono::nanoseconds>(12h));
}

// The body is a token that would be accepted with 201, so the status alone makes this a failure.
TEST_F(TurnTokenRealPeer, ATokenThatIsNot201IsAFailure) {
    auto server = Server();
    const std::string json = TokenJson(DateText(EngineNow()), "\"86400\"");
    traversal->ApplyIETFMediaRelays(Config(Reply(*server, 200, json)));
    ASSERT_TRUE(Handled(*server, 1));
    EXPECT_EQ(Failures(), 1);
    EXPECT_EQ(TimeToRefresh(), std::optional<std::chrono::nanoseconds>(5s));
    ASSERT_NE(traversal->GetMediaRelays(), nullptr);
    EXPECT_TRUE(traversal->GetMediaRelays()->empty());
    EXPECT_EQ(traversal->GetConfiguration()->TurnToken, "");
}

TEST_F(TurnTokenRealPeer, AnUnusableTokenKeepsThePreviousOneAndIsRetried) {
    auto server = Server();
    const std::string good = TokenJson(DateText(EngineNow()), "\"86400\"");
    traversal->ApplyIETFMediaRelays(Config(Reply(*server, 201, good)));
    ASSERT_TRUE(Handled(*server, 1));
    ASSERT_EQ(traversal->GetMediaRelays()->size(), 2u);

    // The next token has servers of unknown types and a port 0: nothing
    // usable. It is asked for at the 12-hour check.
    const std::string bad = TokenJson(DateText(EngineNow()), "\"86400\"",
                                      R"([{"url":"turns:127.0.0.1?transport=tls"},)"
                                      R"({"url":"stun:127.0.0.1:0?transport=udp"}])");
    // `good` is passed as the stored token. It has a day left, so applying this configuration
    // sends no request and the first check is 12 hours away; the second request is therefore the
    // one for the bad token.
    traversal->ApplyIETFMediaRelays(Config(Reply(*server, 201, bad), good));
    EXPECT_EQ(TimeToRefresh(), std::optional<std::chrono::nanoseconds>(12h));
    // Taken after the second configuration was applied, so the pointer comparison below covers
    // just the bad token's arrival.
    const MediaRelayInfoListPtr relays = traversal->GetMediaRelays();
    ASSERT_EQ(relays->size(), 2u);
    clock.Advance(12h);
    ASSERT_TRUE(Handled(*server, 2));
    EXPECT_EQ(traversal->GetMediaRelays(), relays);
    EXPECT_EQ(traversal->GetConfiguration()->TurnToken, good);
    EXPECT_EQ(OnWorker([&] { return traversal->GetTurnTokenUpdater()->GetToken()->GetText(); }),
              good);
    // Counted as a failure although the service answered 201.
    EXPECT_EQ(Failures(), 1);
    EXPECT_EQ(TimeToRefresh(), std::optional<std::chrono::nanoseconds>(5s));
}

TEST_F(TurnTokenRealPeer, ACertificateForAnotherHostIsRefusedBeforeAnyCredentialLeaves) {
    auto server = Server("other");
    traversal->ApplyIETFMediaRelays(Config(Reply(*server, 201, "{}")));
    // Handled cannot be used here: it waits for a request to reach the server, and the refused
    // handshake prevents that. The failure count is polled instead.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (Failures() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(Failures(), 1);
    EXPECT_EQ(TimeToRefresh(), std::optional<std::chrono::nanoseconds>(5s));
    // The credentials travel in the request's header, so no recorded request means they were not
    // sent.
    EXPECT_TRUE(server->Requests().empty());
}

// `due` must be set when `requested` is false, as the test then dereferences it; otherwise it is
// not read.
struct StoredCase {
    const char* name;
    std::int64_t age;  // seconds since the stored token was made
    std::int64_t ttl;
    bool requested;                           // asked for a new one at once
    std::optional<std::chrono::seconds> due;  // the first check
};

class TurnTokenStoredRealPeer : public TurnTokenRealPeer,
                                public ::testing::WithParamInterface<StoredCase> {};

TEST_P(TurnTokenStoredRealPeer, AStoredTokenIsAppliedOrReplaced) {
    const StoredCase& c = GetParam();
    auto server = Server();
    const std::string stored =
        TokenJson(DateText(EngineNow() - c.age), "\"" + std::to_string(c.ttl) + "\"");
    const std::string fresh = TokenJson(DateText(EngineNow()), "\"86400\"");
    traversal->ApplyIETFMediaRelays(Config(Reply(*server, 201, fresh), stored));
    if (c.requested) {
        // The expired token is replaced without the clock moving, which shows that the request is
        // sent at once.
        ASSERT_TRUE(Handled(*server, 1));
        EXPECT_EQ(traversal->GetConfiguration()->TurnToken, fresh);
    } else {
        EXPECT_EQ(TimeToRefresh(), std::optional<std::chrono::nanoseconds>(*c.due));
        // The stored token's two servers are published without asking the service.
        EXPECT_TRUE(server->Requests().empty());
        ASSERT_NE(traversal->GetMediaRelays(), nullptr);
        EXPECT_EQ(traversal->GetMediaRelays()->size(), 2u);
    }
}

// The remaining times are 108000, 43190 and 3600 - 7200 = -3600 seconds. The second is just under
// 12 hours and is checked after 5 seconds, not after the delay RefreshDelay would give. The names
// become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Tokens, TurnTokenStoredRealPeer,
    ::testing::Values(StoredCase{"ThirtyHoursLeft", 0, 30 * 3600, false, 12h},
                      StoredCase{"TwelveHoursLeft", 0, 12 * 3600 - 10, false, 5s},
                      StoredCase{"Expired", 7200, 3600, true, std::nullopt}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zor::fwt
