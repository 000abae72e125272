/*
 * Tests the STUN filters of a media path against a scripted peer, on a dispatcher whose clock
 * moves only when a test advances it. A datagram goes in through the receive filter and comes out
 * as media at the sink, as an answer or probe on the wire, or as a report to the ICE handlers, and
 * each test compares these three ends. Setting credentials is what enables the filter, so a test
 * that wants ICE handling calls Start before it delivers or probes. The last part joins two such
 * paths back to back and lets them check each other.
 */
#include "zor/medialib/transport/StunFilter.h"

#include "StunFilterTestSupport.h"

#include "zor/base/Clock.h"
#include "zor/fwt/FWT_Addresses.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/transport/AuthenticatedSourceListener.h"

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/SettingKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::MakeAnswer;
using test::MakeCheck;
using test::ParseSent;
using test::PeerCheck;
using test::RecordingIceHandlers;
using test::StunPath;
using zor::fwt::STUN_Message;
using zor::net::ConnectionDesc;
using zor::net::inet_address;

// Each side's check names the receiver first and is keyed with the receiver's password. A peer's
// check therefore carries "LOCALUFRAG:remoteufrag" under kLocalPassword, while our probe carries
// "remoteufrag:LOCALUFRAG" under kRemotePassword.
const std::string kLocalUser = "LOCALUFRAG";
const std::string kLocalPassword = "localpassword0123456789";
const std::string kRemoteUser = "remoteufrag";
const std::string kRemotePassword = "remotepassword0123456789";
const inet_address kLocal({127, 0, 0, 1}, 40000);
const inet_address kRemote({127, 0, 0, 1}, 50000);
// Serves as the mapped address in scripted answers, and in the source tests as a sender that is
// not kRemote.
const inet_address kMapped({203, 0, 113, 5}, 6000);

// Described from our end, as on arrival: local is where the datagram came in, remote is who sent
// it. An answer must go out with the same two addresses in the same places.
ConnectionDesc FromRemote(zor::net::InetTransportType transport = zor::net::ITT_UDP,
                          const inet_address& remote = kRemote) {
    return zor::net::make_connection_desc(transport, kLocal, remote);
}

// Whole milliseconds of the monotonic clock that Advance moves, so differences between two
// readings can be compared exactly.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(zor::base::MonotonicNow()).count();
}

// One path with its recorder and its send times. The path exists from construction but stays
// disabled until Start, so tests of the disabled filter simply skip Start.
class StunFilterTest : public zor::net::test::DispatcherFixture {
protected:
    StunFilterTest() {
        // The sink calls this after it has stored the datagram, so sendTimes[i] is the time of
        // Sent()[i]. That match ends once a test calls wire.Clear(), which leaves sendTimes as it
        // was.
        path->wire.forward = [this](const test::WireDatagram&) { sendTimes.push_back(NowMs()); };
    }
    ~StunFilterTest() override {
        // Released on the dispatcher, so neither object goes away while a task there is still
        // using it.
        m_dispatcher->SyncCall([this] {
            handlers.reset();
            path.reset();
        });
    }

    // Handlers on the dispatcher, credentials set (which enables the filter)
    // and the remote user known.
    void Start(bool controlling = true, std::uint64_t tieBreaker = 10, bool provisional = false,
               bool withDispatcher = true) {
        // Left out only by the test that wants probes refused for lack of a dispatcher.
        if (withDispatcher) {
            path->rx.SetDispatcher(dispatcher);
        }
        m_dispatcher->SyncCall([&] {
            // The handlers get the path as a weak pointer, so they don't keep it alive; the
            // fixture's own pointer does.
            handlers = std::make_shared<RecordingIceHandlers>(
                std::weak_ptr<zor::fwt::IceMediaChannel>(path), nullptr, controlling, tieBreaker);
            handlers->SetProvisional(provisional);
            // Runs between creating the handlers and setting the credentials, so that the filters
            // a test installs are in place before the first check can be processed.
            configure();
            handlers->SetConnCheckCredentials(kLocalUser, kLocalPassword);
            handlers->updateICERemoteUsers({kRemoteUser});
        });
        // Nothing has advanced the clock during setup, so this is also the time at which the
        // filter was enabled.
        start = NowMs();
    }

    // Hands the datagram over on the dispatcher itself, where STUN is handled, then lets the work
    // it posted finish. When this returns, answers and reports are there to be examined, and the
    // clock has not moved.
    void Deliver(const std::vector<std::uint8_t>& bytes,
                 const ConnectionDesc& from = FromRemote()) {
        m_dispatcher->SyncCall([&] { (void)path->Receive(bytes, from); });
        Settle();
    }

    // The only datagram sent since the last call, parsed.
    bool LastAnswer(STUN_Message& answer) {
        // Takes the newest datagram on the wire and removes nothing, so a test that has already
        // sent something must clear the wire first or compare counts. False means that nothing was
        // sent, and the message is then left untouched.
        auto sent = path->wire.Sent();
        if (sent.empty()) {
            return false;
        }
        answerBytes = sent.back().bytes;  // authenticate reads the parsed buffer
        EXPECT_EQ(ParseSent(answerBytes, answer), zor::fwt::STUN_ERR_SUCCESS);
        return true;
    }

    // The remote candidate gets the opposite transport, so an active local end is paired with a
    // passive remote one. The state is set by hand because the tests submit pairs directly instead
    // of letting a check list pick them.
    std::shared_ptr<zor::fwt::IceCandidatePair> MakePair(
        zor::net::InetTransportType transport = zor::net::ITT_UDP, bool nominated = false) {
        auto pair = std::make_shared<zor::fwt::IceCandidatePair>();
        pair->local = test::HostCandidate(transport, kLocal);
        pair->remote = test::HostCandidate(zor::net::InetOppositeTransport(transport), kRemote);
        pair->remoteCredentials = {kRemoteUser, kRemotePassword};
        pair->nominated = nominated;
        pair->state = zor::fwt::ICE_PAIR_IN_PROGRESS;
        return pair;
    }

    // Moves the time origin to the submission, so sendTimes[i] - start is a check's offset in the
    // probe's schedule.
    void Probe(const std::shared_ptr<zor::fwt::IceCandidatePair>& pair) {
        start = NowMs();
        m_dispatcher->SyncCall([&] { handlers->ConnectivityProbe(pair); });
        Settle();
        // Runs what became due at once (a nominated probe's first request)
        // without moving the clock.
        Advance(std::chrono::nanoseconds(0));
    }

    // The step sets the precision of recorded times: an event can be seen late by up to one step.
    // Tests that compare exact offsets use 1 ms; those that step by 10 ms allow 10 ms of slack.
    void RunFor(std::chrono::milliseconds total, std::chrono::milliseconds step = 1ms) {
        for (auto t = 0ms; t < total; t += step) {
            Advance(step);
        }
        Settle();
    }

    // Returns a copy made under the lock after pending work has finished, so the caller can
    // examine it while the dispatcher goes on.
    std::vector<RecordingIceHandlers::Outcome> Outcomes() {
        Settle();
        std::lock_guard lock(handlers->mutex);
        return handlers->outcomes;
    }
    std::vector<zor::fwt::IceCandidatePair> Probed() {
        Settle();
        std::lock_guard lock(handlers->mutex);
        return handlers->probed;
    }

    // Test hook called by Start on the dispatcher; it must be assigned before Start to have an
    // effect.
    std::function<void()> configure = [] {};
    // The deleter does nothing because the base fixture owns the dispatcher; this pointer only
    // satisfies interfaces that take a shared one.
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher{
        m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {}};
    std::shared_ptr<StunPath> path = std::make_shared<StunPath>();
    // Null until Start, so Outcomes, Probed and Probe may not be called before it.
    std::shared_ptr<RecordingIceHandlers> handlers;
    std::vector<std::int64_t> sendTimes;
    // A member because a parsed message still reads these bytes when it is authenticated, which
    // tests do after LastAnswer has returned.
    std::vector<std::uint8_t> answerBytes;
    std::int64_t start = 0;
};

// --- receiving ---

TEST_F(StunFilterTest, MsKeepAliveIsDroppedEvenWhenDisabledAndAChangedOnePasses) {
    // Start is not called, so the drop does not depend on ICE being enabled.
    std::vector<std::uint8_t> keepAlive(kMSKeepAliveDatagram.begin(), kMSKeepAliveDatagram.end());
    Deliver(keepAlive);
    EXPECT_EQ(path->media.Count(), 0u);
    // One changed byte is enough to make it ordinary data: the filter compares the whole datagram,
    // not just its length or its beginning.
    keepAlive[30] = 1;
    Deliver(keepAlive);
    EXPECT_EQ(path->media.Count(), 1u);
}

TEST_F(StunFilterTest, DisabledFilterPassesEverythingElseUnchanged) {
    // This check would be answered by an enabled filter. Without Start it has to reach the sink
    // byte for byte, with nothing sent back.
    const auto check = MakeCheck({kLocalUser + ":" + kRemoteUser, kLocalPassword});
    Deliver(check);
    Deliver({0x80, 0x00, 0x00, 0x01});
    ASSERT_EQ(path->media.Count(), 2u);
    EXPECT_EQ(path->media.got[0].bytes, check);
    EXPECT_TRUE(path->wire.Sent().empty());
}

// One incoming check and its expected fate. A refused check is either dropped in silence or
// answered with an error, and it reaches media only if the filter does not take it for STUN.
struct AnswerCase {
    const char* what;
    PeerCheck check;
    // 0: no answer; 1: success; else the error code.
    unsigned answer;
    // Whether the answer carries MESSAGE-INTEGRITY; false as well when there is no answer.
    bool integrity;
    bool toMedia;
};

class StunFilterAnswer : public StunFilterTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(StunFilterAnswer, AnswersOnlyChecksThatPassEveryTest) {
    // The local address is listed with port 0 while the datagram arrives on port 40000, so the
    // refusal also shows that the port plays no part in the match.
    configure = [this] {
        handlers->SetFilteredRemoteCandidates({"banned"});
        handlers->SetFilteredLocalAddresses({inet_address({127, 0, 0, 9}, 0)});
    };
    Start();
    const AnswerCase& c = GetParam();
    ConnectionDesc from = FromRemote();
    // This id is not in the filtered list; here it only marks the case that arrives on 127.0.0.9.
    // The expected code is therefore 275 for the address, not 274 for the candidate.
    if (c.check.candidateId == "local-banned") {
        from.local = inet_address({127, 0, 0, 9}, 40000);
    }
    Deliver(MakeCheck(c.check), from);
    EXPECT_EQ(path->media.Count(), c.toMedia ? 1u : 0u) << c.what;
    STUN_Message answer;
    const bool answered = LastAnswer(answer);
    // Fatal on a mismatch, since the checks below would otherwise read an empty message or the
    // back of an empty list.
    ASSERT_EQ(answered, c.answer != 0) << c.what;
    const auto probed = Probed();
    // A check dropped in silence must not reach ICE either.
    if (!answered) {
        EXPECT_TRUE(probed.empty());
        return;
    }
    EXPECT_TRUE(answer.has(zor::fwt::STUN_ATTR_FINGERPRINT)) << c.what;
    EXPECT_EQ(answer.attr.userName, c.check.userName) << c.what;
    EXPECT_EQ(answer.has(zor::fwt::STUN_ATTR_MESSAGE_INTEGRITY), c.integrity) << c.what;
    if (c.integrity) {
        // The answer is keyed with the same password as the request, which is ours and not the
        // peer's.
        EXPECT_TRUE(answer.authenticate(kLocalPassword)) << c.what;
    }
    // The answer leaves from the address the check arrived on and goes to the one it came from, so
    // it travels the path being tested.
    const auto sent = path->wire.Sent().back().connection;
    EXPECT_EQ(sent.remote, from.remote);
    EXPECT_EQ(sent.local, from.local);
    EXPECT_TRUE(sent.unthrottled);
    if (c.answer == 1) {
        EXPECT_EQ(answer.msgClass, zor::fwt::STUN_SUCCESS_RESPONSE);
        // The mapped address is the source seen on the datagram, which is how the peer learns its
        // address from outside.
        EXPECT_EQ(answer.attr.xorMappedAddress, kRemote);
        ASSERT_EQ(probed.size(), 1u);
        const zor::fwt::IceCandidatePair& p = probed[0];
        EXPECT_EQ(p.local.transportType, zor::net::ITT_UDP);
        EXPECT_EQ(p.remote.transportType, zor::net::ITT_UDP);
        EXPECT_EQ(static_cast<const inet_address&>(p.local.address), kLocal);
        EXPECT_EQ(static_cast<const inet_address&>(p.remote.address), kRemote);
        // The value of the PRIORITY attribute that MakeCheck writes, not the default of
        // HostCandidate: the remote candidate is built from the check.
        EXPECT_EQ(p.remote.priority, 1853824767u);
        EXPECT_EQ(p.remoteCredentials.username, kRemoteUser);
        EXPECT_EQ(p.nominated, c.check.useCandidate);
        // The pair is reported as waiting to be checked: a peer's check does not count as a
        // success in our own direction.
        EXPECT_EQ(p.state, zor::fwt::ICE_PAIR_WAITING);
    } else {
        EXPECT_EQ(answer.msgClass, zor::fwt::STUN_ERROR_RESPONSE);
        EXPECT_EQ(answer.attr.errorCode, c.answer) << c.what;
        EXPECT_TRUE(probed.empty()) << c.what;
    }
}

// Built from two constants defined above in the same file; it must stay below them, because such
// objects are initialised in order of definition.
const std::string kGoodUser = kLocalUser + ":" + kRemoteUser;

// The values after the password are role, tie-breaker, USE-CANDIDATE, FINGERPRINT, role attribute
// and candidate id. USERNAME faults get no answer at all. A missing or wrong key gets 401 or 431
// without integrity, while 274 and 275 come after the key was verified and so are protected.
INSTANTIATE_TEST_SUITE_P(
    Checks, StunFilterAnswer,
    ::testing::Values(
        AnswerCase{"accepted", {kGoodUser, kLocalPassword}, 1, true, false},
        AnswerCase{"nominating", {kGoodUser, kLocalPassword, false, 1, true}, 1, true, false},
        AnswerCase{"no USERNAME", {"", kLocalPassword}, 0, false, false},
        AnswerCase{"USERNAME is the local fragment", {kLocalUser, kLocalPassword}, 0, false, false},
        AnswerCase{"no colon after the fragment",
                   {kLocalUser + "x" + kRemoteUser, kLocalPassword},
                   0,
                   false,
                   false},
        AnswerCase{"no remote user", {kLocalUser + ":", kLocalPassword}, 0, false, false},
        AnswerCase{
            "unknown remote user", {kLocalUser + ":stranger", kLocalPassword}, 0, false, false},
        AnswerCase{"no FINGERPRINT is media",
                   {kGoodUser, kLocalPassword, false, 1, false, false},
                   0,
                   false,
                   true},
        AnswerCase{"no MESSAGE-INTEGRITY", {kGoodUser, ""}, 401, false, false},
        AnswerCase{"wrong password", {kGoodUser, "not-the-password"}, 431, false, false},
        AnswerCase{"filtered remote candidate",
                   {kGoodUser, kLocalPassword, false, 1, false, true, true, "banned"},
                   274,
                   true,
                   false},
        AnswerCase{"arrived on a disabled local address",
                   {kGoodUser, kLocalPassword, false, 1, false, true, true, "local-banned"},
                   275,
                   true,
                   false}));

// Roles and tie-breakers of both ends, whether we refuse the check with 487, and the role we hold
// afterwards.
struct RoleCase {
    const char* what;
    bool weControl;
    std::uint64_t ours;
    bool theyControl;
    std::uint64_t theirs;
    bool conflict487;
    bool weControlAfter;
};

class StunFilterRoleConflict : public StunFilterTest,
                               public ::testing::WithParamInterface<RoleCase> {};

// A conflict exists only when both ends claim the same role, and the larger tie-breaker ends up
// controlling, with a tie counting for us. If we keep our role, the peer is told to change with
// 487: both controlling, 10 against 5. If we are the one to change, we switch and accept the
// check: both controlling, 5 against 10, answers success and leaves us controlled.
TEST_P(StunFilterRoleConflict, RepairsRolesAsRfc5245Says) {
    const RoleCase& c = GetParam();
    Start(c.weControl, c.ours);
    Deliver(MakeCheck({kGoodUser, kLocalPassword, c.theyControl, c.theirs}));
    STUN_Message answer;
    ASSERT_TRUE(LastAnswer(answer));
    if (c.conflict487) {
        EXPECT_EQ(answer.msgClass, zor::fwt::STUN_ERROR_RESPONSE) << c.what;
        EXPECT_EQ(answer.attr.errorCode, 487u) << c.what;
        EXPECT_TRUE(answer.authenticate(kLocalPassword)) << "a 487 is protected";
        // A check refused with 487 is not reported; the peer has to repeat it in its new role.
        EXPECT_TRUE(Probed().empty());
    } else {
        EXPECT_EQ(answer.msgClass, zor::fwt::STUN_SUCCESS_RESPONSE) << c.what;
        EXPECT_EQ(Probed().size(), 1u);
    }
    EXPECT_EQ(handlers->IsControlling(), c.weControlAfter) << c.what;
    std::lock_guard lock(handlers->mutex);
    // The switch is reported once with the new role, and not at all when the role stays.
    if (c.weControl != c.weControlAfter) {
        EXPECT_EQ(handlers->switches, std::vector<bool>{c.weControlAfter}) << "ICE is told";
    } else {
        EXPECT_TRUE(handlers->switches.empty());
    }
}

// The equal rows show the tie rule: with 7 on both sides we end up controlling, by a 487 if we
// already were and by switching if we were not.
INSTANTIATE_TEST_SUITE_P(
    Rfc5245, StunFilterRoleConflict,
    ::testing::Values(RoleCase{"both control, ours larger", true, 10, true, 5, true, true},
                      RoleCase{"both control, equal", true, 7, true, 7, true, true},
                      RoleCase{"both control, theirs larger", true, 5, true, 10, false, false},
                      RoleCase{"no conflict, we control", true, 5, false, 10, false, true},
                      RoleCase{"both controlled, ours larger", false, 10, false, 5, false, true},
                      RoleCase{"both controlled, equal", false, 7, false, 7, false, true},
                      RoleCase{"both controlled, theirs larger", false, 5, false, 10, true, false},
                      RoleCase{"no conflict, they control", false, 10, true, 5, false, false}));

TEST_F(StunFilterTest, OffTheDispatcherStunIsHandledThereAndMediaPassesAtOnce) {
    Start();
    const auto check = MakeCheck({kGoodUser, kLocalPassword});
    // Called on the test's thread, not through Deliver. The filter accepts the check at once and
    // leaves the work to the dispatcher.
    EXPECT_EQ(path->Receive(check, FromRemote()), Error::Success);
    EXPECT_EQ(path->Receive({0x80, 0, 0, 1}, FromRemote()), Error::Success);
    // Read before Settle on purpose: media must not wait for the dispatcher.
    EXPECT_EQ(path->media.Count(), 1u) << "media inline";
    Settle();
    STUN_Message answer;
    ASSERT_TRUE(LastAnswer(answer));
    EXPECT_EQ(answer.msgClass, zor::fwt::STUN_SUCCESS_RESPONSE);
    EXPECT_EQ(Probed().size(), 1u);
    // A response nobody waits for is still consumed there.
    EXPECT_EQ(path->Receive(MakeAnswer(check, kRemotePassword, kMapped), FromRemote()),
              Error::Success);
    Settle();
    EXPECT_EQ(path->media.Count(), 1u);
}

TEST_F(StunFilterTest, TcpCheckIsReportedForRtpAndRtcpAsPassive) {
    Start();
    // One TCP check stands for both components here, so it yields two reports, RTP first. The same
    // check over UDP yields one.
    Deliver(MakeCheck({kGoodUser, kLocalPassword}), FromRemote(zor::net::ITT_TCP_ACTIVE));
    const auto probed = Probed();
    ASSERT_EQ(probed.size(), 2u) << "no stream, so no rtcp-mux";
    EXPECT_EQ(probed[0].local.component, zor::fwt::ICE_RTP);
    EXPECT_EQ(probed[1].local.component, zor::fwt::ICE_RTCP);
    // The connection is handed in as active, and that becomes the remote end's transport; our end
    // is reported as its passive counterpart.
    for (const auto& p : probed) {
        EXPECT_EQ(p.local.transportType, zor::net::ITT_TCP_PASSIVE);
        EXPECT_EQ(p.remote.transportType, zor::net::ITT_TCP_ACTIVE);
    }
}

TEST_F(StunFilterTest, AfterDisableChecksAreAnsweredButNotReported) {
    Start();
    // Disabling ends reports and our own probes, but the peer's checks are still verified and
    // answered with success.
    path->rx.disable("");
    Deliver(MakeCheck({kGoodUser, kLocalPassword}));
    STUN_Message answer;
    ASSERT_TRUE(LastAnswer(answer));
    EXPECT_EQ(answer.msgClass, zor::fwt::STUN_SUCCESS_RESPONSE);
    EXPECT_TRUE(Probed().empty());
}

TEST_F(StunFilterTest, BindingIndicationAndUnmatchedResponseAreDiscarded) {
    Start();
    STUN_Message indication(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_INDICATION);
    // The mark matters: STUN without FINGERPRINT is passed on as media, which would fail the test
    // for another reason.
    indication.mark(zor::fwt::STUN_ATTR_FINGERPRINT);
    Deliver(indication.compose());
    // The answer is made for a request the peer would have sent, so its transaction id belongs to
    // none of our probes.
    Deliver(MakeAnswer(MakeCheck({kGoodUser, kLocalPassword}), kRemotePassword, kMapped));
    EXPECT_EQ(path->media.Count(), 0u);
    EXPECT_TRUE(path->wire.Sent().empty());
}

// Needs no lock because the checks arrive through Deliver, which returns after the filter has run.
class RecordingSource : public AuthenticatedSourceListener {
public:
    void OnAuthenticatedSource(const ConnectionDesc& connection) override {
        sources.push_back(connection.remote);
    }
    std::vector<inet_address> sources;
};

TEST_F(StunFilterTest, OnlyVerifiedChecksTeachTheSourceAndSelectedPairGatesMedia) {
    RecordingSource source;
    // The filter is given the address of a local variable, so no check may be delivered after this
    // test's body has ended.
    path->rx.setAuthenticatedSourceListener(&source);
    Start();
    // The forged check comes from kMapped and the good one from kRemote. The list must hold
    // kRemote alone, so a failed key teaches nothing.
    Deliver(MakeCheck({kGoodUser, "not-the-password"}), FromRemote(zor::net::ITT_UDP, kMapped));
    Deliver(MakeCheck({kGoodUser, kLocalPassword}));
    EXPECT_EQ(source.sources, std::vector<inet_address>{kRemote});

    // From here media is accepted from kRemote alone. The packet from kMapped is dropped and
    // counted, and the next one, from kRemote, passes.
    path->rx.setExpectedSource(kRemote);
    Deliver({0x80, 0, 0, 1}, FromRemote(zor::net::ITT_UDP, kMapped));
    Deliver({0x80, 0, 0, 2});
    ASSERT_EQ(path->media.Count(), 1u);
    EXPECT_EQ(path->media.got[0].connection.remote, kRemote);
    EXPECT_EQ(path->rx.droppedFromUnexpectedSource(), 1u);
    // The gate is for media only. This check is the second one reported; the first came from
    // kRemote before the gate was set.
    Deliver(MakeCheck({kGoodUser, kLocalPassword}), FromRemote(zor::net::ITT_UDP, kMapped));
    EXPECT_EQ(Probed().size(), 2u) << "checks from other addresses still count";
}

// The parameter is the setting that keeps tracing on outside the window.
class StunFilterNominationWindow : public StunFilterTest,
                                   public ::testing::WithParamInterface<bool> {};

TEST_P(StunFilterNominationWindow, TracesEndTenSecondsAfterNominationAndNeverShowSecrets) {
    const bool printAlways = GetParam();
    zor::test::TempDir dir;
    auto io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    long error = 0;
    ASSERT_TRUE(io.WriteLong(settingkeys::PRINT_OF_STUN_KEEP_ALIVE, printAlways ? 1 : 0, error));
    // Loaded before Start, so the setting already applies when the first check arrives.
    path->rx.loadKnowledge(io);
    // Captures from trace level upwards, so the search for secrets below covers the most detailed
    // lines too.
    zor::net::test::LogCapture log("medialib.stun", zor::log::Priority::Trace);
    Start();
    // Counts only the lines that begin with this text; other messages on the channel may come and
    // go without affecting the numbers.
    auto traced = [&] {
        std::size_t n = 0;
        for (const auto& line : log.Messages()) {
            n += line.rfind("received STUN", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    // The nominating check opens the window at 0 s. The check at 9 s falls inside it. The one at
    // 10 s finds it over and is still traced, and the next at the same moment is traced only if
    // the setting is on: 4 lines against 3.
    Deliver(MakeCheck({kGoodUser, kLocalPassword, false, 1, /*useCandidate=*/true}));
    EXPECT_EQ(traced(), 1u);
    Advance(9s);
    Deliver(MakeCheck({kGoodUser, kLocalPassword}));
    EXPECT_EQ(traced(), 2u) << "inside the window";
    Advance(1s);
    Deliver(MakeCheck({kGoodUser, kLocalPassword}));
    EXPECT_EQ(traced(), 3u) << "the first answer past the window is still traced";
    Deliver(MakeCheck({kGoodUser, kLocalPassword}));
    EXPECT_EQ(traced(), printAlways ? 4u : 3u);
    ASSERT_FALSE(log.Messages().empty());
    // Covers every captured line, not just the counted ones: neither our password nor the full
    // USERNAME may be written to the log.
    for (const auto& line : log.Messages()) {
        EXPECT_EQ(line.find(kLocalPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(kGoodUser), std::string::npos) << line;
    }
}

// Runs the window test with the setting off and then on.
INSTANTIATE_TEST_SUITE_P(PrintSTUNKeepAlive, StunFilterNominationWindow, ::testing::Bool());

// --- probes ---

TEST_F(StunFilterTest, UdpProbeSendsSixtyChecksOnItsScheduleThenTimesOut) {
    Start();
    Probe(MakePair());
    // The probe leaves the filter when it times out.
    while (path->rx.probeCountForTest() != 0 && NowMs() - start < 40000) {
        // The longest schedule is 32 + 59 x 499 + 900 = 30373 ms, so the limit of 40000 only ends
        // the loop if the probe never leaves. Steps of 1 ms are needed for the exact 32 and 900
        // below.
        Advance(1ms);
    }
    ASSERT_EQ(sendTimes.size(), 60u);
    EXPECT_EQ(sendTimes[0] - start, 32);
    // Gaps vary from 400 to 499 ms, so the test checks the range for each gap instead of fixed
    // times.
    for (std::size_t i = 1; i < sendTimes.size(); ++i) {
        EXPECT_GE(sendTimes[i] - sendTimes[i - 1], 400) << i;
        EXPECT_LE(sendTimes[i] - sendTimes[i - 1], 499) << i;
    }
    EXPECT_EQ(NowMs() - sendTimes.back(), 900) << "the last wait";
    const auto outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, zor::fwt::ICE_PROBE_TIMEOUT);
    EXPECT_EQ(path->rx.probeCountForTest(), 0u);
}

TEST_F(StunFilterTest, TcpActiveProbeSendsFifteenChecks) {
    Start();
    Probe(MakePair(zor::net::ITT_TCP_ACTIVE));
    // Enough for the longest case: 48 + 14 x 749 = 10534 ms for the fifteen checks, which leaves
    // 1466 ms for the wait after the last one.
    RunFor(12s, 1ms);
    ASSERT_EQ(sendTimes.size(), 15u);
    EXPECT_EQ(sendTimes[0] - start, 48);
    // TCP checks are spaced wider than UDP ones, 550 to 749 ms against 400 to 499, and there are
    // fewer of them.
    for (std::size_t i = 1; i < sendTimes.size(); ++i) {
        EXPECT_GE(sendTimes[i] - sendTimes[i - 1], 550) << i;
        EXPECT_LE(sendTimes[i] - sendTimes[i - 1], 749) << i;
    }
    const auto outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, zor::fwt::ICE_PROBE_TIMEOUT);
    EXPECT_EQ(path->wire.Sent()[0].connection.transport, zor::net::ITT_TCP_ACTIVE);
}

TEST_F(StunFilterTest, ProvisionalProbeRepeatsEvery900msAndNeverTimesOut) {
    Start(true, 10, /*provisional=*/true);
    Probe(MakePair());
    // More than twice the 30.4 s at which an ordinary UDP probe would have given up at the latest.
    // At 910 ms a check, 70 s still allows about 76 of them.
    RunFor(70s, 10ms);
    EXPECT_GT(sendTimes.size(), 70u);
    // Starts at 2, so the gap between the first and second check is not held to this interval.
    for (std::size_t i = 2; i < sendTimes.size(); ++i) {
        EXPECT_GE(sendTimes[i] - sendTimes[i - 1], 900) << i;
        EXPECT_LE(sendTimes[i] - sendTimes[i - 1], 910) << i;
    }
    EXPECT_TRUE(Outcomes().empty());
    // The probe is still in the filter, so it is waiting and has not ended without a report.
    EXPECT_EQ(path->rx.probeCountForTest(), 1u);
}

TEST_F(StunFilterTest, NominatedProbeSendsAtOnceWithEveryRequestNominating) {
    Start();
    Probe(MakePair(zor::net::ITT_UDP, /*nominated=*/true));
    RunFor(1s);
    ASSERT_GE(sendTimes.size(), 2u);
    // An ordinary UDP probe waits 32 ms first. This one goes out during Probe, whose Advance of
    // zero runs what is due without moving the clock.
    EXPECT_EQ(sendTimes[0], start);
    // Repeats are checked too: a nomination only in the first request would be lost along with
    // that datagram.
    for (const auto& d : path->wire.Sent()) {
        STUN_Message m;
        ASSERT_EQ(ParseSent(d.bytes, m), zor::fwt::STUN_ERR_SUCCESS);
        EXPECT_TRUE(m.has(zor::fwt::STUN_ATTR_USE_CANDIDATE));
    }
}

TEST_F(StunFilterTest, CheckCarriesTheAttributesOfItsPairAndRole) {
    // Eight different bytes, so a tie-breaker written in the wrong byte order or cut to 32 bits
    // could not pass.
    Start(true, 0x1122334455667788ull);
    auto pair = MakePair();
    Probe(pair);
    // The first check goes out at 32 ms and the second 400 ms later at the earliest, so 40 ms
    // yields exactly one datagram. Several tests below rely on this.
    RunFor(40ms);
    const auto sent = path->wire.Sent();
    ASSERT_EQ(sent.size(), 1u);
    STUN_Message m;
    unsigned consumed = 0;
    // Makes the parse itself fail if FINGERPRINT is absent; ParseSent does not ask for it.
    m.fingerprintRequired = true;
    ASSERT_EQ(m.parse(sent[0].bytes.data(), sent[0].bytes.size(), consumed,
                      zor::fwt::STUN_COMPAT_RFC5389),
              zor::fwt::STUN_ERR_SUCCESS);
    // The receiver's fragment comes first, the reverse of the order in the checks we accept.
    EXPECT_EQ(m.attr.userName, kRemoteUser + ":" + kLocalUser);
    EXPECT_TRUE(m.has(zor::fwt::STUN_ATTR_ICE_CONTROLLING));
    EXPECT_FALSE(m.has(zor::fwt::STUN_ATTR_ICE_CONTROLLED));
    EXPECT_EQ(m.attr.iceTieBreaker, 0x1122334455667788ull);
    // Low 24 bits of 2130706431 (0x7EFFFFFF), UDP 0x10000000 + UDP server
    // transport 0x08000000, IPv4 0x04800000.
    EXPECT_EQ(m.attr.icePriority, 0x00FFFFFFu | 0x18000000u | 0x04800000u);
    EXPECT_FALSE(m.has(zor::fwt::STUN_ATTR_USE_CANDIDATE));
    // Our request is keyed with the peer's password, since the peer is the one that verifies it.
    EXPECT_TRUE(m.authenticate(kRemotePassword));
    EXPECT_TRUE(m.has(zor::fwt::STUN_ATTR_FINGERPRINT));
    EXPECT_EQ(sent[0].connection.local, kLocal);
    EXPECT_EQ(sent[0].connection.remote, kRemote);
    EXPECT_TRUE(sent[0].connection.unthrottled);
}

TEST_F(StunFilterTest, LegacyIceChecksCarryTheMicrosoftAttributesBothWays) {
    // Must come before Start: the form is fixed when the filter is enabled, as the refused change
    // below shows.
    path->streamInLegacyMode = true;
    Start();
    EXPECT_EQ(path->rx.compatibility(), zor::fwt::STUN_COMPAT_LEGACY_ICE);
    path->rx.setCompatibility(zor::fwt::STUN_COMPAT_RFC5389);
    EXPECT_EQ(path->rx.compatibility(), zor::fwt::STUN_COMPAT_LEGACY_ICE) << "fixed once enabled";

    Probe(MakePair());
    RunFor(40ms);
    auto sent = path->wire.Sent();
    ASSERT_EQ(sent.size(), 1u);
    STUN_Message probe;
    ASSERT_EQ(ParseSent(sent[0].bytes, probe, zor::fwt::STUN_COMPAT_LEGACY_ICE),
              zor::fwt::STUN_ERR_SUCCESS);
    // The foundation that HostCandidate gives the local candidate.
    EXPECT_EQ(probe.attr.msCandidateId, "1");
    EXPECT_EQ(probe.attr.msImplVersion, zor::fwt::MS_ICE2_SHA256);
    // Set to the other form first, so that the comparison after authenticate proves the value was
    // written by the call.
    zor::fwt::STUN_Compatibility form = zor::fwt::STUN_COMPAT_RFC5389;
    EXPECT_TRUE(probe.authenticate(kRemotePassword, form));
    EXPECT_EQ(form, zor::fwt::STUN_COMPAT_LEGACY_ICE);

    // A legacy peer's check: the answer echoes MS-IMPL-VERSION and is
    // protected in the form the check used.
    path->wire.Clear();
    // Built by hand because MakeCheck does not write MS-IMPL-VERSION.
    STUN_Message check(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST,
                       zor::fwt::STUN_COMPAT_LEGACY_ICE);
    check.userName(kGoodUser);
    check.iceControlled(1);
    // Differs from the version our own probe announces, so the answer shows whether the peer's
    // value is echoed or ours is sent.
    check.msImplVersion(zor::fwt::MS_ICE2);
    check.messageIntegrity(kLocalPassword);
    check.mark(zor::fwt::STUN_ATTR_FINGERPRINT);
    Deliver(check.compose());
    sent = path->wire.Sent();
    // The clock stands at 40 ms, before the probe's second check is due, so the one datagram on
    // the cleared wire is the answer.
    ASSERT_EQ(sent.size(), 1u);
    answerBytes = sent[0].bytes;
    STUN_Message answer;
    ASSERT_EQ(ParseSent(answerBytes, answer, zor::fwt::STUN_COMPAT_LEGACY_ICE),
              zor::fwt::STUN_ERR_SUCCESS);
    EXPECT_EQ(answer.msgClass, zor::fwt::STUN_SUCCESS_RESPONSE);
    EXPECT_EQ(answer.attr.msImplVersion, zor::fwt::MS_ICE2);
    // Reset because the call above left the legacy form in it, which would hide an answer that
    // does not set it.
    form = zor::fwt::STUN_COMPAT_RFC5389;
    EXPECT_TRUE(answer.authenticate(kLocalPassword, form));
    EXPECT_EQ(form, zor::fwt::STUN_COMPAT_LEGACY_ICE);
}

TEST_F(StunFilterTest, AuthenticatedSuccessReportsTheMappedAddress) {
    Start();
    auto pair = MakePair();
    Probe(pair);
    RunFor(40ms);
    // at() throws if nothing was sent, so the test fails there and does not read past the end.
    const auto request = path->wire.Sent().at(0).bytes;
    // A wrong key must leave the probe running, not fail it; otherwise anybody could end a check
    // with a made-up answer. The right answer to the same request still succeeds afterwards.
    Deliver(MakeAnswer(request, "wrong-key", kMapped));
    EXPECT_TRUE(Outcomes().empty()) << "unauthenticated answers are ignored";
    Deliver(MakeAnswer(request, kRemotePassword, kMapped));
    const auto outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, zor::fwt::ICE_SUCCEEDED);
    EXPECT_EQ(static_cast<const inet_address&>(outcomes[0].mapped), kMapped);
    // The very object that was submitted comes back, not a copy, so the ICE layer can find its
    // pair by pointer.
    EXPECT_EQ(outcomes[0].pair, pair);
    EXPECT_EQ(path->rx.probeCountForTest(), 0u);
}

// RFC 8445 section 7.2.5.2.1: the answer must come from where the check went.
// A host bound to the any address may answer from another of its addresses;
// it does not send from the checked address then.
class StunFilterAnswerSource : public StunFilterTest,
                               public ::testing::WithParamInterface<inet_address> {};

TEST_P(StunFilterAnswerSource, SuccessFromAnotherAddressThanCheckedFailsTheCheck) {
    Start();
    Probe(MakePair());
    RunFor(40ms);
    // The transaction id and the key are both right and only the source is wrong. Unlike an answer
    // with a wrong key, this one ends the probe.
    Deliver(MakeAnswer(path->wire.Sent().at(0).bytes, kRemotePassword, kMapped),
            FromRemote(zor::net::ITT_UDP, GetParam()));
    const auto outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, zor::fwt::ICE_PROBE_ERROR);
    EXPECT_EQ(path->rx.probeCountForTest(), 0u);
}

// The first source differs from kRemote in the host, the second only in the port. Both must fail
// the check, so address and port are both compared.
INSTANTIATE_TEST_SUITE_P(Sources, StunFilterAnswerSource,
                         ::testing::Values(inet_address({127, 0, 0, 2}, 50000),
                                           inet_address({127, 0, 0, 1}, 50002)));

// An error code in the peer's answer and the result the ICE layer gets for it.
struct ErrorAnswerCase {
    zor::fwt::STUN_ErrorCode code;
    zor::fwt::ICEError result;
};

class StunFilterProbeError : public StunFilterTest,
                             public ::testing::WithParamInterface<ErrorAnswerCase> {};

TEST_P(StunFilterProbeError, ErrorAnswerEndsTheProbe) {
    Start();
    Probe(MakePair());
    RunFor(40ms);
    // The error answer is properly keyed, so the code in it decides the result and not a failed
    // verification.
    Deliver(MakeAnswer(path->wire.Sent().at(0).bytes, kRemotePassword, kMapped, GetParam().code));
    const auto outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, GetParam().result);
}

// Both credential errors map to the same result and a disabled candidate has its own. The last two
// rows end as the general probe error.
INSTANTIATE_TEST_SUITE_P(
    Codes, StunFilterProbeError,
    ::testing::Values(ErrorAnswerCase{zor::fwt::STUN_ERR_UNAUTHORIZED,
                                      zor::fwt::ICE_PROBE_UNAUTHORIZED},
                      ErrorAnswerCase{zor::fwt::STUN_ERR_INTEGRITY_CHECK_FAILURE,
                                      zor::fwt::ICE_PROBE_UNAUTHORIZED},
                      ErrorAnswerCase{zor::fwt::STUN_ERR_DISABLE_CANDIDATE,
                                      zor::fwt::ICE_LOCAL_CANDIDATE_DISABLED},
                      ErrorAnswerCase{zor::fwt::STUN_ERR_BAD_REQUEST, zor::fwt::ICE_PROBE_ERROR},
                      ErrorAnswerCase{zor::fwt::STUN_ERR_SERVER_ERROR, zor::fwt::ICE_PROBE_ERROR}));

TEST_F(StunFilterTest, RoleConflictAnswerSwitchesRoleAndRepeatsTheCheck) {
    Start(/*controlling=*/true);
    Probe(MakePair());
    RunFor(40ms);
    // Kept because clearing the wire would lose it, and it is needed both to build the answer and
    // to compare transaction ids.
    const auto first = path->wire.Sent().at(0).bytes;
    path->wire.Clear();
    // Only this error does not end the probe: we take the other role and send the check again.
    // Deliver does not move the clock, so a repeat seen here did not wait for the schedule.
    Deliver(MakeAnswer(first, kRemotePassword, kMapped, zor::fwt::STUN_ERR_ROLE_CONFLICT));
    EXPECT_FALSE(handlers->IsControlling());
    const auto sent = path->wire.Sent();
    ASSERT_EQ(sent.size(), 1u) << "repeated at once";
    STUN_Message again;
    ASSERT_EQ(ParseSent(sent[0].bytes, again), zor::fwt::STUN_ERR_SUCCESS);
    EXPECT_TRUE(again.has(zor::fwt::STUN_ATTR_ICE_CONTROLLED));
    STUN_Message original;
    ASSERT_EQ(ParseSent(first, original), zor::fwt::STUN_ERR_SUCCESS);
    // The new request has other content, so it needs its own id; an answer to the old one can then
    // not be taken for an answer to it.
    EXPECT_NE(again.tid, original.tid) << "a new transaction";
    EXPECT_TRUE(Outcomes().empty());
    {
        std::lock_guard lock(handlers->mutex);
        EXPECT_EQ(handlers->switches, std::vector<bool>{false});
    }
    // Answers the repeated request, not the first, and the probe then ends with its single
    // outcome.
    Deliver(MakeAnswer(sent[0].bytes, kRemotePassword, kMapped));
    ASSERT_EQ(Outcomes().size(), 1u);
    EXPECT_EQ(Outcomes()[0].result, zor::fwt::ICE_SUCCEEDED);
}

TEST_F(StunFilterTest, SendResult79EndsTheProbeWithNoConnection) {
    Start();
    // The sink still records the datagram but returns this result to the sender, as if the TCP
    // connection were not up.
    path->wire.result = Error::TcpNotEstablished;
    Probe(MakePair(zor::net::ITT_TCP_ACTIVE));
    // Long enough for the first TCP check at 48 ms, whose failed send ends the probe; there is no
    // retry to wait for.
    RunFor(100ms);
    const auto outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, zor::fwt::ICE_NO_CONNECTION);
}

TEST_F(StunFilterTest, PassiveTcpProbeWaitsForThePeersCheck) {
    Start();
    auto pair = MakePair(zor::net::ITT_TCP_PASSIVE);
    Probe(pair);
    // Five seconds of silence stays below the ten after which a deferred probe gives up.
    RunFor(5s, 10ms);
    EXPECT_TRUE(sendTimes.empty()) << "deferred";
    Deliver(MakeCheck({kGoodUser, kLocalPassword}), FromRemote(zor::net::ITT_TCP_PASSIVE));
    // The answer and, right after it, the undeferred probe.
    ASSERT_EQ(sendTimes.size(), 2u);
    STUN_Message probe;
    // Index 0 is our answer to the peer's check and index 1 our own probe, so the class must be a
    // request.
    ASSERT_EQ(ParseSent(path->wire.Sent()[1].bytes, probe), zor::fwt::STUN_ERR_SUCCESS);
    EXPECT_EQ(probe.msgClass, zor::fwt::STUN_REQUEST);
    const std::int64_t undeferred = sendTimes[1];
    RunFor(1s);
    ASSERT_GE(sendTimes.size(), 3u);
    // The probe sent out of turn restarts the wait: the next one comes 950 ms later, measured from
    // that send and not from the submission.
    EXPECT_EQ(sendTimes[2] - undeferred, 950);
}

TEST_F(StunFilterTest, DeferredProbeTimesOutAfterTenSecondsWithoutPeerCheck) {
    Start();
    Probe(MakePair(zor::net::ITT_TCP_PASSIVE));
    // The limit of 10 s plus 100 ms of room for the coarser step. No check is sent in all that
    // time.
    RunFor(10100ms, 10ms);
    EXPECT_TRUE(sendTimes.empty());
    const auto outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, zor::fwt::ICE_PROBE_TIMEOUT);
}

TEST_F(StunFilterTest, RefusedProbesComeBackWithTheirReason) {
    // Without a dispatcher.
    Start(true, 10, false, /*withDispatcher=*/false);
    // A refused probe is reported through the handlers like any other failure, without waiting for
    // the clock.
    Probe(MakePair());
    ASSERT_EQ(Outcomes().size(), 1u);
    EXPECT_EQ(Outcomes()[0].result, zor::fwt::ICE_IOCHAN_NOT_ATTACHED);

    // Each step removes the cause of the refusal before it, so the next outcome can have only the
    // new cause. Outcomes are never cleared, so each refusal adds one to the count.
    path->rx.SetDispatcher(dispatcher);
    auto noCredentials = MakePair();
    noCredentials->remoteCredentials.username.clear();
    Probe(noCredentials);
    ASSERT_EQ(Outcomes().size(), 2u);
    EXPECT_EQ(Outcomes()[1].result, zor::fwt::ICE_NO_REMOTE_CREDS);

    // This pair has both credentials and a dispatcher, so being disabled is the only reason left.
    path->rx.disable("");
    Probe(MakePair());
    ASSERT_EQ(Outcomes().size(), 3u);
    EXPECT_EQ(Outcomes()[2].result, zor::fwt::ICE_PROBING_DISABLED);
}

TEST_F(StunFilterTest, DisableWithAUserKeepsOnlyThatUsersProbes) {
    Start();
    Probe(MakePair());
    auto other = MakePair();
    // Only the user name tells the two pairs apart; their addresses are equal.
    other->remoteCredentials.username = "other";
    Probe(other);
    EXPECT_EQ(path->rx.probeCountForTest(), 2u);
    // The name given is the one to keep, so the count goes from 2 to 1. With an empty name no
    // probe is kept and it goes to 0.
    path->rx.disable(kRemoteUser);
    EXPECT_EQ(path->rx.probeCountForTest(), 1u);
    path->rx.disable("");
    EXPECT_EQ(path->rx.probeCountForTest(), 0u);
    // Long enough for several checks of a live probe, so a terminated one would have had time to
    // show itself.
    RunFor(2s, 10ms);
    EXPECT_TRUE(Outcomes().empty()) << "terminated probes report nothing";
}

// The ICE layer's check list runs on its own thread: when it gives up on a
// pair whose check is under way, the probe ends at its next expiry without a
// report.
TEST_F(StunFilterTest, ProbeEndsQuietlyWhenIceFailsItsPairOnItsOwnThread) {
    Start();
    const auto pair = MakePair();
    std::promise<void> listed;
    std::promise<void> giveUp;
    // The check list is created, used and destroyed on this thread, and the two promises fix the
    // order: the pair is listed before it is probed, and given up only after its first check is
    // out.
    std::thread ice([&] {
        zor::fwt::IceCheckList list(true, 0);
        list.addIceCandidatePair(pair);
        listed.set_value();
        giveUp.get_future().wait();
        list.eraseIceCandidatePair(pair);
    });
    listed.get_future().wait();
    Probe(pair);
    RunFor(40ms);
    // One check is out and the next is due 400 to 499 ms after it, so the pair fails while the
    // probe is waiting for an answer.
    ASSERT_EQ(sendTimes.size(), 1u);
    // Not synchronised with the filter's dispatcher, as in a call.
    giveUp.set_value();
    // Covers the next expiry, at which the probe sees the failed pair and leaves the filter.
    RunFor(2s, 10ms);
    ice.join();
    Settle();
    EXPECT_EQ(path->rx.probeCountForTest(), 0u);
    const std::size_t sent = sendTimes.size();
    // A second run of the same length: an unchanged count shows that the schedule really stopped.
    RunFor(2s, 10ms);
    EXPECT_EQ(sendTimes.size(), sent) << "no check after the pair failed";
    EXPECT_TRUE(Outcomes().empty());
}

// --- binding discovery ---

class RecordingAllocDone : public zor::fwt::STUN_TURN_AllocDone {
public:
    void onAllocDone(std::int32_t component, const zor::fwt::FWT_Addresses& first,
                     const zor::fwt::FWT_Addresses& second) override {
        // Also stores the time of the call, since when a discovery gives up is part of what is
        // tested.
        calls.push_back({component, first, second, NowMs()});
    }
    struct Call {
        std::int32_t component;
        zor::fwt::FWT_Addresses udp;
        zor::fwt::FWT_Addresses tcp;
        std::int64_t at;
    };
    std::vector<Call> calls;
};

// Lists a TURN relay first and the STUN server second, so discovery has to pick by type and not by
// position. A port of 0 means that transport is not offered. The addresses have port 0 themselves;
// the port comes from the server's udpPort or tcpPort.
std::shared_ptr<const zor::fwt::MediaRelayInfoList> StunServer(std::uint16_t udp,
                                                               std::uint16_t tcp) {
    auto list = std::make_shared<zor::fwt::MediaRelayInfoList>();
    zor::fwt::MediaRelayInfo turn;
    turn.type = zor::fwt::MEDIA_RELAY_TURN;
    turn.hostName = "turn.test";
    turn.udpPort = 3478;
    turn.addresses = {inet_address({127, 0, 0, 2}, 0)};
    list->push_back(turn);
    zor::fwt::MediaRelayInfo stun;
    stun.type = zor::fwt::MEDIA_RELAY_STUN;
    stun.hostName = "stun.test";
    stun.udpPort = udp;
    stun.tcpPort = tcp;
    stun.addresses = {inet_address({127, 0, 0, 3}, 0)};
    list->push_back(stun);
    return list;
}

TEST_F(StunFilterTest, DiscoveryWithoutAStunServerReportsEmptyResultsAtOnce) {
    // Discovery needs the dispatcher but neither handlers nor credentials, so Start is not called
    // here.
    path->rx.SetDispatcher(dispatcher);
    RecordingAllocDone done;
    path->rx.allocateChannel(&done, StunServer(0, 0), 1);
    // No time passes, so the result cannot have come from a timeout.
    Settle();
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_FALSE(done.calls[0].udp.filled());
    EXPECT_FALSE(done.calls[0].tcp.filled());
    EXPECT_TRUE(path->wire.Sent().empty());
}

TEST_F(StunFilterTest, DiscoveryAgainstASilentServerGivesUpAfterFiveRequests) {
    path->rx.SetDispatcher(dispatcher);
    RecordingAllocDone done;
    path->rx.allocateChannel(&done, StunServer(3478, 0), 1);
    Settle();
    // Taken after Settle, when the request has been picked up on the dispatcher; the clock has not
    // moved since the call.
    start = NowMs();
    RunFor(14s);
    std::vector<std::int64_t> offsets;
    for (auto t : sendTimes) {
        offsets.push_back(t - start);
    }
    // Each wait is twice the one before plus 500 ms: 500, 1500, 3500 and 7500, counted from the
    // first request at 30.
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{30, 530, 2030, 5530, 13030}));
    for (const auto& d : path->wire.Sent()) {
        EXPECT_EQ(d.connection.transport, zor::net::ITT_UDP);
        // The address of the STUN entry with its UDP port. The TURN entry has the same port
        // number, so the host shows that it was skipped.
        EXPECT_EQ(d.connection.remote, inet_address({127, 0, 0, 3}, 3478));
        EXPECT_EQ(d.connection.local, inet_address::v4_any(0));
        // 20 bytes is the bare STUN header.
        EXPECT_EQ(d.bytes.size(), 20u) << "no attributes";
    }
    ASSERT_EQ(done.calls.size(), 1u);
    // 300 ms after the fifth request at 13030.
    EXPECT_EQ(done.calls[0].at - start, 13330);
    EXPECT_FALSE(done.calls[0].udp.filled());
    EXPECT_FALSE(path->rx.discoveringForTest());
}

TEST_F(StunFilterTest, DiscoveryMovesToTheNextAddressAfterFiveRequests) {
    path->rx.SetDispatcher(dispatcher);
    // Copied because StunServer returns a list that can't be changed. The STUN entry is the last
    // one, so back() is the one that gets the second address.
    auto relays = std::make_shared<zor::fwt::MediaRelayInfoList>(*StunServer(3478, 0));
    relays->back().addresses.push_back(inet_address({127, 0, 0, 4}, 0));
    RecordingAllocDone done;
    path->rx.allocateChannel(&done, relays, 1);
    Settle();
    start = NowMs();
    // The second address starts at 13330 without the initial 30 ms, sends its fifth request 13000
    // ms later at 26330, and gives up at 26630. The tolerance of 10 is the step.
    RunFor(27s, 10ms);
    const auto sent = path->wire.Sent();
    ASSERT_EQ(sent.size(), 10u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].connection.remote,
                  inet_address({127, 0, 0, static_cast<std::uint8_t>(i < 5 ? 3 : 4)}, 3478))
            << i;
    }
    EXPECT_NEAR(sendTimes[5] - start, 13330, 10) << "300 ms after the fifth";
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_NEAR(done.calls[0].at - start, 26630, 10);
    EXPECT_FALSE(done.calls[0].udp.filled());
}

TEST_F(StunFilterTest, DiscoveryProbesFollowTheirSlotsAndReportBothResults) {
    path->rx.SetDispatcher(dispatcher);
    RecordingAllocDone done;
    path->rx.allocateChannel(&done, StunServer(3478, 3479), 3);
    Settle();
    // Lets the first request of each transport go out; the next UDP one would not follow until 530
    // ms.
    RunFor(40ms);
    const auto sent = path->wire.Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& d : sent) {
        const bool tcp = d.connection.transport == zor::net::ITT_TCP_ACTIVE;
        EXPECT_EQ(d.connection.remote.port(), tcp ? 3479 : 3478);
        STUN_Message request;
        ASSERT_EQ(ParseSent(d.bytes, request), zor::fwt::STUN_ERR_SUCCESS);
        // Carries no MESSAGE-INTEGRITY: unlike a connectivity check, discovery has no credentials
        // to verify, and the transaction id ties the answer to its request.
        zor::fwt::STUN_Message answer(zor::fwt::STUN_METHOD_BINDING,
                                      zor::fwt::STUN_SUCCESS_RESPONSE,
                                      zor::fwt::STUN_COMPAT_RFC5389, request.tid.data());
        answer.xorMappedAddress(tcp ? inet_address({198, 51, 100, 9}, 7001)
                                    : inet_address({198, 51, 100, 9}, 7000));
        Deliver(answer.compose(), zor::net::make_connection_desc(d.connection.transport, kLocal,
                                                                 d.connection.remote));
    }
    // One call with both results: the answer for the first transport alone must not trigger the
    // report.
    ASSERT_EQ(done.calls.size(), 1u);
    const auto& call = done.calls[0];
    EXPECT_EQ(call.component, zor::fwt::ICE_RTP);
    EXPECT_EQ(call.udp.reflexive, inet_address({198, 51, 100, 9}, 7000));
    // The request left with the any address, so the base can only come from the local address on
    // which the answer arrived.
    EXPECT_EQ(call.udp.base, kLocal);
    EXPECT_EQ(call.udp.related, kLocal);
    EXPECT_EQ(call.udp.transport, 1u);
    EXPECT_EQ(call.tcp.reflexive, inet_address({198, 51, 100, 9}, 7001));
    EXPECT_EQ(call.tcp.transport, 3u);
    EXPECT_EQ(path->media.Count(), 0u) << "answers are consumed";
}

TEST_F(StunFilterTest, SecondDiscoveryCancelsTheFirst) {
    path->rx.SetDispatcher(dispatcher);
    RecordingAllocDone first;
    RecordingAllocDone second;
    path->rx.allocateChannel(&first, StunServer(3478, 0), 1);
    Settle();
    // Gets the first discovery's request onto the wire, so it is cancelled while under way and not
    // merely before it began.
    RunFor(40ms);
    path->rx.allocateChannel(&second, StunServer(3478, 0), 1);
    Settle();
    RunFor(14s, 10ms);
    // A cancelled discovery does not call back, so its receiver may be gone by then. The second
    // one runs to its normal end at about 13.3 s.
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls.size(), 1u);
}

// --- keep-alives ---

TEST_F(StunFilterTest, KeepAlivesAreSentOnceWithinAHundredMilliseconds) {
    EXPECT_FALSE(path->rx.submitKeepAlive(zor::net::ITT_UDP, kLocal, kRemote)) << "no dispatcher";
    path->rx.SetDispatcher(dispatcher);
    EXPECT_TRUE(path->rx.submitKeepAlive(zor::net::ITT_UDP, kLocal, kRemote));
    // One keep-alive of a kind can be pending at a time; a second is refused, not queued.
    EXPECT_FALSE(path->rx.submitKeepAlive(zor::net::ITT_UDP, kLocal, kRemote)) << "pending";
    EXPECT_TRUE(path->rx.submitH46019KeepAlive(zor::net::ITT_UDP, kLocal, kRemote))
        << "its own slot";
    start = NowMs();
    RunFor(200ms);
    const auto sent = path->wire.Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // The delay within the 100 ms is not fixed, so the test checks the bound and not a time.
        EXPECT_LT(sendTimes[i] - start, 100);
        EXPECT_EQ(sent[i].connection.remote, kRemote);
        EXPECT_EQ(sent[i].connection.local, kLocal);
        // The two kinds may go out in either order, so each datagram is recognised by its length
        // and then compared in full.
        const bool ms = sent[i].bytes.size() == kMSKeepAliveDatagram.size();
        EXPECT_EQ(sent[i].bytes, ms ? std::vector<std::uint8_t>(kMSKeepAliveDatagram.begin(),
                                                                kMSKeepAliveDatagram.end())
                                    : std::vector<std::uint8_t>(kH46019KeepAliveDatagram.begin(),
                                                                kH46019KeepAliveDatagram.end()));
    }
    EXPECT_TRUE(path->rx.submitKeepAlive(zor::net::ITT_UDP, kLocal, kRemote)) << "slot free again";
    RunFor(200ms);
    EXPECT_EQ(path->wire.Sent().size(), 3u);
}

// The owner stops keep-alives on the dispatcher before the filters below the
// send filter go: the pending ones send nothing, new ones are refused, and
// one whose submission met the stop stays dead after a later start.
TEST_F(StunFilterTest, StoppedKeepAlivesSendNothingUntilStartedAgain) {
    path->rx.SetDispatcher(dispatcher);
    ASSERT_TRUE(path->rx.submitKeepAlive(zor::net::ITT_UDP, kLocal, kRemote));
    ASSERT_TRUE(path->rx.submitH46019KeepAlive(zor::net::ITT_UDP, kLocal, kRemote));
    // Taken before the stop, as a submission caught in the middle would hold it.
    const zor::base::SafetyFlag::Token beforeStop = path->tx.keepAliveToken();
    m_dispatcher->SyncCall([this] { path->tx.stopKeepAlives(); });
    EXPECT_FALSE(path->rx.submitKeepAlive(zor::net::ITT_UDP, kLocal, kRemote));
    EXPECT_FALSE(path->rx.submitH46019KeepAlive(zor::net::ITT_UDP, kLocal, kRemote));
    // Longer than the 100 ms within which both pending keep-alives would have been sent.
    RunFor(200ms);
    EXPECT_TRUE(path->wire.Sent().empty());

    m_dispatcher->SyncCall([this] { path->tx.startKeepAlives(); });
    // Starting again does not revive old tokens. If it did, a keep-alive submitted before the stop
    // could still go out afterwards.
    EXPECT_FALSE(beforeStop.IsAlive());
    EXPECT_TRUE(path->rx.submitKeepAlive(zor::net::ITT_UDP, kLocal, kRemote));
    RunFor(200ms);
    // One, not three: the two from before the stop are lost for good.
    EXPECT_EQ(path->wire.Sent().size(), 1u);
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

// Two agents of ours on one simulated network: what one sends reaches the
// other's receive filter as a datagram from the sender's address.
struct AgentRole {
    bool controlling;
    std::uint64_t tieBreaker;
};

// Only a's final role is listed, because b's must be the opposite in each case.
struct TwoAgentCase {
    const char* what;
    AgentRole a;
    AgentRole b;
    bool aControlsAfter;
};

// Each agent has its own path and handlers, but both share one dispatcher and one clock, so their
// checks interleave in a repeatable order.
class StunFilterTwoAgents : public zor::net::test::DispatcherFixture,
                            public ::testing::WithParamInterface<TwoAgentCase> {
protected:
    // The user name and password are the agent's own; the peer uses them to address and key its
    // checks.
    struct Agent {
        std::string user;
        std::string password;
        inet_address address;
        std::shared_ptr<StunPath> path;
        std::shared_ptr<RecordingIceHandlers> handlers;
    };

    StunFilterTwoAgents() {
        a.path = std::make_shared<StunPath>("a");
        b.path = std::make_shared<StunPath>("b");
        Wire(a, b);
        Wire(b, a);
    }
    ~StunFilterTwoAgents() override {
        // On the dispatcher, handlers before paths, so that deliveries still queued there run
        // either before this or after it with an empty path.
        m_dispatcher->SyncCall([this] {
            a.handlers.reset();
            b.handlers.reset();
            a.path.reset();
            b.path.reset();
        });
    }

    void Wire(Agent& from, Agent& to) {
        from.path->wire.forward = [this, &from, &to](const test::WireDatagram& d) {
            ASSERT_EQ(d.connection.remote, to.address);
            // Copied because the delivery runs later, when the sink's datagram no longer exists.
            auto bytes = d.bytes;
            // Local and remote change places for the receiver, and the source is the sender's own
            // address, as on a network without address translation.
            const ConnectionDesc arrival =
                zor::net::make_connection_desc(d.connection.transport, to.address, from.address);
            // Posted, not called directly, so the receiving filter never runs inside the send call
            // of the other one. By the time it runs the path may have been released, hence the
            // test.
            m_dispatcher->Post([this, &to, bytes, arrival] {
                if (to.path) {
                    (void)to.path->Receive(bytes, arrival);
                }
            });
        };
    }

    void Start(Agent& self, const Agent& peer, const AgentRole& role) {
        self.path->rx.SetDispatcher(dispatcher);
        m_dispatcher->SyncCall([&] {
            self.handlers = std::make_shared<RecordingIceHandlers>(
                std::weak_ptr<zor::fwt::IceMediaChannel>(self.path), nullptr, role.controlling,
                role.tieBreaker);
            self.handlers->SetProvisional(false);
            self.handlers->SetConnCheckCredentials(self.user, self.password);
            // Without this the peer's checks would name an unknown user and be dropped unanswered.
            self.handlers->updateICERemoteUsers({peer.user});
        });
    }

    void Probe(Agent& self, const Agent& peer) {
        auto pair = std::make_shared<zor::fwt::IceCandidatePair>();
        pair->local = test::HostCandidate(zor::net::ITT_UDP, self.address);
        pair->remote = test::HostCandidate(zor::net::ITT_UDP, peer.address);
        // The peer's credentials, since the peer verifies the check with its own password.
        pair->remoteCredentials = {peer.user, peer.password};
        pair->state = zor::fwt::ICE_PAIR_IN_PROGRESS;
        m_dispatcher->SyncCall([&] { self.handlers->ConnectivityProbe(pair); });
    }

    // Does not own the dispatcher; the base fixture does.
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher{
        m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {}};
    // The last two members start empty: the constructor makes the path and Start the handlers.
    Agent a{"AUFRAG", "a-password-0123456789abc", inet_address({127, 0, 0, 1}, 40000), {}, {}};
    Agent b{"BUFRAG", "b-password-0123456789abc", inet_address({127, 0, 0, 1}, 40002), {}, {}};
};

TEST_P(StunFilterTwoAgents, ChecksSucceedBothWaysAndRolesEndOpposite) {
    const TwoAgentCase& c = GetParam();
    Start(a, b, c.a);
    Start(b, a, c.b);
    // Both probes are under way before the clock moves, so each end meets the other's check while
    // its own is open.
    Probe(a, b);
    Probe(b, a);
    // One second in all, enough for the first checks at 32 ms and a repeat after a role conflict.
    for (int i = 0; i < 200; ++i) {
        Advance(5ms);
    }
    Settle();
    EXPECT_EQ(a.handlers->IsControlling(), c.aControlsAfter) << c.what;
    // Checked apart from the expected role of a, since two agents left in the same role is the
    // failure that role repair must prevent.
    EXPECT_NE(a.handlers->IsControlling(), b.handlers->IsControlling()) << c.what;
    for (Agent* agent : {&a, &b}) {
        std::lock_guard lock(agent->handlers->mutex);
        // Exactly one each: a 487 and the repeated check must not show up as an extra outcome.
        ASSERT_EQ(agent->handlers->outcomes.size(), 1u) << c.what << " " << agent->user;
        EXPECT_EQ(agent->handlers->outcomes[0].result, zor::fwt::ICE_SUCCEEDED) << c.what;
        // Nothing rewrites addresses on this network, so each agent is told its own address as the
        // mapped one.
        EXPECT_EQ(static_cast<const inet_address&>(agent->handlers->outcomes[0].mapped),
                  agent->address)
            << c.what;
        EXPECT_FALSE(agent->handlers->probed.empty()) << c.what << " " << agent->user;
        EXPECT_EQ(agent->path->media.Count(), 0u);
    }
}

// With equal roles the larger tie-breaker ends up controlling, whichever check arrives first. For
// 10 against 5, both controlling, b yields either on receiving a's check or on the 487 that a
// sends for b's.
INSTANTIATE_TEST_SUITE_P(
    Roles, StunFilterTwoAgents,
    ::testing::Values(TwoAgentCase{"no conflict", {true, 5}, {false, 10}, true},
                      TwoAgentCase{"both controlling, a larger", {true, 10}, {true, 5}, true},
                      TwoAgentCase{"both controlling, b larger", {true, 5}, {true, 10}, false},
                      TwoAgentCase{"both controlled, a larger", {false, 10}, {false, 5}, true},
                      TwoAgentCase{"both controlled, b larger", {false, 5}, {false, 10}, false}));

}  // namespace
}  // namespace zor::medialib
