// The SIP registration facade of a whole engine on a profile of its own,
// inside the test's network namespace with the veth pair: against kamailio
// with digest (registered, wrong password, a shorter expiry granted), and
// against SIPp as a registrar that refuses with each final status. The
// namespace's resolver is 127.0.0.1, where nothing answers: kamailio's
// start-up lookups fail at once instead of waiting out a resolver the
// namespace cannot reach (12 s).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "KamailioCallConfig.h"
#include "KamailioPeer.h"
#include "PeerProcess.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "UdpListeners.h"
#include "ZVME/ZVME.h"

namespace {

using namespace std::chrono_literals;
using endpoint::test::kAlicePassword;
using endpoint::test::kProxyAddress;
using facade::test::Describe;
using facade::test::Listening;
using facade::test::ListeningUdp;

constexpr std::chrono::seconds kLimit{40};
constexpr const char* kSippAddress = "127.0.0.1";
// Where the SIP listener is while no port is stored.
constexpr std::int64_t kSipDefault = 5060;

// Each registration report with the thread it came on.
class RegistrationEvents : public ZVMEEndpointEvents {
public:
    struct Report {
        std::int32_t state;
        std::int32_t reason;
        std::int64_t status;
        std::thread::id thread;
    };
    void OnSIPRegistrationState(std::int32_t state, std::int32_t reason, std::int64_t status,
                                const std::shared_ptr<ZVMECertificate>&,
                                const std::string&) override {
        std::lock_guard lock(m_mutex);
        m_reports.push_back({state, reason, status, std::this_thread::get_id()});
    }
    std::vector<Report> Reports() const {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // "state/reason/status" of each report from `from` on.
    std::string Described(std::size_t from = 0) const {
        std::string text;
        const auto reports = Reports();
        for (std::size_t i = from; i < reports.size(); ++i) {
            text += std::to_string(reports[i].state) + "/" + std::to_string(reports[i].reason) +
                    "/" + std::to_string(reports[i].status) + " ";
        }
        return text;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// The whole engine with its endpoint, the registration facade and the
// recorder on the endpoint's events.
struct RegistrationPeerTest : ::testing::Test {
    void TearDown() override {
        if (endpoint && events) {
            endpoint->removeEventHandler(events);
        }
        registration.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
    }

    void StartEngine() {
        root = newZVMEMediaEngine(queue);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(Describe(root->initialize("RegistrationPeer")), "ok");
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        endpoint->addEventHandler(events);
        registration = endpoint->SIPRegistration();
        ASSERT_NE(registration, nullptr);
    }

    // alice at `registrar` (a host and port) with `password`, enabled;
    // runs the main queue until a report after `from` ends the attempt
    // (registered, or not registered after a response, for a reason other
    // than 0).
    std::string Register(const std::string& registrar, const std::string& password,
                         std::size_t from) {
        const std::string aor = std::string("sip:alice@") + kProxyAddress;
        EXPECT_EQ(Describe(registration->setSIPRegistration(
                      aor, "sip:" + registrar + ";transport=udp", "alice", password, 3600, 30, 60,
                      false, true, std::nullopt, std::nullopt)),
                  "ok");
        EXPECT_EQ(Describe(registration->enable()), "ok");
        const bool ended = queue->RunUntil(
            [&] {
                const auto reports = events->Reports();
                for (std::size_t i = from; i < reports.size(); ++i) {
                    if (reports[i].state == 3 || (reports[i].state == 1 && reports[i].reason != 0 &&
                                                  reports[i].status != 0)) {
                        return true;
                    }
                }
                return false;
            },
            kLimit);
        EXPECT_TRUE(ended) << events->Described(from);
        return events->Described(from);
    }

    // Every report came on the thread that runs the main queue.
    void ExpectOnMainQueue() {
        for (const auto& report : events->Reports()) {
            EXPECT_EQ(report.thread, std::this_thread::get_id());
        }
    }

    zor::test::TempDir dir;
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<RegistrationEvents> events = std::make_shared<RegistrationEvents>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMESIPRegistration> registration;
};

struct SIPRegistrationKamailioRealPeer : RegistrationPeerTest {
    void SetUp() override {
        if (!zor::sip::test::HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }
    void TearDown() override {
        RegistrationPeerTest::TearDown();
        kamailio.reset();
    }

    // kamailio on 127.0.0.2, once its control socket answers.
    void StartKamailio(std::optional<int> maxExpires = std::nullopt) {
        const std::string name = "kamailio" + std::to_string(++starts);
        const std::string run = dir.MakeDirectory(name);
        control = run + "/ctl";
        port = zor::sip::test::FreeSipPort();
        ASSERT_NE(port, 0);
        kamailio.emplace(dir.Write(name + "/kamailio.cfg",
                                   endpoint::test::KamailioCallConfig(port, control, maxExpires)),
                         run, 120);
        ASSERT_TRUE(kamailio->Started());
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (zor::sip::test::KamailioControl(control, "core.uptime").find("uptime") ==
               std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << kamailio->Log();
            std::this_thread::sleep_for(50ms);
        }
    }
    std::string Registrar() const {
        return std::string(kProxyAddress) + ":" + std::to_string(port);
    }
    std::string Location() {
        return zor::sip::test::KamailioControl(control, "ul.lookup location alice");
    }
    // Whether kamailio comes to hold a contact of alice's as `bound` says
    // (within the limit).
    bool Bound(bool bound) {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while ((Location().find("Address: sip:alice@") != std::string::npos) != bound) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    int starts = 0;
    std::string control;
    std::uint16_t port = 0;
    std::optional<zor::sip::test::KamailioProcess> kamailio;
};

TEST_F(SIPRegistrationKamailioRealPeer, TheFacadeAloneRegistersAndReportsOnTheMainQueue) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    const std::string reports = Register(Registrar(), kAlicePassword, 0);
    ASSERT_NE(reports.find("3/0/200 "), std::string::npos) << reports << kamailio->Log();
    ExpectOnMainQueue();
    EXPECT_EQ(registration->state(), 3);
    EXPECT_EQ(registration->reasonCode(), 0);
    EXPECT_EQ(registration->SIPResponseCode(), 200);
    EXPECT_TRUE(registration->isEnabled());
    EXPECT_EQ(registration->SIPRegistrarUser(), "alice");
    EXPECT_EQ(registration->SIPRegistrarPassword(), "******");
    EXPECT_EQ(registration->registrationTimeout(), 3600);
    // Not over TLS: no server certificate.
    EXPECT_EQ(registration->serverCertificate(), nullptr);
    EXPECT_TRUE(Bound(true)) << Location();
    EXPECT_NE(Location().find("Expires: 3600"), std::string::npos) << Location();
    // A digest round came first.
    EXPECT_NE(kamailio->Log().find("seen REGISTER from alice cseq 2 credentials www"),
              std::string::npos)
        << kamailio->Log();

    const std::size_t before = events->Reports().size();
    EXPECT_EQ(Describe(registration->disable()), "ok");
    EXPECT_TRUE(queue->RunUntil([&] { return events->Reports().size() > before; }, kLimit));
    EXPECT_EQ(registration->state(), 0);
    // The un-REGISTER took the binding away.
    EXPECT_TRUE(Bound(false)) << Location();
}

TEST_F(SIPRegistrationKamailioRealPeer, AWrongPasswordIsAnAuthenticationFailure) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    const std::string reports = Register(Registrar(), "Wrong Password", 0);
    EXPECT_EQ(registration->state(), 1) << reports;
    EXPECT_EQ(registration->reasonCode(), 3) << reports;
    EXPECT_NE(reports.find("1/3/"), std::string::npos) << reports;
    ExpectOnMainQueue();
}

// kamailio grants less than the 3600 s asked: 600 s is taken (the engine
// refreshes within it); 5 s is too short to refresh before it runs out,
// and the engine takes it as a failure.
TEST_F(SIPRegistrationKamailioRealPeer, AShorterExpiryThanAskedIsReported) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    struct Row {
        int maxExpires;
        const char* ended;  // the report that ended the attempt
        std::int32_t state;
        std::int32_t reason;
    };
    const Row rows[] = {{600, "3/0/200 ", 3, 0}, {5, "1/8/200 ", 1, 8}};
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxExpires);
        kamailio.reset();
        ASSERT_NO_FATAL_FAILURE(StartKamailio(row.maxExpires));
        const std::string reports = Register(Registrar(), kAlicePassword, events->Reports().size());
        EXPECT_NE(reports.find(row.ended), std::string::npos) << reports << kamailio->Log();
        EXPECT_EQ(registration->state(), row.state) << reports;
        EXPECT_EQ(registration->reasonCode(), row.reason) << reports;
        EXPECT_EQ(registration->SIPResponseCode(), 200) << reports;
        EXPECT_EQ(Describe(registration->disable()), "ok");
    }
    ExpectOnMainQueue();
}

// A new SIP port while registered: the setting reads back at once; the
// engine takes its binding away from the old port, registers again from the
// new one, and listens there.
TEST_F(SIPRegistrationKamailioRealPeer, ANewSipPortWhileRegisteredMovesTheRegistration) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    const std::string first = Register(Registrar(), kAlicePassword, 0);
    ASSERT_NE(first.find("3/0/200 "), std::string::npos) << first << kamailio->Log();
    const std::shared_ptr<ZVMENetworking> networking = endpoint->networking();
    ASSERT_NE(networking, nullptr);
    ASSERT_TRUE(Listening(ListeningUdp(), kSipDefault)) << ListeningUdp();
    // kamailio's REGISTER lines so far.
    const auto registers = [&] {
        std::vector<std::string> lines;
        std::istringstream log(kamailio->Log());
        for (std::string line; std::getline(log, line);) {
            if (line.find("register from alice port ") != std::string::npos) {
                lines.push_back(line.substr(line.find("register from alice port ")));
            }
        }
        return lines;
    };
    const std::size_t seen = registers().size();
    ASSERT_GT(seen, 0u);
    EXPECT_EQ(registers().back().rfind(
                  "register from alice port " + std::to_string(kSipDefault) + " ", 0),
              0u)
        << kamailio->Log();

    constexpr std::int64_t kNewPort = 5077;
    const std::size_t from = events->Reports().size();
    ASSERT_EQ(
        Describe(networking->setSIPSettings(std::nullopt, kNewPort, std::nullopt, std::nullopt)),
        "ok");
    EXPECT_EQ(networking->preferredSIPPort(), kNewPort);

    // Registered again, from the new port.
    const std::string newLine = "register from alice port " + std::to_string(kNewPort) + " ";
    const auto moved = [&] {
        const auto lines = registers();
        for (std::size_t i = seen; i < lines.size(); ++i) {
            if (lines[i].rfind(newLine, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(queue->RunUntil(
        [&] { return moved() && registration->state() == 3 && Bound(true); }, kLimit))
        << events->Described(from) << kamailio->Log();
    const auto lines = registers();
    std::string after;
    for (std::size_t i = seen; i < lines.size(); ++i) {
        after += lines[i] + "\n";
    }
    // The un-REGISTER (expiry 0) went from the old port before any REGISTER
    // from the new one.
    std::size_t unregister = lines.size();
    std::size_t again = lines.size();
    for (std::size_t i = seen; i < lines.size(); ++i) {
        const bool zero = lines[i].find(" expires 0 ") != std::string::npos ||
                          lines[i].find("expires=0") != std::string::npos;
        if (unregister == lines.size() && zero &&
            lines[i].rfind("register from alice port " + std::to_string(kSipDefault) + " ", 0) ==
                0) {
            unregister = i;
        }
        if (again == lines.size() && lines[i].rfind(newLine, 0) == 0) {
            again = i;
        }
    }
    EXPECT_LT(unregister, lines.size()) << after;
    EXPECT_LT(unregister, again) << after;
    // The binding kamailio holds names the new port.
    EXPECT_NE(Location().find(":" + std::to_string(kNewPort)), std::string::npos) << Location();
    const std::string listing = ListeningUdp();
    EXPECT_TRUE(Listening(listing, kNewPort)) << listing;
    EXPECT_FALSE(Listening(listing, kSipDefault)) << listing;
    EXPECT_NE(networking->contactURL().find(":" + std::to_string(kNewPort)), std::string::npos)
        << networking->contactURL();
    ExpectOnMainQueue();
}

// SIPp as the registrar: the first REGISTER gets `status`; after a 423
// (with Min-Expires 7200) it waits for the REGISTER asked again.
std::string RefusingRegistrar(int status) {
    const bool brief = status == 423;
    return zor::sip::test::SippScenario(
        "  <recv request=\"REGISTER\"/>\n"
        "  <send><![CDATA[\nSIP/2.0 " +
            std::to_string(status) +
            " Refused\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]SIPpTag01\n"
            "[last_Call-ID:]\n[last_CSeq:]\n" +
            (brief ? "Min-Expires: 7200\n" : "") + "Content-Length: 0\n\n]]></send>\n" +
            (brief ? "  <recv request=\"REGISTER\" timeout=\"20000\"/>\n" : ""),
        "registrar");
}

struct SIPRegistrationSippRealPeer : RegistrationPeerTest {
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
};

TEST_F(SIPRegistrationSippRealPeer, EachRefusalHasItsReason) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    struct Row {
        int status;
        int reason;
    };
    const Row rows[] = {{408, 1},  {400, 6}, {500, 7}, {503, 21},
                        {416, 16}, {423, 2}, {403, 4}, {404, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        zor::sip::test::SippOptions options;
        options.directory = dir.Path();
        options.name = "registrar" + std::to_string(row.status);
        options.scenario = RefusingRegistrar(row.status);
        options.seconds = 60;
        options.extra = {"-i", kSippAddress};
        zor::sip::test::SippPeer sipp(std::move(options));
        ASSERT_TRUE(sipp.Started());
        const std::size_t from = events->Reports().size();
        const std::string reports =
            Register(std::string(kSippAddress) + ":" + std::to_string(sipp.Port()), "pw", from);
        const std::string ended =
            "1/" + std::to_string(row.reason) + "/" + std::to_string(row.status) + " ";
        EXPECT_NE(reports.find(ended), std::string::npos) << reports;
        EXPECT_EQ(sipp.Wait(kLimit), 0) << sipp.Failure();
        if (row.status == 423) {
            // Asked again at once, for the registrar's least expiry.
            std::vector<std::string> registers;
            for (const auto& entry : zor::sip::test::ReadSippTrace(sipp.TracePath())) {
                if (entry.received && entry.startLine.rfind("REGISTER ", 0) == 0) {
                    registers.push_back(entry.text);
                }
            }
            ASSERT_EQ(registers.size(), 2u) << sipp.Failure();
            EXPECT_NE(registers[1].find("7200"), std::string::npos) << registers[1];
        } else {
            EXPECT_EQ(registration->state(), 1) << reports;
            EXPECT_EQ(registration->reasonCode(), row.reason) << reports;
            EXPECT_EQ(registration->SIPResponseCode(), row.status) << reports;
        }
        EXPECT_EQ(Describe(registration->disable()), "ok");
    }
    ExpectOnMainQueue();
}

}  // namespace
