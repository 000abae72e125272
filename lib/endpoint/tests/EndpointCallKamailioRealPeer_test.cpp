// Calls through kamailio as registrar and record-routing proxy with digest:
// our endpoint registers alice, baresip registers bob, and each calls the
// other's address of record. Our INVITE is challenged with 407 and sent
// again with credentials; the ACK and BYE follow the recorded route through
// kamailio; we send 1 kHz, baresip 440 Hz, and each side hears the other.
// A wrong password ends in a failed registration and no call.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "EndpointCallKamailioFixture.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPeerHz = 440;
// RMS of 16-bit samples: about -36 dBFS. Our sources play at -6 dBFS.
constexpr double kLevelFloor = 500;

// The position of the first line at or after `from` that contains `text`,
// or the lines' count.
std::size_t Find(const std::vector<std::string>& lines, const std::string& text,
                 std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) {
            return i;
        }
    }
    return lines.size();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

// No captured log line carries `secret`.
void ExpectNoSecret(const zor::log::test::RootCapture& capture, const std::string& secret) {
    const auto messages = capture.Messages();
    EXPECT_FALSE(messages.empty());
    for (const auto& message : messages) {
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
}

struct Case {
    const char* name;
    bool weCall;
    const char* codec;  // baresip's name of the only codec it takes
    unsigned rate;      // its source file's rate
    unsigned channels;
};

const Case kCases[] = {
    {"WeCallPcmu", true, "PCMU", 8000, 1},
    {"TheyCallPcmu", false, "PCMU", 8000, 1},
    {"WeCallOpus", true, "opus/48000/2", 48000, 2},
    {"TheyCallOpus", false, "opus/48000/2", 48000, 2},
};

class EndpointCallKamailioRealPeer : public EndpointCallKamailioFixture,
                                     public ::testing::WithParamInterface<Case> {};

class EndpointCallKamailioPasswordRealPeer : public EndpointCallKamailioFixture {};

TEST_P(EndpointCallKamailioRealPeer, CallThroughTheProxyCarriesBothTones) {
    VELMORA_NET_ISOLATED(.veth = true);
    const Case& c = GetParam();
    const zor::log::test::RootCapture capture("kamailio-call-capture");
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartEndpoint(kAlicePassword));
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << KamailioLog();
    ASSERT_NO_FATAL_FAILURE(StartPeer(c.codec, c.rate, c.channels, kPeerHz));

    if (c.weCall) {
        OnDispatcher([&] {
            auto calls = std::dynamic_pointer_cast<endpoint::Calls>(m_endpoint->GetCalls());
            ASSERT_NE(calls, nullptr);
            auto call = calls->CreateNewCall(Aor("bob"), boost::none);
            ASSERT_NE(call, nullptr);
            EXPECT_TRUE(call->Invite());
        });
        ASSERT_FALSE(m_peer->WaitEvent("CALL_INCOMING", 30s).type.empty())
            << m_peer->Log() << KamailioLog();
        ASSERT_TRUE(m_peer->Accept().ok) << m_peer->Log();
    } else {
        ASSERT_TRUE(m_peer->Dial(Aor("alice")).ok) << m_peer->Log();
    }
    ASSERT_FALSE(m_peer->WaitEvent("CALL_ESTABLISHED", 30s).type.empty())
        << m_peer->Log() << KamailioLog();
    ASSERT_TRUE(WaitFor([&] { return CallState() == zor::sip::ESTABLISHED; }))
        << m_peer->Log() << KamailioLog();

    // The record names the route kamailio recorded, bob and his contact.
    const auto call = OnlyCall();
    ASSERT_NE(call, nullptr);
    OnDispatcher([&] {
        const auto& info = call->GetCallInfo();
        EXPECT_EQ(info.signalingInfo->sipRoute.rfind("sip:" + std::string(kProxyAddress) + ":" +
                                                         std::to_string(m_kamailioPort) + ";lr",
                                                     0),
                  0u)
            << info.signalingInfo->sipRoute;
        EXPECT_NE(info.remoteContact.find("@127.0.0.1:" + std::to_string(m_peer->SipPort())),
                  std::string::npos)
            << info.remoteContact;
        EXPECT_NE(info.remoteAddress.find(Aor("bob")), std::string::npos) << info.remoteAddress;
        if (c.weCall) {
            EXPECT_EQ(info.signalingInfo->inviteResponseCode, 200);
        }
    });

    // Our side: the first second goes, then two seconds are judged.
    const Recording ours = Heard(3.0);
    ASSERT_GE(ours.samples.size(), 48000u * 5 / 2);
    const Tone heard = Analyse({ours.samples.begin() + 48000, ours.samples.end()}, ours.rate);
    EXPECT_NEAR(heard.hz, kPeerHz, kPeerHz * 0.02) << "rms " << heard.rms;
    EXPECT_GT(heard.rms, kLevelFloor) << heard.hz << " Hz";

    // We hang up: both sides end.
    OnDispatcher([&] { EXPECT_TRUE(call->Hangup()); });
    ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty())
        << m_peer->Log() << KamailioLog();
    ASSERT_TRUE(WaitFor([&] { return CallState() == zor::sip::FINISHED; }));

    const Recording theirs = PeerHeard();
    ASSERT_GT(theirs.rate, 0u) << m_peer->Log();
    ASSERT_GE(theirs.samples.size(), theirs.rate * 5 / 2) << m_peer->Log();
    const Tone far = ExpectTone(theirs, kOurHz, kLevelFloor, "baresip");

    // What kamailio saw: the caller's INVITE without proxy credentials,
    // challenged, then with them; the ACK of the 2xx and our BYE routed by
    // their Route headers.
    const std::string caller = c.weCall ? "alice" : "bob";
    const auto lines = ProxyLines();
    const std::size_t bare = Find(lines, "seen INVITE from " + caller + " cseq");
    ASSERT_LT(bare, lines.size()) << Joined(lines);
    // Our registrar's credentials may come along (same realm), the
    // proxy's only after its challenge.
    EXPECT_EQ(lines[bare].find("credentials proxy"), std::string::npos) << Joined(lines);
    const std::size_t retry = Find(lines, "credentials proxy", bare + 1);
    ASSERT_LT(retry, lines.size()) << Joined(lines);
    EXPECT_NE(lines[retry].find("seen INVITE from " + caller), std::string::npos) << Joined(lines);
    const std::size_t accepted = Find(lines, "authenticated INVITE from " + caller, retry);
    ASSERT_LT(accepted, lines.size()) << Joined(lines);
    EXPECT_LT(Find(lines, "routed ACK from " + caller, accepted), lines.size()) << Joined(lines);
    EXPECT_LT(Find(lines, "routed BYE from alice", accepted), lines.size()) << Joined(lines);

    // baresip exchanged every message with kamailio only.
    const std::string proxy = std::string(kProxyAddress) + ":" + std::to_string(m_kamailioPort);
    const std::string peerEnd = "127.0.0.1:" + std::to_string(m_peer->SipPort());
    const auto messages = m_peer->Messages();
    EXPECT_FALSE(messages.empty());
    for (const auto& m : messages) {
        EXPECT_EQ(m.source == peerEnd ? m.destination : m.source, proxy) << m.text;
    }

    std::printf("%s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f\n", c.name, heard.hz,
                heard.rms, far.hz, far.rms);
    ExpectNoSecret(capture, kAlicePassword);
}

INSTANTIATE_TEST_SUITE_P(Kamailio, EndpointCallKamailioRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndpointCallKamailioPasswordRealPeer, AWrongPasswordFailsTheRegistrationAndNoCallConnects) {
    VELMORA_NET_ISOLATED(.veth = true);
    const std::string wrong = "Wrong Horse Battery";
    const zor::log::test::RootCapture capture("kamailio-call-capture");
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartEndpoint(wrong));
    // Challenged, answered with the wrong digest, refused again: not
    // registered, authentication failed, with the registrar's 401.
    ASSERT_TRUE(WaitFor([this] {
        return m_reports.described.find("/401 ") != std::string::npos &&
               m_endpoint->GetRegistration()->GetContext().m_nReasonCode ==
                   zor::sip::KDSR_AuthenticationFailed;
    })) << Describe()
        << KamailioLog();
    OnDispatcher([&] {
        const auto& registration = m_endpoint->GetRegistration();
        EXPECT_FALSE(registration->IsRegistered()) << Describe();
        EXPECT_EQ(registration->GetContext().m_nState, zor::sip::KD_NotRegistered) << Describe();
        // Authenticating on the first 401, then failed on the second.
        const std::string last = "2/23/401 1/3/401 ";
        const std::string& reports = m_reports.described;
        EXPECT_TRUE(reports.size() >= last.size() &&
                    reports.compare(reports.size() - last.size(), last.size(), last) == 0)
            << reports;
    });
    EXPECT_EQ(Location("alice").find("AoR: alice"), std::string::npos) << Location("alice");

    // bob calls alice: kamailio knows no binding, so nothing reaches us.
    ASSERT_NO_FATAL_FAILURE(StartPeer("PCMU", 8000, 1, kPeerHz));
    ASSERT_TRUE(m_peer->Dial(Aor("alice")).ok) << m_peer->Log();
    const auto closed = m_peer->WaitEvent("CALL_CLOSED", 30s);
    ASSERT_FALSE(closed.type.empty()) << m_peer->Log();
    EXPECT_NE(closed.param.find("404"), std::string::npos) << closed.param;
    OnDispatcher([&] { EXPECT_EQ(m_endpoint->GetCalls()->GetCount(), 0u); });

    // Our call to bob: challenged, sent once more with the digest of the
    // wrong password, challenged again, and ended as a failed INVITE; it
    // never reaches bob.
    std::shared_ptr<EndpointCall> call;
    OnDispatcher([&] {
        auto calls = std::dynamic_pointer_cast<endpoint::Calls>(m_endpoint->GetCalls());
        ASSERT_NE(calls, nullptr);
        call = calls->CreateNewCall(Aor("bob"), boost::none);
        ASSERT_NE(call, nullptr);
        EXPECT_TRUE(call->Invite());
    });
    ASSERT_TRUE(WaitFor([&] { return call->GetState() == zor::sip::FINISHED; })) << KamailioLog();
    OnDispatcher([&] { EXPECT_EQ(call->GetReasonCode(), KDCRC_InviteFailed); });
    const auto lines = ProxyLines();
    const std::size_t first = Find(lines, "seen INVITE from alice cseq 1 credentials none");
    ASSERT_LT(first, lines.size()) << Joined(lines);
    const std::size_t retry = Find(lines, "seen INVITE from alice cseq 2 credentials proxy", first);
    ASSERT_LT(retry, lines.size()) << Joined(lines);
    EXPECT_EQ(Find(lines, "seen INVITE from alice", retry + 1), lines.size()) << Joined(lines);
    EXPECT_EQ(Find(lines, "authenticated INVITE from alice"), lines.size()) << Joined(lines);
    EXPECT_TRUE(m_peer->WaitEvent("CALL_INCOMING", 0s).type.empty()) << m_peer->Log();

    ExpectNoSecret(capture, wrong);
}

}  // namespace
}  // namespace endpoint::test
