// The MS-TURN allocation's control side against a scripted relay over
// loopback UDP, its timers on the simulated clock.

#include <gtest/gtest.h>

#include <tuple>

#include "LogCapture.h"
#include "MSTurnTestSupport.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"

namespace zor::medialib::turn::test {
namespace {

using zor::fwt::STUN_Message;
using zor::net::inet_address;

// Adds no state of its own. It only gives the plain tests a suite name apart from the
// parameterised and bandwidth suites, which derive from the same fixture.
class MsTurnAllocationTest : public MsTurnFixture {};

TEST_F(MsTurnAllocationTest, ThreeInitialRounds400msApartThenFailure) {
    Create();
    // The first round goes out 0 to 199 ms after construction.
    const std::uint32_t start =
        m_dispatcher->SyncCall([&] { return alloc().startDelayMsForTest(); });
    // The start delay varies from run to run, so the test reads the real value and times
    // everything from it instead of assuming a fixed one.
    EXPECT_LT(start, 200u);
    // The guard keeps start - 1 from wrapping: the value is unsigned, so a delay of 0 would become
    // an advance of 4294967295 ms. With a delay of 137 the clock moves 136 ms and nothing may have
    // been sent yet.
    if (start > 0) {
        Advance(std::chrono::milliseconds(start - 1));
        EXPECT_TRUE(Silent());
    }
    // Brings the clock to exactly the start delay in both cases: 136 + 1 for a delay of 137, and 0
    // for a delay of 0.
    Advance(std::chrono::milliseconds(start == 0 ? 0 : 1));
    const MsRequest first = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(first.message.attr.msVersion, zor::fwt::MS_ICE2_SHA256_IPv6);
    EXPECT_EQ(first.message.attr.userName, "user");
    EXPECT_EQ(first.message.attr.bandwidth, 256u);
    EXPECT_TRUE(first.message.has(zor::fwt::STUN_ATTR_MS_SERVICE_QUALITY));
    EXPECT_FALSE(first.message.has(zor::fwt::STUN_ATTR_MESSAGE_INTEGRITY));
    EXPECT_TRUE(STUN_Message::verityTID(first.message.tid.data(), owner.local()))
        << "the id names the destination";
    // Stopping at 399 ms and then adding 1 ms pins the interval from both sides, so a round sent
    // early fails the test just as a late one does.
    Advance(399ms);
    EXPECT_TRUE(Silent());
    Advance(1ms);
    const MsRequest second = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(second.message.tid, first.message.tid) << "a retransmission keeps its id";
    Advance(400ms);
    Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // The third round gets a full 400 ms to be answered as well. The allocation therefore gives up
    // 1200 ms after the first round, and at 1199 ms it still has to be in INITIAL_REQ.
    Advance(399ms);
    EXPECT_EQ(Phase(), MS_Allocation::INITIAL_REQ);
    Advance(1ms);
    EXPECT_TRUE(Silent());
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    EXPECT_EQ(AllocDone(), 1);
    // No challenge ever came, so the callback has not run before this point. Its one call carries
    // false, and the failed result is counted separately by AllocDone.
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_FALSE(callbacks[0].first);
}

TEST_F(MsTurnAllocationTest, RetriesFollowTheSetting) {
    Create();
    m_dispatcher->SyncCall([&] {
        // The directory and the settings object both end with this lambda, so the value has to be
        // taken over while loadKnowledge runs.
        zor::test::TempDir dir;
        auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
        long error = 0;
        // The setting counts rounds sent, not repeats after the first. With 1 there is a single
        // round, and the allocation fails 400 ms later where the default would send the second
        // one.
        settings.WriteInt("TurnConnectRetries", 1, error);
        alloc().loadKnowledge(settings);
    });
    // The start delay is below 200 ms, so this advance covers whatever value was drawn and the
    // first round is surely out. Tests that don't care about the exact start all begin this way.
    Advance(200ms);
    Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    Advance(400ms);
    EXPECT_TRUE(Silent());
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
}

// Legacy-style long-term credentials (MS-VERSION 2: MD5 key, HMAC-SHA1) and
// the nonce-bound key of MS-VERSION 3 (HMAC-SHA256, 32 bytes).
struct AuthCase {
    zor::fwt::MSVersion version;
    // Bytes of integrity value expected in the authenticated Allocate. It tells the two algorithms
    // apart on the wire: an HMAC-SHA1 is 20 bytes long, an HMAC-SHA256 is 32.
    std::size_t integrityLength;
};

class MsTurnAuthTest : public MsTurnFixture, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(MsTurnAuthTest, ChallengeThenAuthenticatedAllocateAndResult) {
    const AuthCase c = GetParam();
    // Both captures have to exist before Create, so that the log lines of the whole exchange are
    // there for the search for credentials at the end.
    zor::net::test::LogCapture log("medialib.turn.ms.test");
    zor::net::test::LogCapture packets("medialib.turn.pkt");
    Create();
    Advance(200ms);
    const MsRequest initial = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    Reply(MsAnswers::Challenge(initial, "nonce-1", c.version));
    EXPECT_EQ(Phase(), MS_Allocation::ALLOC_REQ);
    // The callback reports the challenge, not the finished allocation: it has already run with
    // true while the phase is only ALLOC_REQ. The result itself is counted later by AllocDone.
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_TRUE(callbacks[0].first);

    // The key is shared by the checks on requests and the signing of answers, so it must match the
    // nonce just handed out. Above version 2 the nonce is an input to the key; the legacy key is
    // the same for any nonce.
    key = c.version > 2 ? STUN_Message::keyDigest("user", "corp-realm", "secret", "nonce-1")
                        : LegacyKey();
    const MsRequest allocate = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // The authenticated Allocate is a new transaction, so its id must differ from that of the
    // initial request. Only a retransmission repeats an id.
    EXPECT_NE(allocate.message.tid, initial.message.tid);
    EXPECT_EQ(allocate.message.attr.msVersion, c.version);
    EXPECT_EQ(allocate.message.attr.userName, "user");
    EXPECT_EQ(allocate.message.attr.realm, "corp-realm");
    EXPECT_EQ(allocate.message.attr.nonce, "nonce-1");
    EXPECT_EQ(allocate.message.attr.msFrob, 1u);
    // An ordinary Allocate leaves the lifetime to the relay. The attribute appears in releases,
    // where it is present with the value 0.
    EXPECT_FALSE(allocate.message.has(zor::fwt::STUN_ATTR_LIFETIME));
    EXPECT_EQ(allocate.message.receivedIntegrity.size(), c.integrityLength);
    EXPECT_TRUE(allocate.message.authenticate(key));

    // An unauthenticated success changes nothing.
    Reply(MsAnswers::Allocated(allocate, "wrong", 600, c.version));
    EXPECT_EQ(Phase(), MS_Allocation::ALLOC_REQ);
    Reply(MsAnswers::Allocated(allocate, key, 600, c.version));
    EXPECT_EQ(Phase(), MS_Allocation::ALLOCATED);
    EXPECT_EQ(AllocDone(), 1);
    const zor::fwt::FWT_Addresses result = alloc().firstResult();
    EXPECT_EQ(result.transport, 1u);
    EXPECT_EQ(result.relayed, inet_address::from_string("127.0.0.1:50000"));
    EXPECT_EQ(result.reflexive, inet_address::from_string("127.0.0.1:40000"));
    // The base and related addresses are both the owner's own socket address, while the relayed
    // and reflexive ones are different addresses on ports 50000 and 40000.
    EXPECT_EQ(result.base, owner.local());
    EXPECT_EQ(result.related, owner.local());
    EXPECT_FALSE(result.bandwidthResponse);
    EXPECT_EQ(alloc().serverAddress(), server.address());

    // Without this check the loop below could pass on an empty capture, having searched nothing.
    EXPECT_FALSE(packets.Messages().empty());
    for (const auto* capture : {&log, &packets}) {
        for (const std::string& line : capture->Messages()) {
            // The password, the nonce and the realm must not show up in either log. The user name
            // is not part of this check.
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
            EXPECT_EQ(line.find("nonce-1"), std::string::npos) << line;
            EXPECT_EQ(line.find("corp-realm"), std::string::npos) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, MsTurnAuthTest,
                         ::testing::Values(AuthCase{zor::fwt::MS_ICE2, 20},
                                           AuthCase{zor::fwt::MS_ICE2_SHA256, 32}));

TEST_F(MsTurnAllocationTest, TwoRelaysWithTwoAddressesGetFourStampedCopies) {
    // All of 127/8 is loopback; nothing listens on the second addresses.
    MsTurnUdpServer other("127.0.0.2");
    zor::fwt::MediaRelayInfo a = MsRelay(server.address());
    a.addresses.push_back(inet_address::from_string("127.0.0.3:0"));
    zor::fwt::MediaRelayInfo b = MsRelay(other.address());
    b.hostName = "edge2.test";
    b.addresses.push_back(inet_address::from_string("127.0.0.4:0"));
    Create({a, b});
    Advance(200ms);
    const MsRequest toA = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    const std::optional<MsRequest> toB = other.Receive();
    ASSERT_TRUE(toB.has_value());
    // Each copy of the round is stamped for the address it goes to, so copies sent at the same
    // moment have different ids. An answer can then be matched to the relay that was asked.
    EXPECT_TRUE(STUN_Message::verityTID(toA.message.tid.data(), server.address()));
    EXPECT_TRUE(STUN_Message::verityTID(toB->message.tid.data(), other.address()));
    EXPECT_NE(toA.message.tid, toB->message.tid);

    // A's challenge sent from B's socket fails the address check.
    other.Send(MsAnswers::Challenge(toA, "n"), owner.local());
    // A rejected answer leaves no trace in the phase, so the test waits until the owner has
    // counted the datagram. Checking at once could pass just because the message had not arrived
    // yet.
    ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= 1; }));
    EXPECT_EQ(Phase(), MS_Allocation::INITIAL_REQ);
    // B's own challenge is taken: B is the relay.
    other.Send(MsAnswers::Challenge(*toB, "n"), owner.local());
    ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= 2; }));
    EXPECT_EQ(Phase(), MS_Allocation::ALLOC_REQ);
    // The server is settled by the source of the first challenge that is accepted, not by the
    // order of the relays in the list.
    EXPECT_EQ(alloc().serverAddress(), other.address());
    const std::optional<MsRequest> allocate = other.Receive();
    ASSERT_TRUE(allocate.has_value());
    EXPECT_EQ(allocate->message.attr.userName, "user");
}

TEST_F(MsTurnAllocationTest, ChallengeWithAlternateServerShrinksTheRelayList) {
    MsTurnUdpServer alternate;
    zor::fwt::MediaRelayInfo relay = MsRelay(server.address());
    relay.addresses.push_back(inet_address::from_string("127.0.0.2:0"));
    Create({relay});
    Advance(200ms);
    const MsRequest initial = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    STUN_Message challenge = MsAnswers::Challenge(initial, "n");
    challenge.alternateServerAddr(alternate.address());
    // An alternate server named in the challenge itself does not restart the exchange. The next
    // request to the alternate is already the authenticated Allocate, signed with the key made
    // from this challenge.
    Reply(challenge);
    EXPECT_EQ(alloc().serverAddress(), alternate.address());
    const MS_Allocation::RelayListPtr relays =
        m_dispatcher->SyncCall([&] { return alloc().relays(); });
    ASSERT_EQ(relays->size(), 1u);
    ASSERT_EQ(relays->front().addresses.size(), 1u);
    EXPECT_EQ(relays->front().addresses[0], inet_address::from_string("127.0.0.1:0"));
    const std::optional<MsRequest> allocate = alternate.Receive();
    ASSERT_TRUE(allocate.has_value());
    EXPECT_TRUE(allocate->message.authenticate(key));
}

TEST_F(MsTurnAllocationTest, ChallengeFromWhereNoRequestWentIsIgnored) {
    MsTurnUdpServer stranger;
    Create();
    Advance(200ms);
    const MsRequest initial = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // Same id, but from a port no request went to (the stamp names only the
    // IP address).
    stranger.Send(MsAnswers::Challenge(initial, "n"), owner.local());
    ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= 1; }));
    EXPECT_EQ(Phase(), MS_Allocation::INITIAL_REQ);
    EXPECT_TRUE(callbacks.empty());
}

TEST_F(MsTurnAllocationTest, ErrorAnswersFromWhereNoRequestWentAreIgnored) {
    MsTurnUdpServer stranger;
    Create();
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n"));
    const MsRequest allocate = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // The three answers repeat the id of the pending Allocate, and each has an effect when it
    // comes from the right relay: a stale nonce restarts, a redirect moves to another server, and
    // a refusal ends the allocation.
    STUN_Message redirect = MsAnswers::Error(allocate, zor::fwt::STUN_ERR_TRY_ALTERNATE);
    redirect.alternateServerAddr(stranger.address());
    for (const STUN_Message& answer :
         {MsAnswers::Error(allocate, zor::fwt::STUN_ERR_STALE_NONCE), redirect,
          MsAnswers::Error(allocate, zor::fwt::STUN_ERR_FORBIDDEN)}) {
        stranger.Send(answer, owner.local());
        // These answers go out through the other server and not through Reply, so the running
        // count that the waits compare with has to be raised by hand. Otherwise the wait could end
        // on an earlier message.
        ++answers;
        ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= answers; }));
        EXPECT_EQ(Phase(), MS_Allocation::ALLOC_REQ);
    }
    EXPECT_EQ(alloc().serverAddress(), server.address());
    // The real relay's answer to the same Allocate must still be accepted, which shows that the
    // ignored errors did not disturb the pending transaction.
    Reply(MsAnswers::Allocated(allocate, key, 600));
    EXPECT_EQ(Phase(), MS_Allocation::ALLOCATED);
}

TEST_F(MsTurnAllocationTest, SequenceNumbersFollowTheServers) {
    Create();
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n"));
    const MsRequest allocate = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // The client has nothing to count from until a server has sent a sequence number, so the first
    // authenticated Allocate goes without one.
    EXPECT_FALSE(allocate.message.has(zor::fwt::STUN_ATTR_MS_SEQUENCE_NUMBER));
    STUN_Message success = MsAnswers::Allocated(allocate, key, 600);
    std::array<std::uint8_t, 20> connection;
    connection.fill(0xC1);
    // The client takes over the connection id and continues from the server's number: 41 here
    // makes the next request 42. The 20 equal bytes are easy to recognise when they come back.
    success.msSequenceNumber(connection.data(), 41);
    Reply(success);
    m_dispatcher->SyncCall(
        [&] { alloc().setDestination(inet_address::from_string("127.0.0.1:7000"), false); });
    Settle();
    const MsRequest setDst = Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
    ASSERT_TRUE(setDst.message.has(zor::fwt::STUN_ATTR_MS_SEQUENCE_NUMBER));
    EXPECT_EQ(setDst.message.attr.msConnectionId, connection);
    EXPECT_EQ(setDst.message.attr.msSequenceNumber, 42u);
    // The unanswered request is sent again after 400 ms with 43 instead of 42. A retransmission is
    // therefore built afresh and is not a copy of the same bytes.
    Advance(400ms);
    EXPECT_EQ(Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION).message.attr.msSequenceNumber,
              43u)
        << "every message that carries it counts";
}

TEST_F(MsTurnAllocationTest, ChallengeWithoutNonceFails) {
    Create();
    Advance(200ms);
    const MsRequest initial = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // An answer that asks for authentication but brings no nonce can't be followed up, so the
    // allocation fails at once without waiting for further rounds. The callback, not called until
    // now, reports false.
    Reply(MsAnswers::Error(initial, zor::fwt::STUN_ERR_UNAUTHORIZED));
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    EXPECT_EQ(AllocDone(), 1);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_FALSE(callbacks[0].first);
}

TEST_F(MsTurnAllocationTest, UnansweredAllocateIsSentFourTimesThenFails) {
    Create();
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n"));
    const MsRequest first = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // Three repeats follow the first send, and the last one gets its own 400 ms, so the failure
    // comes 1600 ms after the first Allocate. The initial phase sends only three rounds by
    // default.
    for (int retry = 0; retry < 3; ++retry) {
        Advance(399ms);
        EXPECT_TRUE(Silent());
        Advance(1ms);
        EXPECT_EQ(Expect(zor::fwt::STUN_METHOD_ALLOCATE).message.tid, first.message.tid);
    }
    Advance(400ms);
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    EXPECT_EQ(AllocDone(), 1);
    EXPECT_EQ(callbacks.size(), 1u) << "called once, at the challenge";
}

TEST_F(MsTurnAllocationTest, StaleNonceRestartsWithoutASecondCallback) {
    Create();
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n1"));
    const MsRequest allocate = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // Before there is an allocation, a stale nonce sends the client back to the start: the next
    // request has neither a nonce nor an integrity value, and a fresh challenge is needed. A
    // refresh handles the same error without a restart.
    Reply(MsAnswers::Error(allocate, zor::fwt::STUN_ERR_STALE_NONCE));
    EXPECT_EQ(Phase(), MS_Allocation::INITIAL_REQ);
    const MsRequest again = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_FALSE(again.message.has(zor::fwt::STUN_ATTR_MESSAGE_INTEGRITY));
    EXPECT_FALSE(again.message.has(zor::fwt::STUN_ATTR_NONCE));
    Reply(MsAnswers::Challenge(again, "n2"));
    const MsRequest second = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(second.message.attr.nonce, "n2");
    EXPECT_EQ(callbacks.size(), 1u);
    Reply(MsAnswers::Allocated(second, key, 600));
    EXPECT_EQ(Phase(), MS_Allocation::ALLOCATED);
}

TEST_F(MsTurnAllocationTest, TryAlternateRestartsAtTheAlternate) {
    MsTurnUdpServer alternate;
    Create();
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n"));
    const MsRequest allocate = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    STUN_Message redirect = MsAnswers::Error(allocate, zor::fwt::STUN_ERR_TRY_ALTERNATE);
    redirect.alternateServerAddr(alternate.address());
    // As an error answer the redirect restarts the whole exchange, unlike an alternate server
    // named in a challenge. The alternate first gets a request without a nonce, with an id stamped
    // for its own address.
    Reply(redirect);
    Settle();
    const std::optional<MsRequest> initial = alternate.Receive();
    ASSERT_TRUE(initial.has_value());
    EXPECT_FALSE(initial->message.has(zor::fwt::STUN_ATTR_NONCE));
    EXPECT_TRUE(STUN_Message::verityTID(initial->message.tid.data(), alternate.address()));
    alternate.Send(MsAnswers::Challenge(*initial, "n"), owner.local());
    // The challenge was sent through the alternate's socket and so is missing from the fixture's
    // count of answers; the wait allows for it with one more.
    ASSERT_TRUE(owner.WaitFor([&](auto& o) { return o.received >= answers + 1; }));
    EXPECT_EQ(alloc().serverAddress(), alternate.address());
}

TEST_F(MsTurnAllocationTest, ErrorToTheAllocateFails) {
    Create();
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n"));
    Reply(MsAnswers::Error(Expect(zor::fwt::STUN_METHOD_ALLOCATE), zor::fwt::STUN_ERR_FORBIDDEN));
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    // A release gives back something the relay holds. Here it never granted an allocation, so
    // nothing may be sent after the refusal.
    EXPECT_TRUE(Silent()) << "no release before an allocation";
    EXPECT_EQ(AllocDone(), 1);
    // Which report is made depends on whether a result was delivered. Before the first result a
    // failure shows up in AllocDone; after it, the same kind of trouble is a relay failure with a
    // reason.
    EXPECT_TRUE(Failures().empty()) << "reported as a failed allocation";
}

TEST_F(MsTurnAllocationTest, RefreshesAtTwoThirdsOfTheLifetimeWithoutBandwidthManagement) {
    // A lifetime of 6 s gives a refresh after 4000 ms, two thirds of 6000. The loop probes 3999 ms
    // and then 1 ms more, and the second round shows that each accepted refresh starts the
    // interval anew.
    Allocate(6);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return alloc().lifetimeSeconds(); }), 6u);
    for (int round = 0; round < 2; ++round) {
        Advance(3999ms);
        EXPECT_TRUE(Silent());
        Advance(1ms);
        const MsRequest refresh = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
        EXPECT_TRUE(refresh.message.authenticate(key));
        EXPECT_FALSE(refresh.message.has(zor::fwt::STUN_ATTR_LIFETIME));
        Reply(MsAnswers::Allocated(refresh, key, 6));
        EXPECT_EQ(Phase(), MS_Allocation::ALLOCATED);
    }
    EXPECT_EQ(AllocDone(), 1) << "a refresh is not a new result";
}

TEST_F(MsTurnAllocationTest, UnansweredRefreshIsARelayFailureWithARelease) {
    Allocate(6);
    Advance(4000ms);
    const MsRequest refresh = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // The refresh goes out at 4000 ms and again at 4400, 4800 and 5200 ms. The failure follows at
    // 5600 ms, still inside the lifetime of 6000 ms, so the release can reach a live allocation.
    for (int retry = 0; retry < 3; ++retry) {
        Advance(400ms);
        EXPECT_EQ(Expect(zor::fwt::STUN_METHOD_ALLOCATE).message.tid, refresh.message.tid);
    }
    EXPECT_TRUE(Failures().empty());
    Advance(400ms);
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_EQ(Failures()[0], "refresh timed out");
    const MsRequest release = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // Both refresh and release are Allocate requests. What marks the release is the lifetime
    // attribute being present with the value 0.
    EXPECT_TRUE(release.message.has(zor::fwt::STUN_ATTR_LIFETIME));
    EXPECT_EQ(release.message.attr.lifetime, 0u);
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
}

TEST_F(MsTurnAllocationTest, RefusedRefreshIsARelayFailure) {
    Allocate(6);
    Advance(4000ms);
    const MsRequest refresh = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // A refusal ends the allocation at once; only silence leads to repeats. The result delivered
    // earlier stands, so AllocDone stays at 1 and the loss is reported through Failures.
    Reply(MsAnswers::Error(refresh, zor::fwt::STUN_ERR_FORBIDDEN));
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_EQ(Failures()[0], "error answer from relay");
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    EXPECT_EQ(Expect(zor::fwt::STUN_METHOD_ALLOCATE).message.attr.lifetime, 0u);
    EXPECT_EQ(AllocDone(), 1);
}

TEST_F(MsTurnAllocationTest, ClosedSocketEndsTheAllocation) {
    // Before a result: a failed allocation.
    Create();
    m_dispatcher->SyncCall([&] { alloc().onSocketClosed(); });
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    EXPECT_EQ(AllocDone(), 1);
    // No result had been delivered when the socket closed, so this counts as a failed allocation
    // and not as a relay failure.
    EXPECT_TRUE(Failures().empty());
}

TEST_F(MsTurnAllocationTest, ClosedSocketAfterAllocationIsARelayFailure) {
    Allocate();
    // The same call after a result takes the other path and reports a relay failure with its
    // reason.
    m_dispatcher->SyncCall([&] { alloc().onSocketClosed(); });
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_EQ(Failures()[0], "media socket closed");
}

TEST_F(MsTurnAllocationTest, RefreshDelayIsTwoThirdsCappedAt24Hours) {
    // Lifetimes are in seconds and delays in milliseconds, rounded down: 1 s gives 2000 / 3 = 666.
    // The cap takes effect above 129600 s, so 200000 s gives 86400000 instead of 133333333. The
    // largest value must also give the cap, although even twice that lifetime does not fit in 64
    // bits.
    struct {
        std::uint64_t lifetime;
        std::uint64_t delay;
    } const cases[] = {{6, 4000},        {600, 400000},      {1, 666},
                       {0, 0},           {200000, 86400000}, {0xFFFFFFFFull, 86400000},
                       {~0ull, 86400000}};
    for (const auto& c : cases) {
        EXPECT_EQ(MS_Allocation::refreshDelayMs(c.lifetime), c.delay) << c.lifetime;
    }
}

TEST_F(MsTurnAllocationTest, DestinationSetBeforeAllocationIsDeferred) {
    Create();
    const inet_address peer = inet_address::from_string("127.0.0.1:7000");
    // There is no allocation to attach the destination to yet, so it is kept. Once the Allocate
    // succeeds, the client goes straight on to SETTING_DST without another call.
    m_dispatcher->SyncCall([&] { alloc().setDestination(peer, false); });
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n"));
    Reply(MsAnswers::Allocated(Expect(zor::fwt::STUN_METHOD_ALLOCATE), key, 600));
    EXPECT_EQ(Phase(), MS_Allocation::SETTING_DST);
    const MsRequest setDst = Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
    EXPECT_EQ(setDst.message.attr.destAddress, peer);
    EXPECT_EQ(setDst.message.attr.userName, "user");
    EXPECT_TRUE(setDst.message.authenticate(key));
    // A second destination leaves the first in force.
    m_dispatcher->SyncCall(
        [&] { alloc().setDestination(inet_address::from_string("127.0.0.1:7001"), false); });
    // This success belongs to the first request and completes the first destination. The second
    // one was neither stored nor queued, so no further request follows.
    Reply(MsAnswers::Success(setDst, key));
    EXPECT_EQ(Phase(), MS_Allocation::DST_SET);
    EXPECT_EQ(alloc().destination(), peer);
    EXPECT_TRUE(Silent());
}

TEST_F(MsTurnAllocationTest, RefreshGoesOnInDstSetFromTheAllocationTime) {
    Allocate(6);
    Advance(1000ms);
    SetDestination(inet_address::from_string("127.0.0.1:7000"));
    // The refresh stays due 4000 ms after the allocation: 1000 ms before the destination was set,
    // then 2999 and 1. If setting a destination restarted the timer, nothing would be sent at this
    // point.
    Advance(2999ms);
    EXPECT_TRUE(Silent());
    Advance(1ms);
    const MsRequest refresh = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    Reply(MsAnswers::Allocated(refresh, key, 6));
    EXPECT_EQ(Phase(), MS_Allocation::DST_SET);
    Advance(4000ms);
    Expect(zor::fwt::STUN_METHOD_ALLOCATE);
}

// A nonce that goes stale during the call is renewed, with the key bound to
// it under MS-VERSION 3.
class MsTurnStaleNonceTest
    : public MsTurnFixture,
      public ::testing::WithParamInterface<std::tuple<zor::fwt::MSVersion, bool>> {};

TEST_P(MsTurnStaleNonceTest, RefreshGoesAgainWithTheNewNonce) {
    const auto [version, withDestination] = GetParam();
    // The refresh must work the same with and without a destination, and afterwards the client has
    // to be back in the phase it refreshed from.
    const MS_Allocation::Phase steady =
        withDestination ? MS_Allocation::DST_SET : MS_Allocation::ALLOCATED;
    auto keyFor = [&](const std::string& nonce) {
        return version > 2 ? STUN_Message::keyDigest("user", "corp-realm", "secret", nonce)
                           : LegacyKey();
    };
    Create();
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n1", version));
    key = keyFor("n1");
    Reply(MsAnswers::Allocated(Expect(zor::fwt::STUN_METHOD_ALLOCATE), key, 6, version));
    if (withDestination) {
        const inet_address peer = inet_address::from_string("127.0.0.1:7000");
        m_dispatcher->SyncCall([&] { alloc().setDestination(peer, false); });
        Settle();
        Reply(MsAnswers::Success(Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION), key,
                                 version));
    }
    // Stops here if the setup did not reach the expected phase, since the timing and requests
    // checked below would then mean nothing.
    ASSERT_EQ(Phase(), steady);
    Advance(4000ms);
    const MsRequest refresh = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    STUN_Message stale = MsAnswers::Error(refresh, zor::fwt::STUN_ERR_STALE_NONCE);
    // The error itself carries the new nonce, so the client can repeat the refresh straight away.
    // It need not fall back to an unauthenticated request as it does before the allocation exists.
    stale.nonce("n2");
    Reply(stale);
    const MsRequest again = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(again.message.attr.nonce, "n2");
    EXPECT_NE(again.message.tid, refresh.message.tid);
    // For version 3 the repeated refresh must be signed with a key derived from the new nonce; for
    // version 2 this assignment yields the same key as before. The answer below is signed with it
    // as well.
    key = keyFor("n2");
    EXPECT_TRUE(again.message.authenticate(key));
    Reply(MsAnswers::Allocated(again, key, 6, version));
    EXPECT_EQ(Phase(), steady);
    EXPECT_TRUE(Failures().empty());
    EXPECT_EQ(AllocDone(), 1);
}

// Two versions, each with and without a destination, give four cases.
INSTANTIATE_TEST_SUITE_P(Cases, MsTurnStaleNonceTest,
                         ::testing::Combine(::testing::Values(zor::fwt::MS_ICE2,
                                                              zor::fwt::MS_ICE2_SHA256),
                                            ::testing::Bool()));

struct SetDstFailure {
    // Becomes the last part of the test's name, so it has to be unique in the list and contain
    // only characters that GoogleTest allows there.
    const char* name;
    bool answer;  // an error answer, else none
    const char* reason;
};

class MsTurnSetDstFailureTest : public MsTurnFixture,
                                public ::testing::WithParamInterface<SetDstFailure> {};

TEST_P(MsTurnSetDstFailureTest, IsARelayFailure) {
    const SetDstFailure c = GetParam();
    Allocate();
    m_dispatcher->SyncCall(
        [&] { alloc().setDestination(inet_address::from_string("127.0.0.1:7000"), false); });
    Settle();
    const MsRequest setDst = Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
    if (c.answer) {
        STUN_Message refusal = MsAnswers::Answer(setDst, zor::fwt::STUN_ERROR_RESPONSE);
        refusal.error(zor::fwt::STUN_ERR_FORBIDDEN);
        refusal.msVersion(zor::fwt::MS_ICE2);
        // The integrity value goes in last because it covers the attributes placed before it. The
        // refusal has to be signed with the current key, as a genuine answer from the relay would
        // be.
        refusal.messageIntegrity(key);
        Reply(refusal);
    } else {
        // Like an Allocate, the request is sent four times with one id, and the failure follows
        // 1600 ms after the first send.
        for (int retry = 0; retry < 3; ++retry) {
            Advance(400ms);
            EXPECT_EQ(Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION).message.tid,
                      setDst.message.tid);
        }
        Advance(400ms);
    }
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_EQ(Failures()[0], c.reason);
    // Both ways of failing end with a release, because the relay still holds the allocation even
    // though no destination could be set.
    const MsRequest release = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(release.message.attr.lifetime, 0u);
}

// The last argument names each case after its field, as in
// Cases/MsTurnSetDstFailureTest.IsARelayFailure/Refused, so a failing case can be recognised
// without counting indices.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsTurnSetDstFailureTest,
    ::testing::Values(SetDstFailure{"Refused", true, "set active destination refused"},
                      SetDstFailure{"Unanswered", false, "set active destination unanswered"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MsTurnAllocationTest, TerminateSendsAReleaseOnlyOnceAllocated) {
    Create();
    Advance(200ms);
    Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // Ending on purpose before an allocation exists is quiet: no release goes to the relay and no
    // failure is reported.
    m_dispatcher->SyncCall([&] { alloc().terminate(); });
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    EXPECT_TRUE(Silent());
    EXPECT_TRUE(Failures().empty());
}

TEST_F(MsTurnAllocationTest, PhaseNames) {
    // The position in the array is the number passed to phase2str, so this pins the order of the
    // phases too. Adding or moving a phase means changing this list and the bound below; 11 is the
    // first number without a name.
    const char* const names[] = {"INITIAL_REQ", "ALLOC_REQ",   "ALLOCATED",       "BW_COMMIT",
                                 "SETTING_DST", "DST_SET",     "LOCAL_BW_COMMIT", "LOCAL_BW_KEEP",
                                 "INOP",        "TCP_CONNECT", "HTTP_CONNECT"};
    for (std::uint32_t i = 0; i < 11; ++i) {
        EXPECT_STREQ(MS_Allocation::phase2str(i), names[i]);
    }
    EXPECT_STREQ(MS_Allocation::phase2str(11), "???");
}

// --- bandwidth management ---

class MsTurnBandwidthTest : public MsTurnFixture {
protected:
    // The configuration is filled in the constructor so that it is in place before a test body
    // calls Create or Allocate. The four amounts all differ, so a mixed-up field shows.
    MsTurnBandwidthTest() {
        bwConfig = std::make_shared<zor::fwt::MSBandwidthConfiguration>();
        bwConfig->amount = {100, 200, 300, 400};
        bwConfig->remoteSite = inet_address::from_string("127.0.0.9:9000");
        bwConfig->sipCallId = "call-123";
        bwConfig->localSite = inet_address::from_string("0.0.0.0:5060");
    }

    static std::array<std::uint8_t, 16> ReservationId(std::uint8_t fill) {
        std::array<std::uint8_t, 16> id;
        id.fill(fill);
        return id;
    }
    // Answers a Commit with a reservation id.
    void AnswerCommit(const MsRequest& commit, std::uint8_t fill) {
        STUN_Message answer = MsAnswers::Success(commit, key);
        const auto id = ReservationId(fill);
        answer.setBWMReservationIdentifier(id.data());
        Reply(answer);
    }
};

TEST_F(MsTurnBandwidthTest, ReservationCheckCommitUpdatesAndRelease) {
    Create();
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n"));
    const MsRequest check = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    const auto& a = check.message.attr;
    // With bandwidth management configured, the authenticated Allocate doubles as the reservation
    // check, so no extra round trip is needed before the result.
    EXPECT_EQ(a.msBWMMessageType, zor::fwt::MS_BWM_RESERVATION_CHECK);
    EXPECT_EQ(a.msBWMReservationAmount, (zor::fwt::MsBWMReservationAmount{100, 200, 300, 400}));
    EXPECT_EQ(a.bandwidth, 200u) << "the maximum send bandwidth";
    EXPECT_EQ(a.msRemoteSiteAddress, bwConfig->remoteSite);
    EXPECT_FALSE(check.message.has(zor::fwt::STUN_ATTR_MS_RMT_RELAY_ADDRESS));
    EXPECT_EQ(a.msLocalSiteAddress, inet_address::from_string("127.0.0.1:5060"));
    EXPECT_FALSE(check.message.has(zor::fwt::STUN_ATTR_MS_LCL_RELAY_ADDRESS));
    EXPECT_EQ(a.msLocationSelf, zor::fwt::MS_LOCATION_INTERNET);
    EXPECT_EQ(a.sipCallId, "call-123");
    EXPECT_TRUE(check.message.authenticate(key));

    Reply(AllocatedWithBandwidth(check, 600));
    const zor::fwt::FWT_Addresses result = alloc().firstResult();
    // Has to be an assertion that stops the test, since the lines below dereference the response.
    ASSERT_TRUE(result.bandwidthResponse);
    EXPECT_EQ(result.bandwidthResponse->localSite, (zor::fwt::MsRSVPResponse{1, 2000, 3000}));
    EXPECT_EQ(result.bandwidthResponse->remoteSite, (zor::fwt::MsRSVPResponse{1, 4000, 5000}));
    EXPECT_EQ(result.bandwidthResponse->localRelaySite, zor::fwt::MsRSVPResponse{});

    const inet_address peer = inet_address::from_string("127.0.0.1:7000");
    m_dispatcher->SyncCall([&] { alloc().setDestination(peer, false); });
    Settle();
    // The order is fixed: the reservation is committed first, and only its answer lets the
    // destination request go out. The phases run from BW_COMMIT through SETTING_DST to DST_SET.
    EXPECT_EQ(Phase(), MS_Allocation::BW_COMMIT);
    const MsRequest commit = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(commit.message.attr.msBWMMessageType, zor::fwt::MS_BWM_RESERVATION_COMMIT);
    EXPECT_FALSE(commit.message.has(zor::fwt::STUN_ATTR_MS_SIP_CALL_ID));
    EXPECT_EQ(commit.message.attr.msLocalRelaySiteAddress,
              inet_address::from_string("127.0.0.1:50000"));
    AnswerCommit(commit, 0x5A);
    EXPECT_EQ(Phase(), MS_Allocation::SETTING_DST);
    const MsRequest setDst = Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
    Reply(MsAnswers::Success(setDst, key));
    EXPECT_EQ(Phase(), MS_Allocation::DST_SET);

    // A new amount goes with the next Update.
    m_dispatcher->SyncCall([&] { alloc().setBandwidth({1, 2, 3, 4}); });
    Settle();
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return alloc().bandwidth(); }), 4u);
    for (int round = 0; round < 2; ++round) {
        // Updates come every 19 s. Two rounds take 38 s, far less than the 400 s after which a
        // lifetime of 600 s calls for a refresh, so no refresh gets mixed in with them.
        Advance(18999ms);
        EXPECT_TRUE(Silent());
        Advance(1ms);
        const MsRequest update = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
        EXPECT_EQ(update.message.attr.msBWMMessageType, zor::fwt::MS_BWM_RESERVATION_UPDATE);
        // The reservation id from the Commit's answer has to be remembered and repeated in each
        // Update; the site addresses are not sent again.
        EXPECT_EQ(update.message.attr.msBWMReservationId, ReservationId(0x5A));
        EXPECT_EQ(update.message.attr.msBWMReservationAmount,
                  (zor::fwt::MsBWMReservationAmount{1, 2, 3, 4}));
        EXPECT_FALSE(update.message.has(zor::fwt::STUN_ATTR_MS_RMT_SITE_ADDRESS));
        Reply(MsAnswers::Success(update, key));
        EXPECT_EQ(Phase(), MS_Allocation::DST_SET);
    }

    m_dispatcher->SyncCall([&] { alloc().terminate(); });
    // With a reservation in force, the release is also an Update with all amounts zero, so one
    // message gives back both the allocation and the reserved bandwidth.
    const MsRequest release = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(release.message.attr.lifetime, 0u);
    EXPECT_TRUE(release.message.has(zor::fwt::STUN_ATTR_LIFETIME));
    EXPECT_EQ(release.message.attr.msBWMMessageType, zor::fwt::MS_BWM_RESERVATION_UPDATE);
    EXPECT_EQ(release.message.attr.msBWMReservationAmount, zor::fwt::MsBWMReservationAmount{});
    EXPECT_TRUE(Failures().empty());
}

TEST_F(MsTurnBandwidthTest, RemoteRelaySiteIsSentOnlyWhenThePairUsesIt) {
    bwConfig->remoteRelaySite = inet_address::from_string("127.0.0.8:8000");
    // Runs a complete allocation for each value inside one test, so everything the first pass
    // leaves behind must be cleared before the second begins.
    for (const bool remoteRelay : {true, false}) {
        Allocate();
        m_dispatcher->SyncCall([&] {
            alloc().setDestination(inet_address::from_string("127.0.0.1:7000"), remoteRelay);
        });
        Settle();
        const MsRequest commit = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
        EXPECT_EQ(commit.message.has(zor::fwt::STUN_ATTR_MS_RMT_RELAY_ADDRESS), remoteRelay);
        if (remoteRelay) {
            EXPECT_EQ(commit.message.attr.msRemoteRelaySiteAddress, bwConfig->remoteRelaySite);
        }
        m_dispatcher->SyncCall([&] { owner.slot->terminate_blocking(owner.slot); });
        // The release has to be taken off the server's queue, or the second pass would read it as
        // its own first request.
        Expect(zor::fwt::STUN_METHOD_ALLOCATE);  // the release
        // This count and the owner's received count are compared by the waits, so they must go
        // back to zero together. Resetting just one would make a wait end too early or never be
        // met.
        answers = 0;
        owner.Locked([](auto& o) {
            o.received = 0;
            return 0;
        });
    }
}

TEST_F(MsTurnBandwidthTest, UnansweredUpdatesAreARelayFailure) {
    Allocate();
    m_dispatcher->SyncCall(
        [&] { alloc().setDestination(inet_address::from_string("127.0.0.1:7000"), true); });
    Settle();
    AnswerCommit(Expect(zor::fwt::STUN_METHOD_ALLOCATE), 1);
    Reply(MsAnswers::Success(Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION), key));
    // Four Updates, at 19, 38, 57 and 76 s, may go unanswered without a report. The failure comes
    // at 95 s, when the next one would be due.
    for (int update = 0; update < 4; ++update) {
        Advance(19000ms);
        Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    }
    EXPECT_TRUE(Failures().empty());
    Advance(19000ms);
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_EQ(Failures()[0], "bandwidth updates unanswered");
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
}

TEST_F(MsTurnBandwidthTest, UnansweredCommitIsARelayFailure) {
    Allocate();
    m_dispatcher->SyncCall(
        [&] { alloc().setDestination(inet_address::from_string("127.0.0.1:7000"), false); });
    Settle();
    Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    // Losing the Commit altogether is fatal after four sends, 1600 ms in total. A refused Commit,
    // by contrast, lets the call go on without a reservation.
    for (int retry = 0; retry < 3; ++retry) {
        Advance(400ms);
        EXPECT_EQ(Expect(zor::fwt::STUN_METHOD_ALLOCATE).message.attr.msBWMMessageType,
                  zor::fwt::MS_BWM_RESERVATION_COMMIT);
    }
    Advance(400ms);
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_EQ(Failures()[0], "bandwidth commit unanswered");
}

TEST_F(MsTurnBandwidthTest, RefusedCommitStillSetsTheDestination) {
    Allocate();
    m_dispatcher->SyncCall(
        [&] { alloc().setDestination(inet_address::from_string("127.0.0.1:7000"), false); });
    Settle();
    const MsRequest commit = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    STUN_Message refusal = MsAnswers::Answer(commit, zor::fwt::STUN_ERROR_RESPONSE);
    refusal.error(zor::fwt::STUN_ERR_INSUFFICIENT_CAPACITY);
    refusal.msVersion(zor::fwt::MS_ICE2);
    refusal.messageIntegrity(key);
    // The refusal costs only the reservation. The client drops its bandwidth configuration and
    // carries on with the destination.
    Reply(refusal);
    EXPECT_EQ(Phase(), MS_Allocation::SETTING_DST);
    EXPECT_FALSE(m_dispatcher->SyncCall([&] { return alloc().bandwidthConfiguration(); }));
    Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
}

TEST_F(MsTurnBandwidthTest, AllocationWithoutReservationAnswersDropsBandwidthManagement) {
    Create();
    Advance(200ms);
    Reply(MsAnswers::Challenge(Expect(zor::fwt::STUN_METHOD_ALLOCATE), "n"));
    // The plain success has no reservation answers, although the request asked for a check. The
    // client takes this as a relay without bandwidth management and later skips the Commit.
    Reply(MsAnswers::Allocated(Expect(zor::fwt::STUN_METHOD_ALLOCATE), key, 600));
    EXPECT_FALSE(alloc().firstResult().bandwidthResponse);
    m_dispatcher->SyncCall(
        [&] { alloc().setDestination(inet_address::from_string("127.0.0.1:7000"), false); });
    Settle();
    Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);  // no Commit first
}

TEST_F(MsTurnBandwidthTest, LocalCommitKeepsTheReservationWithUpdates) {
    Allocate();
    m_dispatcher->SyncCall([&] { alloc().localBwCommit(false); });
    Settle();
    EXPECT_EQ(Phase(), MS_Allocation::LOCAL_BW_COMMIT);
    // After a local commit the allocation no longer offers a relayed address, and the Commit
    // leaves out the relay address that it carries ahead of a destination.
    EXPECT_FALSE(alloc().relayedAddress().is_address_specified());
    const MsRequest commit = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(commit.message.attr.msBWMMessageType, zor::fwt::MS_BWM_RESERVATION_COMMIT);
    EXPECT_FALSE(commit.message.has(zor::fwt::STUN_ATTR_MS_LCL_RELAY_ADDRESS));
    AnswerCommit(commit, 7);
    // A non-zero reservation id moves the client to LOCAL_BW_KEEP, where no destination is
    // requested but the Updates continue every 19 s with that id.
    EXPECT_EQ(Phase(), MS_Allocation::LOCAL_BW_KEEP);
    Advance(19000ms);
    const MsRequest update = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(update.message.attr.msBWMReservationId, ReservationId(7));
}

TEST_F(MsTurnBandwidthTest, LocalCommitWithAZeroReservationTerminates) {
    Allocate();
    m_dispatcher->SyncCall([&] { alloc().localBwCommit(false); });
    Settle();
    // An id of sixteen zero bytes means there is no reservation to keep up. With nothing left to
    // hold the allocation for, the client releases it instead of entering LOCAL_BW_KEEP.
    AnswerCommit(Expect(zor::fwt::STUN_METHOD_ALLOCATE), 0);
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    const MsRequest release = Expect(zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(release.message.attr.lifetime, 0u);
}

TEST_F(MsTurnAllocationTest, LocalCommitWithoutBandwidthManagementTerminates) {
    Allocate();
    // This suite sets no bandwidth configuration, so there is nothing to commit. The call goes
    // straight to the release without sending a Commit first.
    m_dispatcher->SyncCall([&] { alloc().localBwCommit(true); });
    Settle();
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    EXPECT_EQ(Expect(zor::fwt::STUN_METHOD_ALLOCATE).message.attr.lifetime, 0u);
}

}  // namespace
}  // namespace zor::medialib::turn::test
