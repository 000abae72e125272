// ICE connectivity checks against python3-aioice 0.8 on loopback, and binding
// discovery against coturn: real sockets, real time, bounded waits.

#include "zor/medialib/transport/StunFilter.h"

#include "StunFilterTestSupport.h"

#include "zor/fwt/FWT_Addresses.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/net/IOChannelDispatcher.h"

#include "PeerProcess.h"
#include "TestFiles.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::RecordingIceHandlers;
using test::StunPath;
using zor::fwt::STUN_Message;
using zor::net::inet_address;

// Arguments are the role, our user name, our password, our port and, optionally, a tie-breaker. It
// first prints one JSON line with its own credentials and port, and after the checks CONNECTED
// with its final role, 1 for controlling, or FAILED. Each print is flushed because the test polls
// the output file while the script is still running.
constexpr const char* kAioiceScript = R"PY(
import asyncio, json, sys
import aioice.ice
# Host candidates only on the loopback address the test gives.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]
from aioice import Candidate, Connection

async def main():
    controlling = sys.argv[1] == "1"
    conn = Connection(ice_controlling=controlling, components=1, use_ipv6=False)
    if len(sys.argv) > 5:
        conn._tie_breaker = int(sys.argv[5])
    conn.remote_username = sys.argv[2]
    conn.remote_password = sys.argv[3]
    await conn.gather_candidates()
    c = conn.local_candidates[0]
    print(json.dumps({"ufrag": conn.local_username, "pwd": conn.local_password,
                      "port": c.port}), flush=True)
    await conn.add_remote_candidate(Candidate(
        foundation="ours", component=1, transport="udp", priority=2130706431,
        host="127.0.0.1", port=int(sys.argv[4]), type="host"))
    await conn.add_remote_candidate(None)
    try:
        await asyncio.wait_for(conn.connect(), 10)
    except Exception as e:
        print("FAILED %r" % (e,), flush=True)
        return
    print("CONNECTED %d" % (1 if conn.ice_controlling else 0), flush=True)
    # Keep answering the other side's checks for a while.
    await asyncio.sleep(3)
    await conn.close()

asyncio.run(main())
)PY";

// Fits the layout of json.dumps, with one space after the colon. From {"ufrag": "ab", "port":
// 5000} it takes ab without quotes and 5000 up to the brace. Escapes inside strings are not
// decoded, and a key that isn't there gives an empty string.
std::string Field(const std::string& json, const std::string& key) {
    const std::string tag = "\"" + key + "\": ";
    const auto at = json.find(tag);
    if (at == std::string::npos) {
        return {};
    }
    auto begin = at + tag.size();
    if (json[begin] == '"') {
        ++begin;
        return json.substr(begin, json.find('"', begin) - begin);
    }
    return json.substr(begin, json.find_first_of(",}", begin) - begin);
}

// Our side: the RTP path's STUN filters on a real UDP socket.
class StunFilterAioiceRealPeer : public ::testing::Test {
protected:
    // Joins the filters to the network: what the path sends leaves through the socket, and what
    // the reader thread receives is posted to the dispatcher and given to the path there. The
    // thread starts last, when the path has its dispatcher.
    StunFilterAioiceRealPeer() {
        path->wire.forward = [this](const test::WireDatagram& d) {
            socket.SendTo(d.connection.remote, std::string(d.bytes.begin(), d.bytes.end()));
        };
        path->rx.SetDispatcher(dispatcher);
        reader = std::thread([this] {
            while (!stop.load()) {
                // The wait is bounded so that the thread comes back to look at the stop flag even
                // when nothing arrives.
                auto datagram = socket.Receive(50);
                if (!datagram) {
                    continue;
                }
                // The task runs later, when this turn's datagram is gone, so it captures its own
                // copy of the bytes and the addresses.
                std::vector<std::uint8_t> bytes(datagram->bytes.begin(), datagram->bytes.end());
                const auto from = zor::net::make_connection_desc(zor::net::ITT_UDP,
                                                                 socket.Address(), datagram->from);
                dispatcher->Post([this, bytes, from] {
                    // A task that runs after the destructor has reset the path finds it null and
                    // does nothing.
                    if (path) {
                        (void)path->Receive(bytes, from);
                    }
                });
            }
        });
    }
    // The order matters. Joining the reader first means no more datagrams are posted; then
    // handlers and path are released on the dispatcher, where datagrams are processed, so neither
    // goes away in the middle of a task. SyncCall waits until that is done.
    ~StunFilterAioiceRealPeer() override {
        stop = true;
        reader.join();
        dispatcher->SyncCall([this] {
            handlers.reset();
            path.reset();
        });
    }

    // Python exits with a status other than 0 when the import fails, so the tests can skip on a
    // machine without the module.
    bool HaveAioice() {
        return zor::test::RunTool("/usr/bin/python3 -c 'import aioice' 2>/dev/null", 20).status ==
               0;
    }

    // Polls the peer's output for a line starting with `prefix`.
    std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The peer is still writing, so the whole file is read again on every turn.
            std::istringstream lines(zor::test::ReadWholeFile(dir.Path("out.txt")));
            std::string line;
            while (std::getline(lines, line)) {
                // With start position 0, rfind can match only at the beginning of the line.
                if (line.rfind(prefix, 0) == 0) {
                    return line;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        // An empty string means the time ran out.
        return {};
    }

    // Starts aioice, learns its credentials and port from its first line, sends our check to it
    // and waits until both sides have a result. The peer's last word is left in connected and ours
    // in handlers->outcomes. Without theirTieBreaker, aioice keeps the one it picked itself.
    void Run(bool weControl, std::uint64_t ourTieBreaker, bool theyControl,
             std::optional<std::uint64_t> theirTieBreaker) {
        const std::string script = dir.Write("peer.py", kAioiceScript);
        // Creates an empty output file, so that polling has something to read before the peer's
        // first line.
        dir.Write("out.txt", "");
        // The order is that of sys.argv in the script; the tie-breaker, if there is one, has to
        // come last.
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         script,
                                         theyControl ? "1" : "0",
                                         kUser,
                                         kPassword,
                                         std::to_string(socket.Address().port())};
        if (theirTieBreaker) {
            argv.push_back(std::to_string(*theirTieBreaker));
        }
        peer = std::make_unique<zor::sip::test::PeerProcess>(argv, 20, dir.Path("out.txt"),
                                                             dir.Path("err.txt"));
        ASSERT_TRUE(peer->Started());
        const std::string hello = WaitForLine("{", 15s);
        ASSERT_FALSE(hello.empty()) << zor::test::ReadWholeFile(dir.Path("err.txt"));
        peerUser = Field(hello, "ufrag");
        peerPassword = Field(hello, "pwd");
        peerAddress = inet_address({127, 0, 0, 1},
                                   static_cast<std::uint16_t>(std::stoi(Field(hello, "port"))));

        // The pair joins our socket's address to the peer's and carries the peer's credentials,
        // which our checks to it need. It is nominated from the start, so there is no separate
        // nominating round.
        auto pair = std::make_shared<zor::fwt::IceCandidatePair>();
        pair->local = test::HostCandidate(zor::net::ITT_UDP, socket.Address());
        pair->remote = test::HostCandidate(zor::net::ITT_UDP, peerAddress);
        pair->remoteCredentials = {peerUser, peerPassword};
        pair->nominated = true;
        pair->state = zor::fwt::ICE_PAIR_IN_PROGRESS;
        // Runs on the dispatcher, where incoming datagrams are also handled, and waits for it, so
        // the references captured here stay valid.
        dispatcher->SyncCall([&] {
            // The handlers get only a weak pointer to the path, so they don't keep it alive.
            handlers = std::make_shared<RecordingIceHandlers>(
                std::weak_ptr<zor::fwt::IceMediaChannel>(path), nullptr, weControl, ourTieBreaker);
            handlers->SetProvisional(false);
            // The same name and password the peer got on its command line. Both sides' names are
            // set before the probe, as aioice may answer or send its own check at once.
            handlers->SetConnCheckCredentials(kUser, kPassword);
            handlers->updateICERemoteUsers({peerUser});
            handlers->ConnectivityProbe(pair);
        });

        // Longer than the 10 seconds the script allows itself, so a failed connection has written
        // its FAILED line by now, and the short second wait can pick it up for the message.
        connected = WaitForLine("CONNECTED", 15s);
        EXPECT_FALSE(connected.empty()) << WaitForLine("FAILED", 1ms) << "\n"
                                        << zor::test::ReadWholeFile(dir.Path("err.txt"));
        // aioice can be connected before our own check has its outcome, so that is awaited
        // separately.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                // Held only for the look and released before the sleep, so that the outcome can be
                // recorded meanwhile.
                std::lock_guard lock(handlers->mutex);
                if (!handlers->outcomes.empty()) {
                    break;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // Expects exactly one outcome. No address translation happens on loopback, so the mapped
    // address the peer reports must be our socket's own.
    void ExpectOurCheckAnswered() {
        std::lock_guard lock(handlers->mutex);
        ASSERT_EQ(handlers->outcomes.size(), 1u);
        EXPECT_EQ(handlers->outcomes[0].result, zor::fwt::ICE_SUCCEEDED);
        EXPECT_EQ(static_cast<const inet_address&>(handlers->outcomes[0].mapped), socket.Address());
        EXPECT_FALSE(handlers->probed.empty()) << "aioice's checks reached ICE";
    }

    const std::string kUser = "zorU";
    const std::string kPassword = "zorpassword0123456789ab";
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("stun-peer", zor::base::Thread::Normal);
    // Set up before the constructor body runs, and released explicitly in the destructor on the
    // dispatcher, not by member destruction.
    std::shared_ptr<StunPath> path = std::make_shared<StunPath>();
    std::shared_ptr<RecordingIceHandlers> handlers;
    // Port 0 asks the system for a free port; Address() then tells which one the peer has to use.
    zor::net::test::UdpPeer socket{inet_address({127, 0, 0, 1}, 0)};
    std::atomic<bool> stop{false};
    std::thread reader;
    zor::test::TempDir dir;
    std::unique_ptr<zor::sip::test::PeerProcess> peer;
    std::string peerUser;
    std::string peerPassword;
    inet_address peerAddress;
    // The peer's whole CONNECTED line, with its final role as the last digit, or empty if it never
    // came.
    std::string connected;
};

TEST_F(StunFilterAioiceRealPeer, OurNominatingChecksAndAioicesChecksAreAnswered) {
    if (!HaveAioice()) {
        GTEST_SKIP() << "python3-aioice not installed";
    }
    // The roles already differ, so no conflict arises and our tie-breaker of 10 decides nothing.
    Run(/*weControl=*/true, 10, /*theyControl=*/false, std::nullopt);
    ExpectOurCheckAnswered();
    EXPECT_EQ(connected, "CONNECTED 0");

    // What we sent: every attribute of a nominating check, protected with
    // aioice's password.
    bool checked = false;
    for (const auto& d : path->wire.Sent()) {
        STUN_Message m;
        unsigned consumed = 0;
        m.fingerprintRequired = true;
        // Skips what doesn't parse and our answers to aioice's checks; the first request found is
        // the one examined.
        if (m.parse(d.bytes.data(), d.bytes.size(), consumed, zor::fwt::STUN_COMPAT_RFC5389) != 0 ||
            m.msgClass != zor::fwt::STUN_REQUEST) {
            continue;
        }
        // In a check the receiver's name comes first, then the sender's, so the peer's precedes
        // ours.
        EXPECT_EQ(m.attr.userName, peerUser + ":" + kUser);
        EXPECT_TRUE(m.has(zor::fwt::STUN_ATTR_PRIORITY));
        EXPECT_TRUE(m.has(zor::fwt::STUN_ATTR_ICE_CONTROLLING));
        EXPECT_TRUE(m.has(zor::fwt::STUN_ATTR_USE_CANDIDATE));
        EXPECT_TRUE(m.has(zor::fwt::STUN_ATTR_FINGERPRINT));
        EXPECT_TRUE(m.authenticate(peerPassword));
        checked = true;
        break;
    }
    // Without this the test would pass even if no request had been sent.
    EXPECT_TRUE(checked);
}

TEST_F(StunFilterAioiceRealPeer, WeAreControlledAndAioiceNominates) {
    if (!HaveAioice()) {
        GTEST_SKIP() << "python3-aioice not installed";
    }
    // The mirror case: aioice controls from the start, so we stay in the role we began with and no
    // switch is needed.
    Run(/*weControl=*/false, 10, /*theyControl=*/true, std::nullopt);
    ExpectOurCheckAnswered();
    EXPECT_EQ(connected, "CONNECTED 1");
    EXPECT_FALSE(handlers->IsControlling());
}

TEST_F(StunFilterAioiceRealPeer, BothControllingOursSmallerWeYield) {
    if (!HaveAioice()) {
        GTEST_SKIP() << "python3-aioice not installed";
    }
    // Both claim control, and ICE leaves it with the larger tie-breaker. As 5 is less than 1000 we
    // give way, whether we notice it from aioice's check or from its 487 answer to ours.
    Run(/*weControl=*/true, 5, /*theyControl=*/true, 1000);
    ExpectOurCheckAnswered();
    EXPECT_EQ(connected, "CONNECTED 1");
    EXPECT_FALSE(handlers->IsControlling());
    // Taken only now, since ExpectOurCheckAnswered locks the same mutex itself.
    std::lock_guard lock(handlers->mutex);
    // One entry, so the switch is reported once even if both signs of the conflict arrive; false
    // is the new, controlled role.
    EXPECT_EQ(handlers->switches, std::vector<bool>{false}) << "ICE heard of the switch";
}

TEST_F(StunFilterAioiceRealPeer, BothControllingOursLargerAioiceYields) {
    if (!HaveAioice()) {
        GTEST_SKIP() << "python3-aioice not installed";
    }
    // Now 1000 beats 5: we keep control and refuse aioice's check with error 487, after which it
    // changes role and ends as CONNECTED 0.
    Run(/*weControl=*/true, 1000, /*theyControl=*/true, 5);
    ExpectOurCheckAnswered();
    EXPECT_EQ(connected, "CONNECTED 0");
    EXPECT_TRUE(handlers->IsControlling());
    bool sent487 = false;
    for (const auto& d : path->wire.Sent()) {
        STUN_Message m;
        unsigned consumed = 0;
        if (m.parse(d.bytes.data(), d.bytes.size(), consumed, zor::fwt::STUN_COMPAT_RFC5389) == 0 &&
            m.msgClass == zor::fwt::STUN_ERROR_RESPONSE && m.attr.errorCode == 487) {
            // An answer is protected with the password of the side that was asked, here ours,
            // while our own requests use the peer's. If several 487 answers were sent, the last
            // one decides.
            sent487 = m.authenticate(kPassword);
        }
    }
    EXPECT_TRUE(sent487) << "aioice's controlling check got a protected 487";
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

// Hands the result of an allocation from the thread that reports it to the waiting test. Both
// sides use the mutex, and the object has to outlive the allocation, which gets only a plain
// pointer to it.
class DiscoveryDone : public zor::fwt::STUN_TURN_AllocDone {
public:
    void onAllocDone(std::int32_t, const zor::fwt::FWT_Addresses& udp,
                     const zor::fwt::FWT_Addresses& tcp) override {
        std::lock_guard lock(mutex);
        results.push_back({udp, tcp});
        done.notify_all();
    }
    bool Wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // The predicate also covers a result that came before the wait began. False means that the
        // limit passed with none.
        return done.wait_for(lock, limit, [this] { return !results.empty(); });
    }
    std::mutex mutex;
    std::condition_variable done;
    // First the UDP addresses, then the TCP ones, one pair per call.
    std::vector<std::pair<zor::fwt::FWT_Addresses, zor::fwt::FWT_Addresses>> results;
};

using StunDiscoveryCoturnRealPeer = StunFilterAioiceRealPeer;

// Runs a real turnserver on loopback and asks it for our address through the fixture's socket. The
// reader thread brings the answer back to the path just as it does for aioice's checks.
TEST_F(StunDiscoveryCoturnRealPeer, UdpDiscoveryLearnsOurReflexiveAddress) {
    if (!zor::sip::test::HaveProgram("turnserver")) {
        GTEST_SKIP() << "coturn not installed";
    }
    std::uint16_t port = 0;
    // A port that was free when chosen can be taken before turnserver binds it, so up to three
    // ports are tried. Only that failure is retried; another one ends the test with the server's
    // log.
    for (int attempt = 0; attempt < 3 && !peer; ++attempt) {
        port = zor::sip::test::FreeSipPort();
        ASSERT_NE(port, 0);
        auto server = std::make_unique<zor::sip::test::PeerProcess>(
            std::vector<std::string>{"turnserver", "-n", "--no-cli", "--lt-cred-mech", "--user=u:p",
                                     "--realm=test", "--listening-ip=127.0.0.1",
                                     "--relay-ip=127.0.0.1", "-p", std::to_string(port), "--no-tls",
                                     "--no-dtls", "--log-file=stdout",
                                     "--pidfile=" + dir.Path("turnserver.pid")},
            20, dir.Path("coturn.txt"), dir.Path("coturn.err"));
        if (server->WaitListening(SOCK_DGRAM, port, 10s)) {
            // Moving the server into the fixture ends the loop and keeps the process object for
            // the rest of the test.
            peer = std::move(server);
        } else if (!server->EndedOnTakenPort()) {
            FAIL() << zor::test::ReadWholeFile(dir.Path("coturn.txt"));
        }
    }
    ASSERT_TRUE(peer) << "no port for coturn";

    auto relays = std::make_shared<zor::fwt::MediaRelayInfoList>();
    zor::fwt::MediaRelayInfo stun;
    stun.type = zor::fwt::MEDIA_RELAY_STUN;
    stun.hostName = "localhost";
    stun.udpPort = port;
    // The address has port 0; the port to ask on is given by udpPort.
    stun.addresses = {inet_address({127, 0, 0, 1}, 0)};
    relays->push_back(stun);
    DiscoveryDone done;
    path->rx.allocateChannel(&done, relays, 1);
    // Must succeed before results[0] is read, as the list is empty until the callback has run.
    ASSERT_TRUE(done.Wait(15s));
    std::lock_guard lock(done.mutex);
    const zor::fwt::FWT_Addresses& udp = done.results[0].first;
    EXPECT_EQ(udp.transport, 1u);
    // Nothing between us and the server rewrites addresses, so the reflexive address equals the
    // base, and both are the socket's.
    EXPECT_EQ(udp.reflexive, socket.Address());
    EXPECT_EQ(udp.base, socket.Address());
    // The only relay entry is a STUN one with a UDP port, so the TCP addresses stay empty.
    EXPECT_FALSE(done.results[0].second.filled());
    // The path must keep the STUN answer to itself and not pass it on as media.
    EXPECT_EQ(path->media.Count(), 0u) << "the answer was consumed";
}

}  // namespace
}  // namespace zor::medialib
