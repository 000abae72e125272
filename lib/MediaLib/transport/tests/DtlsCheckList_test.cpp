/*
 * Pins down the DTLS check list: which path it hands out next, how probes, successes and failures
 * move a path's state, and when the list as a whole is running, completed or failed. Paths are
 * built over loopback ports and shared with the list, so a test reads `state` straight from its
 * own pointer after each call. Some list calls match a path by its component and addresses, others
 * by the very object, and several tests use a second, equal path to tell the two apart. Log texts
 * are checked through a capture set up before the list is used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DtlsTestSupport.h"
#include "LogCapture.h"
#include "zor/dtls/DtlsCheckList.h"

namespace zor::dtls {
namespace {

using test::Loopback;

// Each call makes a new object, so two calls with the same arguments give equal paths that are
// still different pointers.
std::shared_ptr<DtlsPacketIOState> Path(DtlsComponentType component, std::uint16_t local,
                                        std::uint16_t remote) {
    return std::make_shared<DtlsPacketIOState>(
        component,
        zor::net::make_connection_desc(zor::net::ITT_UDP, Loopback(local), Loopback(remote)));
}

TEST(DtlsTypes, Texts) {
    // The numbers are written out and cast, so reordering the enum breaks the test even if the
    // names stay. Both 13 and -1 must give the unknown text, which covers values off either end of
    // the table.
    const std::pair<int, const char*> errors[] = {
        {0, "DTLS_SUCCEEDED"},           {1, "DTLS_NOT_COMPLETED"},
        {2, "DTLS_NOT_SUPPORTED"},       {3, "DTLS_NO_CANDIDATES_AVAILABLE"},
        {4, "DTLS_HANDSHAKING_TIMEOUT"}, {5, "DTLS_HANDSHAKING_UNAUTHORIZED"},
        {6, "DTLS_NO_MEDIA_CHANNEL"},    {7, "DTLS_BAD_HANDSHAKING_TYPE"},
        {8, "DTLS_IOCHAN_NOT_ATTACHED"}, {9, "DTLS_NO_REMOTE_FINGERPRINT"},
        {10, "DTLS_HANDSHAKING_ERROR"},  {11, "DTLS_HANDSHAKING_DISABLED"},
        {12, "DTLS_NO_CANDIDATE_PAIRS"}, {13, "DTLS_UNKNOWN_ERROR_CODE"},
        {-1, "DTLS_UNKNOWN_ERROR_CODE"}};
    for (const auto& [value, text] : errors) {
        EXPECT_STREQ(dtlsError2str(static_cast<DtlsError>(value)), text) << value;
    }
    // 6 lies past the last named state and must give the placeholder text.
    const std::pair<int, const char*> states[] = {
        {0, "waiting"},   {1, "in-progress"}, {2, "validated"}, {3, "nominating"},
        {4, "completed"}, {5, "failed"},      {6, "???"}};
    for (const auto& [value, text] : states) {
        EXPECT_STREQ(dtlsHandshakeState2str(static_cast<DtlsHandshakeState>(value)), text) << value;
    }
}

TEST(DtlsTypes, PathTextAndIdentity) {
    auto local = zor::net::inet_address::from_string("10.0.0.1");
    local.port(5001);
    auto remote = zor::net::inet_address::from_string("10.0.0.2");
    remote.port(6001);
    const DtlsPacketIOState path(DTLS_COMPONENT_RTCP,
                                 zor::net::make_connection_desc(zor::net::ITT_UDP, local, remote));
    EXPECT_EQ(path.toString(), "RTCP: {10.0.0.1:5001} -> {10.0.0.2:6001}");
    EXPECT_EQ(path.state, DTLS_STATE_WAITING);
    // Transport and the other descriptor fields take no part in the path.
    DtlsPacketIOState same(DTLS_COMPONENT_RTCP,
                           zor::net::make_connection_desc(zor::net::ITT_TCP_ACTIVE, local, remote));
    // One path is UDP and the other active TCP, yet they count as the same; a different component
    // alone, as below, makes them differ.
    EXPECT_TRUE(path.SamePath(same));
    DtlsPacketIOState rtp(DTLS_COMPONENT_RTP, path.connection);
    EXPECT_FALSE(path.SamePath(rtp));
}

TEST(DtlsCheckList, EmptyListAnswers) {
    DtlsCheckList list(true);
    // An empty list answers as if it were waiting, for "any" as well as "all". "All completed" is
    // false here, so a list without paths is not taken for a finished one.
    EXPECT_TRUE(list.IsAnyState(DTLS_STATE_WAITING));
    EXPECT_TRUE(list.AreAllStates(DTLS_STATE_WAITING));
    EXPECT_FALSE(list.IsAnyState(DTLS_STATE_COMPLETED));
    EXPECT_FALSE(list.AreAllStates(DTLS_STATE_COMPLETED));
    EXPECT_FALSE(list.IsAlive());
    EXPECT_FALSE(list.IsActive());
    EXPECT_EQ(list.GetNextPacketIO(), nullptr);
}

TEST(DtlsCheckList, DuplicatePathIsLoggedAndDropped) {
    zor::net::test::LogCapture log("ice.dtls.checklist", zor::log::Priority::Warn);
    DtlsCheckList list(true);
    auto first = Path(DTLS_COMPONENT_RTP, 4000, 5000);
    list.AddPacketIOState(first);
    // A copy at another address, so the duplicate has to be found by its contents and not by its
    // pointer.
    list.AddPacketIOState(new DtlsPacketIOState(*first));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(log.Count("Attempting to add IO state " + first->toString() +
                        ", but it already exists in the checklist"),
              1u);
}

// (side, probes) -> state and what the triggered queue hands out.
TEST(DtlsCheckList, ProbesOnBothSides) {
    // A server path goes to nominating on the probe itself and keeps that state when handed out. A
    // client path stays waiting until it is taken from the triggered queue, which puts it in
    // progress.
    struct Case {
        bool client;
        int probes;
        DtlsHandshakeState afterProbe;
        DtlsHandshakeState handedOut;
    } cases[] = {
        {false, 1, DTLS_STATE_NOMINATING, DTLS_STATE_NOMINATING},
        {false, 2, DTLS_STATE_NOMINATING, DTLS_STATE_NOMINATING},
        {true, 1, DTLS_STATE_WAITING, DTLS_STATE_IN_PROGRESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "client " << c.client << " probes " << c.probes);
        DtlsCheckList list(c.client);
        auto path = Path(DTLS_COMPONENT_RTP, 4000, 5000);
        list.AddPacketIOState(path);
        for (int i = 0; i < c.probes; ++i) {
            // The probe is a fresh object, so the list must find its own path by component and
            // addresses.
            EXPECT_TRUE(list.PacketIOStateProbed(*Path(DTLS_COMPONENT_RTP, 4000, 5000)));
        }
        EXPECT_EQ(path->state, c.afterProbe);
        // A second probe of a nominating path queues nothing more.
        EXPECT_EQ(list.triggered_size(), 1u);
        // The list hands out the path that was added, not the probe's object, and the queue is
        // empty after that one entry.
        EXPECT_EQ(list.GetNextTriggeredPacketIO(), path);
        EXPECT_EQ(path->state, c.handedOut);
        EXPECT_EQ(list.GetNextTriggeredPacketIO(), nullptr);
    }
}

TEST(DtlsCheckList, ProbeOfUnknownPathLogsOncePerLivePathOfItsComponent) {
    zor::net::test::LogCapture log("ice.dtls.checklist", zor::log::Priority::Debug);
    DtlsCheckList list(false);
    list.AddPacketIOState(Path(DTLS_COMPONENT_RTP, 4000, 5000));
    list.AddPacketIOState(Path(DTLS_COMPONENT_RTP, 4002, 5002));
    auto failed = Path(DTLS_COMPONENT_RTP, 4004, 5004);
    failed->state = DTLS_STATE_FAILED;
    list.AddPacketIOState(failed);
    list.AddPacketIOState(Path(DTLS_COMPONENT_RTCP, 4001, 5001));
    // Only the remote port differs from the first path. Of the four listed paths, the failed RTP
    // one and the RTCP one log nothing, which leaves the two lines expected below.
    const auto probe = Path(DTLS_COMPONENT_RTP, 4000, 5999);
    EXPECT_FALSE(list.PacketIOStateProbed(*probe));
    EXPECT_EQ(log.Count("Didn't find a match for remote handshaking " + probe->toString()), 2u);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list.triggered_size(), 0u);
}

TEST(DtlsCheckList, ClientWorksInOrderAndCompletesWithTheLastPath) {
    DtlsCheckList list(true);
    auto rtp = Path(DTLS_COMPONENT_RTP, 4000, 5000);
    auto rtcp = Path(DTLS_COMPONENT_RTCP, 4001, 5001);
    list.AddPacketIOState(rtp);
    list.AddPacketIOState(rtcp);
    EXPECT_TRUE(list.IsActive());
    // Both paths are waiting, so the one added first comes out, and handing it out is what puts it
    // in progress.
    EXPECT_EQ(list.GetNextOrdinaryPacketIO(), rtp);
    EXPECT_EQ(rtp->state, DTLS_STATE_IN_PROGRESS);
    list.PacketIOStateSucceeded(rtp);
    EXPECT_EQ(rtp->state, DTLS_STATE_COMPLETED);
    // One of two paths is done, so the list goes on running; it completes only with the RTCP path.
    EXPECT_EQ(list.state(), DtlsCheckList::RUNNING);
    EXPECT_EQ(list.GetNextPacketIO(), rtcp);
    list.PacketIOStateSucceeded(rtcp);
    EXPECT_EQ(list.state(), DtlsCheckList::COMPLETED);
    EXPECT_TRUE(list.AreAllStates(DTLS_STATE_COMPLETED));
    EXPECT_EQ(list.GetNextPacketIO(), nullptr);
}

TEST(DtlsCheckList, OneFailedPathFailsAllAndStaysFailed) {
    // The first pass fails RTP while both paths are waiting. The second completes RTP and then
    // fails RTCP, so a path that was already completed must turn to failed as well.
    for (const bool failRtpFirst : {true, false}) {
        DtlsCheckList list(true);
        auto rtp = Path(DTLS_COMPONENT_RTP, 4000, 5000);
        auto rtcp = Path(DTLS_COMPONENT_RTCP, 4001, 5001);
        list.AddPacketIOState(rtp);
        list.AddPacketIOState(rtcp);
        if (!failRtpFirst) {
            list.PacketIOStateSucceeded(rtp);
        }
        list.PacketIOStateFailed(failRtpFirst ? rtp : rtcp, DTLS_HANDSHAKING_ERROR);
        EXPECT_EQ(rtp->state, DTLS_STATE_FAILED);
        EXPECT_EQ(rtcp->state, DTLS_STATE_FAILED);
        EXPECT_EQ(list.state(), DtlsCheckList::FAILED);
        EXPECT_FALSE(list.IsAlive());
        // A late success does not resurrect the path.
        list.PacketIOStateSucceeded(rtcp);
        EXPECT_EQ(rtcp->state, DTLS_STATE_FAILED);
        EXPECT_EQ(list.state(), DtlsCheckList::FAILED);
    }
}

TEST(DtlsCheckList, SuccessOfUnlistedPathChangesNothingAndDestructionFailsHeldPaths) {
    // Held outside the inner block so that its state can still be read once the list is gone.
    auto held = Path(DTLS_COMPONENT_RTP, 4000, 5000);
    {
        DtlsCheckList list(true);
        list.AddPacketIOState(held);
        // Equal to `held` in component and ports but a different object. Success goes by pointer
        // and leaves it waiting; isInCheckList also says no, while IsPacketIOStateInCheckList
        // compares contents and says yes.
        auto stranger = Path(DTLS_COMPONENT_RTP, 4000, 5000);
        list.PacketIOStateSucceeded(stranger);
        EXPECT_EQ(stranger->state, DTLS_STATE_WAITING);
        EXPECT_FALSE(list.isInCheckList(stranger));
        EXPECT_TRUE(list.IsPacketIOStateInCheckList(*stranger));
        auto erased = Path(DTLS_COMPONENT_RTCP, 4001, 5001);
        list.AddPacketIOState(erased);
        // Erasing fails the path too, so whoever still holds it sees that it is finished; `held`
        // stays listed.
        list.ErasePacketIO(erased);
        EXPECT_EQ(erased->state, DTLS_STATE_FAILED);
        EXPECT_EQ(list.size(), 1u);
    }
    EXPECT_EQ(held->state, DTLS_STATE_FAILED);
}

}  // namespace
}  // namespace zor::dtls
