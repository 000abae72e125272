// Hold and resume against baresip and linphonec, by either side, with the
// media checked in each stretch: while a side holds, the tone towards it
// stops, and it comes back on resume. We send 1 kHz, the peer 440 Hz; our
// speaker is recorded.
// Towards baresip: its decoded dump before the hold; after a hold its dump
// grows no more (though our RTP goes on with one SSRC and unbroken
// sequence numbers), so the later stretches are read from the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "EndpointCallBaresipFixture.h"
#include "EndpointCallLinphonecFixture.h"
#include "WireCapture.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

struct HoldCase {
    const char* name;
    bool weCall;
    bool weHold;  // else baresip holds; the same side resumes
};

const HoldCase kCases[] = {
    {"TheyCallWeHold", false, true},
    {"WeCallTheyHold", true, false},
};

class EndpointCallHoldRealPeer : public EndpointCallBaresipFixture,
                                 public ::testing::WithParamInterface<HoldCase> {
protected:
    // Three seconds of our speaker, judged after the first and a half.
    Tone WeHear() {
        const Recording r = Heard(3.0);
        EXPECT_GE(r.samples.size(), 48000u * 5 / 2);
        return Analyse(Stretch(r, 48000 * 3 / 2, r.samples.size()), r.rate);
    }

    // What baresip decoded after `mark` (a sample count of its dump), once
    // a second and a half more is there (up to 20 s), judged after the
    // first half second.
    Tone PeerHeardSince(std::size_t mark) {
        const std::size_t rate = kPeerRate;
        Recording dump = PeerDump();
        EXPECT_TRUE(WaitFor(
            [&] {
                dump = PeerDump();
                return dump.samples.size() >= mark + rate * 3 / 2;
            },
            20s))
            << dump.samples.size() << " decoded samples, from " << mark << m_peer->Log();
        return Analyse(Stretch(dump, mark + rate / 2, mark + rate * 3 / 2), kPeerRate);
    }

    std::size_t PeerDecoded() const { return PeerDump().samples.size(); }
};

void ExpectTone(const Tone& t, int hz, const char* what) {
    EXPECT_NEAR(t.hz, hz, hz * 0.02) << what << ": rms " << t.rms;
    EXPECT_GT(t.rms, kLevelFloor) << what << ": " << t.hz << " Hz";
}

// G.711 mu-law to linear.
std::int16_t FromMuLaw(std::uint8_t u) {
    u = static_cast<std::uint8_t>(~u);
    const int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>((u & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

// Our PCMU towards baresip as the wire carried it, in the stretches between
// the capture's probes: stretch n holds the audio after probe n and before
// the next, without its first half second.
std::map<int, std::vector<std::int16_t>> WireAudio(const WireCapture& wire) {
    std::map<int, std::vector<std::int16_t>> stretches;
    int stretch = 0;
    double start = 0;
    for (const auto& row : wire.Fields("udp", {"frame.time_relative", "udp.payload"})) {
        if (row.size() < 2) {
            continue;
        }
        const double at = std::atof(row[0].c_str());
        const std::string& hex = row[1];
        // A probe: n + 100 bytes of 'p'.
        if (hex.size() > 200 && hex.find_first_not_of("70") == std::string::npos) {
            const int n = static_cast<int>(hex.size() / 2) - 100;
            if (n != stretch) {
                stretch = n;
                start = at;
            }
            continue;
        }
        // RTP version 2, payload type 0, no CSRC or extension.
        if (hex.size() < 24 || hex.compare(0, 2, "80") != 0 ||
            (std::stoi(hex.substr(2, 2), nullptr, 16) & 0x7f) != 0 || at < start + 0.5) {
            continue;
        }
        auto& samples = stretches[stretch];
        for (std::size_t i = 24; i + 2 <= hex.size(); i += 2) {
            samples.push_back(
                FromMuLaw(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16))));
        }
    }
    return stretches;
}

TEST_P(EndpointCallHoldRealPeer, TheToneTowardsTheHolderStopsAndReturns) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat") ||
        !WireCapture::Available()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or pacat or tshark missing";
    }
    const HoldCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    // What goes to baresip's media ports: it takes them from its range
    // rounded down to an even port, so the one after its SIP port too.
    WireCapture wire(m_dir, "udp dst portrange " + std::to_string(m_peer->SipPort() + 1) + "-" +
                                std::to_string(m_peer->SipPort() + 6));
    ASSERT_TRUE(wire.Seen(1));
    ASSERT_NO_FATAL_FAILURE(Establish(c.weCall));

    // Before: both tones cross, and baresip decodes ours.
    const std::size_t mark = PeerDecoded();
    const Tone before = WeHear();
    ExpectTone(before, kPeerHz, "we, before the hold");
    ExpectTone(PeerHeardSince(mark), kOurHz, "baresip, before the hold");

    if (c.weHold) {
        EXPECT_TRUE(OnLoop([&] { return Only()->Hold(zor::sip::MODE_OFFERING); }));
        ASSERT_TRUE(WaitMode(zor::sip::KDCallMode_LocalHold, 30s))
            << zor::sip::PointCall::getStateName(State()) << m_peer->Log();
    } else {
        ASSERT_TRUE(m_peer->Hold().ok) << m_peer->Log();
        ASSERT_TRUE(WaitMode(zor::sip::KDCallMode_RemoteHold, 30s))
            << zor::sip::PointCall::getStateName(State()) << m_peer->Log();
    }
    ASSERT_TRUE(wire.Seen(2));
    const Tone held = WeHear();
    ASSERT_TRUE(wire.Seen(3));

    if (c.weHold) {
        EXPECT_TRUE(OnLoop([&] { return Only()->Resume(); }));
    } else {
        ASSERT_TRUE(m_peer->Resume().ok) << m_peer->Log();
    }
    ASSERT_TRUE(WaitMode(zor::sip::KDCallMode_Active, 30s))
        << zor::sip::PointCall::getStateName(State()) << m_peer->Log();
    ASSERT_TRUE(wire.Seen(4));
    const Tone after = WeHear();
    ASSERT_TRUE(wire.Seen(5));
    wire.Stop();

    // Towards us: silent while we hold, back after the resume.
    if (c.weHold) {
        EXPECT_LT(held.rms, kLevelFloor) << held.hz << " Hz";
    }
    ExpectTone(after, kPeerHz, "we, after the resume");
    // Towards baresip: nothing while it holds, our tone after the resume.
    auto sent = WireAudio(wire);
    if (!c.weHold) {
        EXPECT_LT(sent[2].size(), kPeerRate / 10) << "samples sent while baresip held";
    }
    ASSERT_GE(sent[4].size(), kPeerRate * 3 / 2) << "samples sent after the resume";
    const Tone sentAfter = Analyse(sent[4], kPeerRate);
    ExpectTone(sentAfter, kOurHz, "sent to baresip, after the resume");
    std::printf(
        "%s: we heard %.0f Hz rms %.0f, held rms %.0f, resumed %.0f Hz rms %.0f; to baresip: %zu "
        "samples while held, resumed %.0f Hz rms %.0f\n",
        c.name, before.hz, before.rms, held.rms, after.hz, after.rms, sent[2].size(), sentAfter.hz,
        sentAfter.rms);

    ASSERT_TRUE(m_peer->Hangup().ok) << m_peer->Log();
    ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << m_peer->Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(Baresip, EndpointCallHoldRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The direction attribute of each INVITE's offer and of its 200's answer
// among linphonec's messages, in the order of the INVITEs ("sendrecv" when
// the body names none). A transaction is its From (the sender's tag) and
// CSeq, which the 200 copies.
struct Exchange {
    std::string key;
    std::string offer;
    std::string answer;
};

std::vector<Exchange> Directions(const std::vector<std::string>& messages) {
    const auto direction = [](const std::string& body) -> std::string {
        for (const char* d : {"sendonly", "recvonly", "inactive"}) {
            if (body.find(std::string("a=") + d + "\r\n") != std::string::npos) {
                return d;
            }
        }
        return "sendrecv";
    };
    const auto header = [](const std::string& m, std::size_t end, const char* name) {
        const std::size_t at = m.find(std::string("\r\n") + name + ":");
        return at < end ? m.substr(at + 2, m.find("\r\n", at + 2) - at - 2) : std::string();
    };
    std::vector<Exchange> exchanges;
    for (const auto& m : messages) {
        const std::size_t end = m.find("\r\n\r\n");
        if (end == std::string::npos || end + 4 == m.size()) {
            continue;
        }
        const std::string cseq = header(m, end, "CSeq");
        if (cseq.find(" INVITE") == std::string::npos) {
            continue;
        }
        const std::string key = header(m, end, "From") + " " + cseq;
        auto e = std::find_if(exchanges.begin(), exchanges.end(),
                              [&](const Exchange& x) { return x.key == key; });
        if (e == exchanges.end()) {
            e = exchanges.insert(exchanges.end(), Exchange{key, {}, {}});
        }
        if (m.rfind("INVITE ", 0) == 0) {
            e->offer = direction(m.substr(end + 4));
        } else if (m.rfind("SIP/2.0 200", 0) == 0) {
            e->answer = direction(m.substr(end + 4));
        }
    }
    return exchanges;
}

// linphonec: "pause" and "resume" on its console. What it decoded is in its
// record file, written in bursts and complete once the call has ended; it
// records nothing while it holds. So before the hold and after the resume
// are judged from the ends of that file, and every stretch from the wire.
class EndpointCallHoldLinphonecRealPeer : public EndpointCallLinphonecFixture,
                                          public ::testing::WithParamInterface<HoldCase> {
protected:
    // Three seconds of our speaker, judged after the first and a half.
    Tone WeHear() {
        const Recording r = Heard(3.0);
        EXPECT_GE(r.samples.size(), 48000u * 5 / 2);
        return Analyse(Stretch(r, 48000 * 3 / 2, r.samples.size()), r.rate);
    }
};

TEST_P(EndpointCallHoldLinphonecRealPeer, TheToneTowardsTheHolderStopsAndReturns) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveLinphone() || !zor::sip::test::HaveProgram("pacat") ||
        !WireCapture::Available()) {
        GTEST_SKIP() << zor::sip::test::kLinphoneMissing << ", or pacat or tshark missing";
    }
    const HoldCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBoth(c.weCall));
    // What goes to linphonec's RTP and RTCP ports.
    WireCapture wire(m_dir, "udp dst portrange " + std::to_string(m_peer->SipPort() + 2) + "-" +
                                std::to_string(m_peer->SipPort() + 5));
    ASSERT_TRUE(wire.Seen(1));
    ASSERT_NO_FATAL_FAILURE(Establish(c.weCall));

    const Tone before = WeHear();
    ExpectTone(before, kPeerHz, "we, before the hold");

    if (c.weHold) {
        EXPECT_TRUE(OnLoop([&] { return Only()->Hold(zor::sip::MODE_OFFERING); }));
        ASSERT_TRUE(WaitMode(zor::sip::KDCallMode_LocalHold, 30s))
            << zor::sip::PointCall::getStateName(State()) << m_peer->Log();
        EXPECT_FALSE(m_peer->WaitLine("has been paused by", 30s).empty()) << m_peer->Log();
    } else {
        ASSERT_TRUE(m_peer->Pause()) << m_peer->Log();
        ASSERT_TRUE(WaitMode(zor::sip::KDCallMode_RemoteHold, 30s))
            << zor::sip::PointCall::getStateName(State()) << m_peer->Log();
        EXPECT_FALSE(m_peer->WaitLine("is now paused", 30s).empty()) << m_peer->Log();
    }
    ASSERT_TRUE(wire.Seen(2));
    const Tone held = WeHear();
    ASSERT_TRUE(wire.Seen(3));

    if (c.weHold) {
        EXPECT_TRUE(OnLoop([&] { return Only()->Resume(); }));
    } else {
        ASSERT_TRUE(m_peer->Resume()) << m_peer->Log();
    }
    ASSERT_TRUE(WaitMode(zor::sip::KDCallMode_Active, 30s))
        << zor::sip::PointCall::getStateName(State()) << m_peer->Log();
    EXPECT_FALSE(m_peer->WaitLine("Media streams established", 30s).empty()) << m_peer->Log();
    ASSERT_TRUE(wire.Seen(4));
    const Tone after = WeHear();
    ASSERT_TRUE(wire.Seen(5));
    wire.Stop();

    ASSERT_TRUE(m_peer->Terminate());
    ASSERT_FALSE(m_peer->WaitLine(" ended (", 30s).empty()) << m_peer->Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));

    // Towards us: silent while we hold, back after the resume.
    if (c.weHold) {
        EXPECT_LT(held.rms, kLevelFloor) << held.hz << " Hz";
    }
    ExpectTone(after, kPeerHz, "we, after the resume");
    // Towards linphonec: our tone before, nothing while it holds, our tone
    // after the resume, on the wire and as linphonec decoded it (the first
    // stretch of its file is before the hold, the last after the resume).
    auto sent = WireAudio(wire);
    if (!c.weHold) {
        EXPECT_LT(sent[2].size(), kPeerRate / 10) << "samples sent while linphonec held";
    }
    ASSERT_GE(sent[4].size(), kPeerRate * 3 / 2) << "samples sent after the resume";
    const Tone sentAfter = Analyse(sent[4], kPeerRate);
    ExpectTone(sentAfter, kOurHz, "sent to linphonec, after the resume");
    const Recording decoded = PeerRecord();
    ASSERT_GE(decoded.samples.size(), kPeerRate * 5) << m_peer->Log();
    const Tone decodedBefore = Analyse(Stretch(decoded, kPeerRate / 2, kPeerRate * 2), kPeerRate);
    const Tone decodedAfter =
        Analyse(Stretch(decoded, decoded.samples.size() - kPeerRate * 2, decoded.samples.size()),
                kPeerRate);
    ExpectTone(decodedBefore, kOurHz, "linphonec, before the hold");
    ExpectTone(decodedAfter, kOurHz, "linphonec, after the resume");
    // The INVITE, the hold and the resume: sendonly answered recvonly,
    // then both ways again.
    std::vector<std::string> seen;
    for (const Exchange& e : Directions(m_peer->SipMessages())) {
        seen.push_back(e.offer + "/" + e.answer);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"sendrecv/sendrecv", "sendonly/recvonly",
                                              "sendrecv/sendrecv"}));
    std::printf(
        "%s: we heard %.0f Hz rms %.0f, held rms %.0f, resumed %.0f Hz rms %.0f; to linphonec: %zu "
        "samples while held, resumed %.0f Hz rms %.0f; it decoded %.0f Hz rms %.0f before, %.0f "
        "Hz rms %.0f after\n",
        c.name, before.hz, before.rms, held.rms, after.hz, after.rms, sent[2].size(), sentAfter.hz,
        sentAfter.rms, decodedBefore.hz, decodedBefore.rms, decodedAfter.hz, decodedAfter.rms);
}

INSTANTIATE_TEST_SUITE_P(Linphonec, EndpointCallHoldLinphonecRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
