// The call-statistics service's token, admission of upgrade requests, options
// and its run and stop on "DefDisp".

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/system/system_error.hpp>

#include "CallStatsSupport.h"
#include "Descriptors.h"
#include "LogCapture.h"
#include "TcpPeer.h"
#include "stats/CallStatsAdmission.h"
#include "zor/net/Certificate.h"

namespace stats::test {
namespace {

using zor::test::ModeOf;
using zor::test::ReadWholeFile;

// Exercises the call-statistics service in layers. The token functions and the admission check are
// called directly, options are read back from a settings file in a temporary folder, and the
// remaining tests run a real service on the fixture's dispatcher. Those tests touch the service
// inside OnDispatcher, which blocks until the work has run, so what follows sees settled state.
// Start creates m_service, runs it and copies its port to m_port, which later steps connect to or
// compare with. TearDown stops whatever m_service still holds, so a test may leave it running.
TEST(CallStatsToken, IsSixtyFourHexDigitsFreshEachTime) {
    // A set drops duplicates, so eight entries at the end mean that no two of the eight tokens
    // were equal.
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const std::string token = CallStatsToken::Generate();
        EXPECT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(CallStatsToken, FileIsOwnerOnlyReplacesWhateverLayThereAndIsRemoved) {
    zor::test::TempDir dir;
    const std::string path = dir.Path(CallStatsToken::kFileName);
    // A link planted there is replaced, its target left alone.
    const std::string target = dir.Write("target", "keep");
    // The link takes the token file's own name, so a Write that followed it would put "abc123"
    // into the target in place of "keep".
    dir.Symlink(target, CallStatsToken::kFileName);
    ASSERT_TRUE(CallStatsToken::Write(dir.Path(), "abc123"));
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(ReadWholeFile(path), "abc123");
    EXPECT_EQ(ReadWholeFile(target), "keep");
    ASSERT_TRUE(CallStatsToken::Write(dir.Path(), "def456"));
    EXPECT_EQ(ReadWholeFile(path), "def456");
    EXPECT_TRUE(CallStatsToken::Remove(dir.Path()));
    // A mode of -1 stands for a file that is not there, the same reading WaitForFile relies on.
    EXPECT_EQ(ModeOf(path), -1);
    EXPECT_TRUE(CallStatsToken::Remove(dir.Path())) << "nothing left counts as removed";
    // The parent folder does not exist, and Write reports that as false instead of creating it.
    EXPECT_FALSE(CallStatsToken::Write(dir.Path("missing/folder"), "x"));
}

TEST(CallStatsToken, MatchesOnlyTheSameText) {
    struct Case {
        const char* presented;
        const char* token;
        bool matches;
    };
    // A shorter or longer text that agrees as far as it goes is still a mismatch: "abc" and
    // "abcde" both fail against "abcd". Letter case counts in the token, unlike in the scheme word
    // before it.
    for (const Case c :
         {Case{"abcd", "abcd", true}, Case{"abce", "abcd", false}, Case{"abc", "abcd", false},
          Case{"abcde", "abcd", false}, Case{"ABCD", "abcd", false}, Case{"", "", true}}) {
        EXPECT_EQ(CallStatsToken::Matches(c.presented, c.token), c.matches)
            << c.presented << " vs " << c.token;
    }
}

TEST(CallStatsAdmission, JudgesTokenThenOrigin) {
    CallStatsOptions options;
    options.token = "s3cr3t";
    options.allowedOrigins = {"https://app.example.org"};
    struct Case {
        const char* name;
        // A list of pairs rather than a map, because some rows send the same field twice.
        std::vector<std::pair<const char*, const char*>> fields;
        Admission admission;
    };
    // The token is judged first: a foreign origin gives Forbidden with a good token, but
    // Unauthorized without one. A missing Origin is accepted, while a repeated field is refused
    // even when both copies hold the right value.
    const Case cases[] = {
        {"no fields", {}, Admission::Unauthorized},
        {"bearer", {{"Authorization", "Bearer s3cr3t"}}, Admission::Accepted},
        {"scheme in any case, spaces",
         {{"Authorization", "bEaReR   s3cr3t  "}},
         Admission::Accepted},
        {"wrong", {{"Authorization", "Bearer s3cr3u"}}, Admission::Unauthorized},
        {"prefix", {{"Authorization", "Bearer s3cr3"}}, Admission::Unauthorized},
        {"no space", {{"Authorization", "Bearers3cr3t"}}, Admission::Unauthorized},
        {"basic", {{"Authorization", "Basic s3cr3t"}}, Admission::Unauthorized},
        {"two",
         {{"Authorization", "Bearer s3cr3t"}, {"Authorization", "Bearer s3cr3t"}},
         Admission::Unauthorized},
        {"allowed origin",
         {{"Authorization", "Bearer s3cr3t"}, {"Origin", "https://app.example.org"}},
         Admission::Accepted},
        {"foreign origin",
         {{"Authorization", "Bearer s3cr3t"}, {"Origin", "http://example.com"}},
         Admission::Forbidden},
        {"null origin",
         {{"Authorization", "Bearer s3cr3t"}, {"Origin", "null"}},
         Admission::Forbidden},
        {"two origins",
         {{"Authorization", "Bearer s3cr3t"},
          {"Origin", "https://app.example.org"},
          {"Origin", "https://app.example.org"}},
         Admission::Forbidden},
        {"foreign origin, no token", {{"Origin", "http://example.com"}}, Admission::Unauthorized},
    };
    for (const Case& c : cases) {
        UpgradeRequest request;
        for (const auto& [name, value] : c.fields) {
            // insert keeps an earlier field of the same name. A call that replaced it would reduce
            // the "two" and "two origins" rows to one good field each, and they would come out as
            // Accepted.
            request.insert(name, value);
        }
        EXPECT_EQ(Admit(request, options), c.admission) << c.name;
    }
    // Default options hold no token. A bare scheme with nothing after it must not count as a match
    // for that, although Matches itself treats two empty texts as equal.
    CallStatsOptions none;
    UpgradeRequest empty;
    empty.insert("Authorization", "Bearer ");
    EXPECT_EQ(Admit(empty, none), Admission::Unauthorized) << "no token configured";
}

TEST(CallStatsAdmission, RefusalsNameTheServerAndCarryNothing) {
    UpgradeRequest request;
    const HandshakeResponse unauthorized = Refusal(Admission::Unauthorized, request);
    EXPECT_EQ(unauthorized.result_int(), 401u);
    EXPECT_EQ(unauthorized["Server"], "call-stats-service");
    // HTTP expects a 401 to name the scheme the client should use. The zero length below tells the
    // client that no body follows.
    EXPECT_EQ(unauthorized["WWW-Authenticate"], "Bearer");
    EXPECT_EQ(unauthorized["Connection"], "close");
    EXPECT_EQ(unauthorized["Content-Length"], "0");
    const HandshakeResponse forbidden = Refusal(Admission::Forbidden, request);
    EXPECT_EQ(forbidden.result_int(), 403u);
    EXPECT_EQ(forbidden["Server"], "call-stats-service");
    EXPECT_TRUE(forbidden.body().empty());
}

TEST(CallStatsOptions, ReadFromTheNetworkingSettings) {
    zor::test::TempDir dir;
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"))
                        .CreateSubkeySettingsIO("Networking");
    // Read before anything is written, so these are the values used when the settings are absent.
    CallStatsOptions defaults = CallStatsOptions::FromNetworkingSettings(settings, "t");
    EXPECT_EQ(defaults.token, "t");
    EXPECT_FALSE(defaults.listenOnNetwork);
    EXPECT_TRUE(defaults.allowedOrigins.empty());
    EXPECT_EQ(defaults.timeouts.handshake, std::chrono::seconds(30));
    EXPECT_EQ(defaults.timeouts.idle, std::chrono::seconds(300));
    EXPECT_EQ(defaults.timeouts.close, std::chrono::seconds(2));
    long error = 0;
    ASSERT_TRUE(settings.WriteString("CallStatsAllowedOrigins",
                                     " https://a.example, http://b.example;http://c:1 ", error));
    ASSERT_TRUE(settings.WriteBoolean("CallStatsListenOnNetwork", true, error));
    const CallStatsOptions set = CallStatsOptions::FromNetworkingSettings(settings, "t");
    EXPECT_TRUE(set.listenOnNetwork);
    EXPECT_EQ(set.allowedOrigins,
              (std::vector<std::string>{"https://a.example", "http://b.example", "http://c:1"}));
}

// wss only with the opt-in, and only with a certificate whose key is its own.
TEST(CallStatsOptions, ServeTheCertificateOnlyWithTheOptInAndItsKey) {
    std::string certificate;
    std::string key;
    // The second pair supplies a valid key that belongs to a different certificate.
    std::string otherCertificate;
    std::string otherKey;
    using zor::net::Certificate;
    ASSERT_TRUE(Certificate::GenerateCertificateAndPrivateKeyStrings(certificate, key,
                                                                     Certificate::HashSHA256));
    ASSERT_TRUE(Certificate::GenerateCertificateAndPrivateKeyStrings(otherCertificate, otherKey,
                                                                     Certificate::HashSHA256));
    struct Case {
        const char* name;
        bool optIn;
        std::shared_ptr<Certificate> identity;
        bool tls;
    };
    // The first row has everything TLS needs: the opt-in, a certificate and its own key. Each
    // later row spoils one of these, and tls must then stay null.
    const Case cases[] = {
        {"opt-in, certificate and key", true, std::make_shared<Certificate>(certificate, key),
         true},
        {"loopback", false, std::make_shared<Certificate>(certificate, key), false},
        {"no key", true, std::make_shared<Certificate>(certificate), false},
        {"another's key", true, std::make_shared<Certificate>(certificate, otherKey), false},
        {"no certificate", true, nullptr, false},
    };
    for (const Case& c : cases) {
        // A fresh folder for each row keeps one row's opt-in from leaking into the next.
        zor::test::TempDir dir;
        auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"))
                            .CreateSubkeySettingsIO("Networking");
        long error = 0;
        ASSERT_TRUE(settings.WriteBoolean("CallStatsListenOnNetwork", c.optIn, error));
        const CallStatsOptions options =
            CallStatsOptions::FromNetworkingSettings(settings, "t", c.identity);
        // The opt-in is reported as set even when no usable certificate came with it. Refusing
        // that combination is left to run.
        EXPECT_EQ(options.listenOnNetwork, c.optIn) << c.name;
        EXPECT_EQ(options.tls != nullptr, c.tls) << c.name;
    }
}

using CallStatsServiceTest = CallStatsFixture;

TEST_F(CallStatsServiceTest, SecondRunKeepsTheListener) {
    ASSERT_TRUE(Start(Options()));
    const unsigned short port = m_port;
    OnDispatcher([&] {
        // Port 0 asks the system to choose, so a second bind would be expected to land elsewhere.
        // The unchanged port shows that the first listener was kept.
        EXPECT_TRUE(m_service->run(m_handler.get(), "127.0.0.1", 0));
        EXPECT_EQ(m_service->local_port(), port);
    });
}

// Neither the listener nor a client's connection reaches a program the
// process starts.
TEST_F(CallStatsServiceTest, ListenerAndClientsAreCloseOnExec) {
    ASSERT_TRUE(Start(Options()));
    ASSERT_EQ(zor::test::TcpDescriptorsOnPort(m_port).size(), 1u);
    // The connection can complete in the kernel before the service accepts it, hence the polling
    // below. The descriptor stays in scope so that the connection remains open while the flags are
    // read.
    zor::net::test::Fd client = zor::net::test::ConnectTo(m_port);
    // Accepted on the dispatcher: the listener's port on a second socket
    // (the client's own is on another port). Only these two are looked at:
    // the sanitizers' runtime opens and closes pipes on any thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::set<int> service = zor::test::TcpDescriptorsOnPort(m_port);
    while (service.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        service = zor::test::TcpDescriptorsOnPort(m_port);
    }
    ASSERT_EQ(service.size(), 2u);
    for (const int fd : service) {
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    }
}

TEST_F(CallStatsServiceTest, TakenPortFailsAndALaterRunSucceeds) {
    zor::net::test::LogCapture log("stats.service");
    const std::uint16_t taken = zor::sip::test::FreeSipPort();
    ASSERT_NE(taken, 0);
    CallStatsFixture::Start(Options(), "127.0.0.1", taken);
    auto first = m_service;
    OnDispatcher([&] {
        auto second = std::make_shared<CallStatsService>(*m_dispatcher, Options());
        EXPECT_FALSE(second->run(m_handler.get(), "127.0.0.1", taken));
        // A failed run leaves port 0 and an object that can be run again, as the same instance
        // shows below.
        EXPECT_EQ(second->local_port(), 0);
        EXPECT_EQ(log.Count("run: Address already in use"), 1u);
        // stop has to free the port before it returns, because the next line binds it within the
        // same dispatcher task.
        first->stop();
        EXPECT_TRUE(second->run(m_handler.get(), "127.0.0.1", taken));
        // TearDown stops m_service, not this local instance, so it is stopped here.
        second->stop();
    });
}

TEST_F(CallStatsServiceTest, AddressMustBeAnIpAddress) {
    OnDispatcher([&] {
        auto service = std::make_shared<CallStatsService>(*m_dispatcher, Options());
        // Host names are not resolved. A malformed address throws, whereas a port in use makes run
        // return false, so callers have to handle both.
        EXPECT_THROW(service->run(m_handler.get(), "localhost", 0), boost::system::system_error);
        EXPECT_EQ(service->local_port(), 0);
        EXPECT_TRUE(service->run(m_handler.get(), "127.0.0.1", 0));
        service->stop();
    });
}

TEST_F(CallStatsServiceTest, PortIsTakenModulo65536AndLoggedAsGiven) {
    zor::net::test::LogCapture log("stats.service");
    const std::uint16_t port = zor::sip::test::FreeSipPort();
    ASSERT_NE(port, 0);
    // With port 5070, for example, 70606 is passed: the listener binds 70606 - 65536 = 5070, while
    // the log line shows 70606.
    ASSERT_TRUE(Start(Options(), "127.0.0.1", 65536u + port));
    EXPECT_EQ(m_port, port);
    EXPECT_EQ(log.Count("run: CallStatsService started. Addr: [127.0.0.1] Port: [" +
                        std::to_string(65536u + port) + "]"),
              1u);
}

TEST_F(CallStatsServiceTest, NetworkListeningWithoutCertificateIsRefused) {
    zor::net::test::LogCapture log("stats.service");
    CallStatsOptions options = Options();
    // Options() sets just the token, so tls is still null here.
    options.listenOnNetwork = true;
    EXPECT_FALSE(Start(options));
    EXPECT_EQ(m_port, 0);
}

TEST_F(CallStatsServiceTest, UpdatesWithoutClientsBuildNothingAndStopIsRepeatable) {
    zor::net::test::LogCapture log("stats.service", zor::log::Priority::Debug);
    ASSERT_TRUE(Start(Options()));
    // Drops the start-up messages, so any debug message found below comes from the two updates.
    log.Clear();
    Update(false);
    Update(true);
    EXPECT_TRUE(log.Messages(zor::log::Priority::Debug).empty());
    OnDispatcher([&] {
        m_service->stop();
        m_service->stop();
        EXPECT_EQ(m_service->local_port(), 0);
    });
    // After stop the signal no longer reaches the service.
    log.Clear();
    // m_service still exists here, so silence means that stop disconnected it from the signal, not
    // that the object is gone.
    Update();
    EXPECT_EQ(log.Count("on_call_stats_updated(): enter"), 0u);
}

TEST_F(CallStatsServiceTest, ReleasingARunningServiceStopsIt) {
    ASSERT_TRUE(Start(Options()));
    OnDispatcher([&] {
        std::weak_ptr<CallStatsService> weak = m_service;
        // The order matters: the connected slots share ownership, so resetting without stop would
        // leave the service alive and the weak pointer unexpired.
        m_service->stop();
        m_service.reset();
        EXPECT_TRUE(weak.expired()) << "stop breaks the slots' ownership";
    });
}

}  // namespace
}  // namespace stats::test
