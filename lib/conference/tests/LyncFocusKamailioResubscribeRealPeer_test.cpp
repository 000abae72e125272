// A Lync conference against kamailio and the scripted focus that skips
// versions of its roster: the partial document after the gap changes
// nothing, the endpoint refreshes its conference subscription through
// kamailio, and the full document the focus answers with replaces the
// roster. SIPp plays the audio-video MCU.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LyncFocusConferenceFixture.h"
#include "conference/Conference.h"
#include "conference/ConferenceService.h"
#include "conference/Participant.h"
#include "conference/Participants.h"

namespace conference::test {
namespace {

const std::string kFocus = "sip:alice@127.0.0.2;gruu;opaque=app:conf:focus:id:GAPCONF";
const std::string kMcu = "sip:mcu@127.0.0.2;gruu;opaque=app:conf:audio-video:id:GAPCONF";

// A roster user as the focus lists it: `state` of the user element, the
// role, the audio's ingress filter; the display name is `name` capitalized.
std::string Member(const std::string& name, const std::string& state,
                   const std::string& role = "attendee", const std::string& filter = "unblock") {
    std::string display = name;
    display[0] = static_cast<char>(display[0] - 'a' + 'A');
    return RosterMember(name, display, state, role, filter);
}

// A full document with the MCU and the organizer.
std::string Full(int version, const std::string& users) {
    return FullRoster(kFocus, version, {kMcu, ""}, users);
}

std::string Partial(int version, const std::string& users) {
    return PartialRoster(kFocus, version, users);
}

// The value of header `name` in one line of the peer's log.
std::string Header(const std::string& line, const std::string& name) {
    const std::string key = "[\"" + name + "\", \"";
    const auto at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size();
    return line.substr(start, line.find('"', start) - start);
}

class LyncFocusKamailioResubscribeRealPeer : public LyncFocusConferenceFixture {
protected:
    // The participants read muted from their own audio state.
    LyncFocusKamailioResubscribeRealPeer()
        : LyncFocusConferenceFixture(kFocus, false, MuteReading::Participant) {}

    // The conference SUBSCRIBEs the focus received.
    std::vector<std::string> Subscribes() const {
        return PeerLines(
            {"\"dir\": \"in\"", "\"start\": \"SUBSCRIBE ", "[\"Event\", \"conference"});
    }
};

// Version 1 full and 2 partial apply; 6 skips 3 to 5: it changes nothing
// (Erin never shows up) and a refresh of the subscription, in its dialog,
// reaches the focus through kamailio; the full version 7 it answers with
// replaces the roster: Carol, gone meanwhile, leaves, Frank comes in, Bob's
// blocked audio reads muted. No further SUBSCRIBE follows; the
// subscription's end disconnects the conference.
TEST_F(LyncFocusKamailioResubscribeRealPeer,
       AVersionGapBringsARefreshWhoseFullDocumentReplacesTheRoster) {
    VELMORA_NET_ISOLATED(.veth = true);
    const std::string first = ConferenceSubscribeRule(
        Full(1, Member("alice", "full", "presenter") + Member("bob", "full") +
                    Member("carol", "full")),
        RosterNotify(m_dir.Path("n2"), Partial(2, Member("dave", "full"))) + ", " +
            RosterNotify(m_dir.Path("n6"), Partial(6, Member("erin", "full"))));
    const std::string refreshed = ConferenceSubscribeRule(
        Full(7, Member("alice", "full", "presenter") + Member("bob", "full", "attendee", "block") +
                    Member("dave", "full") + Member("frank", "full")),
        RosterNotify(m_dir.Path("end"), ""));
    ASSERT_NO_FATAL_FAILURE(Create(first + ", " + refreshed));
    ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Active; }))
        << States() << PeerLog() << KamailioLog();
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    m_dir.Write("n2", "");
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol", "Dave"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    EXPECT_EQ(Subscribes().size(), 1u) << PeerLog();

    m_dir.Write("n6", "");
    ASSERT_TRUE(WaitFor([&] { return Subscribes().size() == 2u; })) << PeerLog() << KamailioLog();
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob muted", "Carol gone", "Dave", "Frank"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    // The refresh is the subscription's own: its Call-ID, the focus's tag.
    const std::vector<std::string> subscribes = Subscribes();
    EXPECT_EQ(Header(subscribes[1], "Call-ID"), Header(subscribes[0], "Call-ID"));
    EXPECT_NE(Header(subscribes[1], "To").find(";tag="), std::string::npos) << subscribes[1];
    // The 200 to the gap's NOTIFY came from us.
    EXPECT_EQ(PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 200 ", " NOTIFY\"]"}).size(), 2u)
        << PeerLog();

    m_dir.Write("end", "");
    ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Finished; }))
        << PeerLog();
    OnDispatcher([&] {
        EXPECT_EQ(m_conference->GetConnectionReasonCode(), KDCCRC_ForceDisconnect);
        EXPECT_EQ(m_conference->GetSIPResultCode(), 10003);
    });
    EXPECT_EQ(Subscribes().size(), 2u) << PeerLog();
    EXPECT_EQ(m_mcu->Wait(std::chrono::seconds(20)), 0) << m_mcu->Failure();
}

}  // namespace
}  // namespace conference::test
