// Blind transfer against real peers, each way, inside the test's namespace.
// The peer (baresip or linphonec, 440 Hz) is in a call with us (1 kHz); the
// target is a second baresip playing 660 Hz.
// - They transfer us: the peer's REFER names the target; we accept it (202),
//   hold the old call, call the target and report its progress by sipfrag
//   NOTIFYs; once the target answers, the old call ends. The new call
//   carries our tone to the target and the target's tone to us.
// - We transfer them: our REFER names the target (after our hold); the peer
//   calls it, and its NOTIFY 200 ends our call. The peer's call with the
//   target carries the peer's tone to the target.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EndpointCallBaresipFixture.h"
#include "LinphonePeer.h"
#include "zor/sip/SipLocalEndpoint.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

constexpr int kTargetHz = 660;

enum class Peer { Baresip, Linphonec };

struct Case {
    const char* name;
    Peer peer;
    bool weCall;     // else the peer calls us
    bool theyRefer;  // else we transfer the peer
    // The transferee's last NOTIFY is one we can read. linphonec 5.1's says
    // "Subscription-State: terminated;reason=reason=noresource", which our
    // SIP parser refuses (400): the transfer's success never reaches us, and
    // we end our call ourselves.
    bool finalNotifyRead = true;
};

const Case kCases[] = {
    {"BaresipTransfersUs", Peer::Baresip, false, true},
    {"WeTransferBaresip", Peer::Baresip, true, false},
    {"LinphonecTransfersUs", Peer::Linphonec, true, true},
    {"WeTransferLinphonec", Peer::Linphonec, false, false, false},
};

// The newest of baresip's decoded dumps in `dir` (named by their start
// time), as far as written.
Recording NewestDump(const std::string& dir) {
    const std::vector<std::string> names = PeerDumpFiles(dir);
    return names.empty() ? Recording{} : ReadWav(names.back());
}

void ExpectTone(const Tone& t, int hz, const std::string& what) {
    EXPECT_NEAR(t.hz, hz, hz * 0.02) << what << ": rms " << t.rms;
    EXPECT_GT(t.rms, kLevelFloor) << what << ": " << t.hz << " Hz";
}

// A SIP message as the peer's trace gives it: its start line, the sipfrag
// status line of its body (NOTIFY) and its Refer-To.
struct Seen {
    std::string start;
    std::string sipfrag;
    std::string referTo;
    std::string cseq;
    bool sent = false;  // by the peer (baresip's trace only)
};

std::string HeaderOf(const std::string& text, const std::string& name) {
    const std::size_t end = text.find("\r\n\r\n");
    for (const std::string& key : {"\r\n" + name + ":", "\r\n" + name + " :"}) {
        const std::size_t at = text.find(key);
        if (at != std::string::npos && (end == std::string::npos || at < end)) {
            std::size_t value = at + key.size();
            while (value < text.size() && text[value] == ' ') {
                ++value;
            }
            return text.substr(value, text.find("\r\n", value) - value);
        }
    }
    return "";
}

Seen Describe(const std::string& text) {
    Seen s;
    s.start = text.substr(0, text.find("\r\n"));
    const std::size_t end = text.find("\r\n\r\n");
    if (s.start.rfind("NOTIFY ", 0) == 0 && end != std::string::npos) {
        const std::string body = text.substr(end + 4);
        s.sipfrag = body.substr(0, body.find_first_of("\r\n"));
        s.sipfrag.erase(s.sipfrag.find_last_not_of(' ') + 1);
    }
    s.cseq = HeaderOf(text, "CSeq");
    s.referTo = HeaderOf(text, "Refer-To");
    if (s.referTo.empty()) {
        s.referTo = HeaderOf(text, "r");
    }
    return s;
}

class EndpointCallBlindTransferRealPeer : public EndpointCallBaresipFixture,
                                          public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        m_target.reset();
        m_linphone.reset();
        EndpointCallBaresipFixture::TearDown();
        m_info.localContact = nullptr;
        m_local.reset();
    }

    // Our endpoint; then the peer and the target.
    void StartAll(Peer peer) {
        if (peer == Peer::Baresip) {
            ASSERT_NO_FATAL_FAILURE(StartBoth());
        } else {
            ASSERT_NO_FATAL_FAILURE(StartEndpoint());
            ASSERT_NO_FATAL_FAILURE(StartLinphonec());
        }
        // The calls a transfer makes take our address and contact from here.
        OnLoop([&] {
            m_local = std::make_unique<zor::sip::SipLocalEndpoint>(
                zor::sip::test::MakeAddress("sip:alice@" + Me()),
                zor::sip::test::MakeContact("sip:alice@" + Me()));
            m_info.localContact = m_local.get();
        });
        ASSERT_NO_FATAL_FAILURE(StartTarget());
    }

    void StartLinphonec() {
        const std::string dir = m_dir.Path() + "/linphonec";
        std::filesystem::create_directories(dir);
        zor::sip::test::LinphoneOptions options;
        options.directory = dir;
        options.seconds = 150;
        options.mediaAddress = zor::net::test::IsolatedVeth::kAddress;
        options.autoAnswer = true;
        options.playFile = dir + "/tone.wav";
        WriteToneWav(options.playFile, kPeerHz, kPeerRate, 1, 120);
        options.recordFile = dir + "/received.wav";
        options.codecs = {"PCMU/8000"};
        m_linphone = std::make_unique<zor::sip::test::LinphonePeer>(options);
        ASSERT_TRUE(m_linphone->Ready()) << m_linphone->Log();
    }

    void StartTarget() {
        m_targetDir = m_dir.Path() + "/target";
        zor::sip::test::BaresipOptions options;
        ASSERT_NO_FATAL_FAILURE(TonePeerOptions({.dir = m_targetDir,
                                                 .hz = kTargetHz,
                                                 .rate = kPeerRate,
                                                 .modules = {},
                                                 .sink = "target"},
                                                &options));
        options.user = "carol";
        options.accountParams = ";audio_codecs=PCMU";
        m_target = std::make_unique<zor::sip::test::BaresipPeer>(options);
        ASSERT_TRUE(m_target->Ready()) << m_target->Log();
    }

    std::string PeerLog() {
        return m_linphone ? m_linphone->Log() : m_peer ? m_peer->Log() : std::string();
    }
    std::string Logs() { return PeerLog() + (m_target ? m_target->Log() : std::string()); }

    // The call between us and the peer, established on both sides.
    void EstablishWithPeer(const Case& c) {
        if (c.peer == Peer::Baresip) {
            ASSERT_NO_FATAL_FAILURE(Establish(c.weCall));
            return;
        }
        if (c.weCall) {
            // linphonec 5.1 crashes on an offer whose text line follows a
            // line it declines: no video.
            Dial(m_linphone->Uri(), false);
        } else {
            ASSERT_TRUE(m_linphone->Call("sip:alice@" + Me())) << m_linphone->Log();
        }
        ASSERT_FALSE(m_linphone->WaitLine("Media streams established", 30s).empty())
            << m_linphone->Log();
        ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s))
            << m_linphone->Log();
    }

    // The peer's SIP messages so far, in order.
    std::vector<Seen> PeerMessages() {
        std::vector<Seen> seen;
        if (m_linphone) {
            for (const std::string& m : m_linphone->SipMessages()) {
                seen.push_back(Describe(m));
            }
        } else {
            const std::string peer = "127.0.0.1:" + std::to_string(m_peer->SipPort());
            for (const auto& m : m_peer->Messages()) {
                seen.push_back(Describe(m.text));
                seen.back().sent = m.source == peer;
            }
        }
        return seen;
    }

    std::shared_ptr<EndpointCall> CallAt(std::size_t index) {
        return OnLoop([&] { return m_ep->GetCall(index); });
    }
    zor::sip::KDCallState StateOf(std::size_t index) {
        return OnLoop([&] {
            auto call = m_ep->GetCall(index);
            return call ? call->GetState() : zor::sip::INVALID;
        });
    }

    // The target answers the call it is offered.
    void TargetAnswers() {
        ASSERT_FALSE(m_target->WaitEvent("CALL_INCOMING", 30s).type.empty()) << Logs();
        ASSERT_TRUE(m_target->Accept().ok) << Logs();
        ASSERT_FALSE(m_target->WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << Logs();
    }

    // What the target decoded, from its second second on (up to 20 s).
    Tone TargetHeard() {
        Recording dump;
        EXPECT_TRUE(WaitFor(
            [&] {
                dump = NewestDump(m_targetDir + "/dumps");
                return dump.samples.size() >= kPeerRate * 3;
            },
            20s))
            << dump.samples.size() << " decoded samples" << m_target->Log();
        return Analyse(Stretch(dump, kPeerRate, kPeerRate * 3), kPeerRate);
    }

    void TheyTransferUs(const Case& c);
    void WeTransferThem(const Case& c);

    std::unique_ptr<zor::sip::test::BaresipPeer> m_target;
    std::unique_ptr<zor::sip::test::LinphonePeer> m_linphone;
    std::unique_ptr<zor::sip::SipLocalEndpoint> m_local;
    std::string m_targetDir;
};

void EndpointCallBlindTransferRealPeer::TheyTransferUs(const Case& c) {
    const std::string target = m_target->Uri();
    if (c.peer == Peer::Baresip) {
        ASSERT_TRUE(m_peer->Transfer(target).ok) << Logs();
    } else {
        ASSERT_TRUE(m_linphone->Send("transfer " + target)) << Logs();
    }
    // The application takes the offered transfer.
    ASSERT_TRUE(WaitFor([&] { return StateOf(0) == zor::sip::TRANSFER_OFFERED; }, 30s))
        << zor::sip::PointCall::getStateName(StateOf(0)) << Logs();
    const std::string offered = OnLoop([&] { return Only()->GetTransferTargetURL(); });
    EXPECT_EQ(offered, target);
    const std::shared_ptr<EndpointCall> next = OnLoop([&] { return Only()->AcceptTransfer(); });
    ASSERT_TRUE(next) << Logs();

    ASSERT_NO_FATAL_FAILURE(TargetAnswers());
    ASSERT_TRUE(WaitFor([&] { return next->GetState() == zor::sip::ESTABLISHED; }, 30s))
        << zor::sip::PointCall::getStateName(StateOf(1)) << Logs();
    ASSERT_TRUE(WaitFor([&] { return StateOf(0) == zor::sip::FINISHED; }, 30s))
        << zor::sip::PointCall::getStateName(StateOf(0)) << Logs();
    OnLoop([&] {
        EXPECT_EQ(next->GetPreviousEndpointCall(), m_ep->GetCall(std::size_t{0}));
        EXPECT_EQ(m_ep->GetCall(std::size_t{0})->GetNextEndpointCall(), next);
    });

    // The new call carries the tones both ways.
    const Recording ours = Heard(3.0);
    ASSERT_GE(ours.samples.size(), 48000u * 5 / 2);
    const Tone heard = Analyse(Stretch(ours, 48000 * 3 / 2, ours.samples.size()), ours.rate);
    ExpectTone(heard, kTargetHz, "we, from the target");
    const Tone far = TargetHeard();
    ExpectTone(far, kOurHz, "the target, from us");

    // The peer saw our 202 and the sipfrag progress up to 200, then our BYE.
    const std::vector<Seen> seen = PeerMessages();
    auto index = [&](auto&& match) {
        const auto it = std::find_if(seen.begin(), seen.end(), match);
        return it == seen.end() ? -1 : static_cast<int>(it - seen.begin());
    };
    const int accepted = index([](const Seen& s) { return s.start == "SIP/2.0 202 Accepted"; });
    const int trying = index([](const Seen& s) { return s.sipfrag.rfind("SIP/2.0 1", 0) == 0; });
    const int done = index([](const Seen& s) { return s.sipfrag == "SIP/2.0 200 OK"; });
    EXPECT_GE(accepted, 0);
    EXPECT_GT(trying, accepted);
    EXPECT_GT(done, trying);
    std::string flow;
    for (const Seen& s : seen) {
        flow += std::string("\n  ") + (s.sent ? "> " : "< ") + s.start + " (" + s.cseq + ")" +
                (s.sipfrag.empty() ? "" : " [" + s.sipfrag + "]");
    }
    std::printf("%s: we heard %.0f Hz rms %.0f from the target, which heard %.0f Hz rms %.0f%s\n",
                c.name, heard.hz, heard.rms, far.hz, far.rms, flow.c_str());

    ASSERT_TRUE(m_target->Hangup().ok) << Logs();
    ASSERT_TRUE(WaitFor([&] { return next->GetState() == zor::sip::FINISHED; }, 30s)) << Logs();
}

void EndpointCallBlindTransferRealPeer::WeTransferThem(const Case& c) {
    const std::string target = m_target->Uri();
    EXPECT_TRUE(OnLoop([&] { return Only()->Transfer(target, "Carol"); }));
    ASSERT_NO_FATAL_FAILURE(TargetAnswers());
    if (c.finalNotifyRead) {
        // The peer's NOTIFY 200 ends our call.
        ASSERT_TRUE(WaitFor([&] { return StateOf(0) == zor::sip::FINISHED; }, 30s))
            << zor::sip::PointCall::getStateName(StateOf(0)) << Logs();
        OnLoop([&] { EXPECT_EQ(Only()->GetError().GetCode(), 0); });
    }

    // The peer's call with the target carries the peer's tone.
    const Tone far = TargetHeard();
    ExpectTone(far, kPeerHz, "the target, from the peer");

    // The peer took our REFER and reported the target's answer; we took its
    // progress NOTIFYs.
    auto isDone = [](const Seen& s) { return s.sipfrag.rfind("SIP/2.0 200", 0) == 0; };
    std::vector<Seen> seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            seen = PeerMessages();
            return std::any_of(seen.begin(), seen.end(), isDone);
        },
        20s))
        << Logs();
    auto index = [&](auto&& match) {
        const auto it = std::find_if(seen.begin(), seen.end(), match);
        return it == seen.end() ? -1 : static_cast<int>(it - seen.begin());
    };
    auto answerTo = [&](int request) {
        for (std::size_t i = static_cast<std::size_t>(request) + 1; i < seen.size(); ++i) {
            if (seen[i].start.rfind("SIP/2.0 ", 0) == 0 &&
                seen[i].cseq == seen[static_cast<std::size_t>(request)].cseq) {
                return seen[i].start.substr(8, 3);
            }
        }
        return std::string("none");
    };
    const int refer = index([](const Seen& s) { return s.start.rfind("REFER ", 0) == 0; });
    const int progress = index([](const Seen& s) { return s.sipfrag.rfind("SIP/2.0 1", 0) == 0; });
    const int done = index(isDone);
    const int bye = index([](const Seen& s) { return s.start.rfind("BYE ", 0) == 0; });
    ASSERT_GE(refer, 0);
    EXPECT_NE(seen[static_cast<std::size_t>(refer)].referTo.find(target), std::string::npos)
        << seen[static_cast<std::size_t>(refer)].referTo;
    EXPECT_EQ(answerTo(refer), "202");
    ASSERT_GT(progress, refer);
    EXPECT_EQ(answerTo(progress), "200");
    ASSERT_GT(done, progress);
    if (c.finalNotifyRead) {
        EXPECT_EQ(answerTo(done), "200");
        EXPECT_GT(bye, done);
    } else {
        OnLoop([&] { Only()->Hangup(); });
        ASSERT_TRUE(WaitFor([&] { return StateOf(0) == zor::sip::FINISHED; }, 30s)) << Logs();
    }
    std::string flow;
    for (const Seen& s : seen) {
        flow += std::string("\n  ") + (s.sent ? "> " : "< ") + s.start + " (" + s.cseq + ")" +
                (s.sipfrag.empty() ? "" : " [" + s.sipfrag + "]");
    }
    std::printf("%s: the target heard %.0f Hz rms %.0f from the peer%s\n", c.name, far.hz, far.rms,
                flow.c_str());
    ASSERT_TRUE(m_target->Hangup().ok) << Logs();
}

TEST_P(EndpointCallBlindTransferRealPeer, TheTransferredCallCarriesTheTones) {
    VELMORA_NET_ISOLATED(.veth = true);
    const Case& c = GetParam();
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat") ||
        (c.peer == Peer::Linphonec && !zor::sip::test::HaveLinphone())) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or "
                     << zor::sip::test::kLinphoneMissing << ", or pacat missing";
    }
    ASSERT_NO_FATAL_FAILURE(StartAll(c.peer));
    ASSERT_NO_FATAL_FAILURE(EstablishWithPeer(c));
    if (c.theyRefer) {
        TheyTransferUs(c);
    } else {
        WeTransferThem(c);
    }
}

INSTANTIATE_TEST_SUITE_P(RealPeers, EndpointCallBlindTransferRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
