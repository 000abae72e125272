// Two instances of the engine's desktop media session control in two
// processes (media_session_peer), keyed by DTLS-SRTP over ICE: the host
// candidates come from the loopback-only networking of the filter graphs'
// harness, the offerer controls ICE and is the DTLS server.
//
// Media before keys: once ICE completes, the session is applied again and
// both directions of each channel start, but the streams' SRTP profiles have
// no keys yet, so the SRTP filters hold every packet back (counted, never
// sent or played). When the handshake has keyed every stream, the session
// is applied once more: the keys reach the graphs without a channel restart
// and the media flows. A side whose session takes the keys later counts the
// protected packets that arrive meanwhile and plays none of them.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LoopbackCapture.h"
#include "MediaSessionPeerFixture.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::MediaLines;
using zor::mediaengine::test::Number;
using zor::mediaengine::test::ParseStatus;
using zor::mediaengine::test::PeerCall;
using zor::mediaengine::test::PeerSide;
using zor::test::ReadWholeFile;

// Retransmitted handshake records that reach the SRTP filter once the
// handshake has ended (the DTLS filter is off by then); on a loaded machine
// there may be one or two.
constexpr long kLateHandshakeRecords = 3;

class MediaSessionPeerDtlsRealPeer : public zor::mediaengine::test::MediaSessionPeerTest {
protected:
    std::string KeysFile(const PeerSide& side) const { return m_dir.Path(side.name + ".keys"); }

    // Both sides with DTLS over ICE and rtcp-mux; A offers. On command:
    // the handshake waits for "handshake", and B's call layer hands the
    // keys to its handler only on "keys".
    void StartDtls(bool video, bool onCommand) {
        for (PeerSide* side : {&m_a, &m_b}) {
            PeerCall call{"opus", false, true, video};
            call.extraArgs = {"--dtls", "--ice", "--keys-file", KeysFile(*side)};
            if (onCommand) {
                call.extraArgs.push_back("--dtls-on-command");
            }
            if (onCommand && side == &m_b) {
                call.extraArgs.push_back("--dtls-keys-on-command");
            }
            Launch(*side, side == &m_a ? m_b.name : m_a.name, side == &m_a, call);
        }
    }

    bool WaitKeys(const PeerSide& side) {
        return WaitStatus(
            side, [](const auto& s) { return Number(s, "srtp_keys_at_ms") >= 0; }, 60s);
    }

    bool WaitIce(const PeerSide& side) {
        return WaitStatus(side, [](const auto& s) {
            return s.count("ice_state") && s.at("ice_state") == "completed" &&
                   Number(s, "applied") >= 2;
        });
    }

    // Every candidate and connection line of the body names 127.0.0.1.
    static void ExpectLoopbackOnly(const std::string& body) {
        const std::regex candidate("a=candidate:[^ ]+ [0-9]+ [A-Za-z]+ [0-9]+ ([^ ]+) [0-9]+ typ");
        int candidates = 0;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), candidate);
             it != std::sregex_iterator(); ++it) {
            EXPECT_EQ((*it)[1], "127.0.0.1") << body;
            ++candidates;
        }
        EXPECT_GE(candidates, 1) << body;
        const std::regex connection("c=IN IP[46] ([^\r\n]+)");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), connection);
             it != std::sregex_iterator(); ++it) {
            EXPECT_EQ((*it)[1], "127.0.0.1") << body;
        }
    }

    // The keys a side's handshake gave, by name ("audio_tx", ...).
    std::map<std::string, std::string> Keys(const PeerSide& side) const {
        return ParseStatus(ReadWholeFile(KeysFile(side)));
    }
};

TEST_F(MediaSessionPeerDtlsRealPeer, OpusMediaWaitsForTheDtlsKeysThenCarriesTheTonesBothWays) {
    StartDtls(false, true);
    ASSERT_TRUE(WaitActive(m_a, 1));
    ASSERT_TRUE(WaitActive(m_b, 1));
    ASSERT_TRUE(WaitIce(m_a));
    ASSERT_TRUE(WaitIce(m_b));

    // The SDP: DTLS-SRTP with fingerprints and roles, no SDES keys, ICE on
    // 127.0.0.1 only.
    const std::string offer = ReadWholeFile(m_dir.Path("1.alice.offer"));
    const std::string answer = ReadWholeFile(m_dir.Path("1.bob.answer"));
    for (const std::string* body : {&offer, &answer}) {
        EXPECT_NE(body->find("m=audio "), std::string::npos) << *body;
        EXPECT_NE(body->find(" UDP/TLS/RTP/SAVPF "), std::string::npos) << *body;
        EXPECT_TRUE(std::regex_search(*body, std::regex("a=fingerprint:sha-256 ([0-9A-F]{2}:){31}"
                                                        "[0-9A-F]{2}")))
            << *body;
        EXPECT_EQ(body->find("a=crypto:"), std::string::npos) << *body;
        EXPECT_NE(body->find("a=ice-ufrag:"), std::string::npos) << *body;
        ExpectLoopbackOnly(*body);
    }
    EXPECT_NE(offer.find("a=setup:actpass"), std::string::npos) << offer;
    EXPECT_NE(answer.find("a=setup:active"), std::string::npos) << answer;

    // Keys pending: ICE is done and both directions started once, but the
    // SRTP filters hold every packet back: half a second's worth each side,
    // nothing received, nothing played, and on lo no RTP or RTCP (first
    // byte 0x80 to 0xBF) on the audio ports before the handshake's first
    // record (20 to 63).
    const auto offered = MediaLines(offer);
    const auto answered = MediaLines(answer);
    ASSERT_FALSE(offered.empty());
    ASSERT_FALSE(answered.empty());
    FilterGraphs::test::LoopbackCapture capture(m_dir, {offered[0].port, answered[0].port});
    for (PeerSide* side : {&m_a, &m_b}) {
        SCOPED_TRACE(side->name);
        EXPECT_TRUE(
            WaitStatus(*side, [](const auto& s) { return Number(s, "audio_tx_held_back") >= 25; }));
        const auto s = Status(*side);
        EXPECT_EQ(s.at("dtls"), "1");
        EXPECT_EQ(s.at("dtls_state"), "IDLE");
        EXPECT_EQ(Number(s, "srtp_keys_at_ms"), -1);
        EXPECT_EQ(Number(s, "audio_tx_starts"), 1);
        EXPECT_EQ(Number(s, "audio_rx_starts"), 1);
        EXPECT_EQ(Number(s, "audio_rx_held_back"), 0);
        EXPECT_EQ(Number(s, "audio_rx_packets"), 0);
        EXPECT_TRUE(std::regex_match(s.at("ice_pair"),
                                     std::regex("127\\.0\\.0\\.1:[0-9]+->127\\.0\\.0\\.1:[0-9]+")))
            << s.at("ice_pair");
    }
    EXPECT_EQ(Status(m_a)["dtls_role"], "server");
    EXPECT_EQ(Status(m_b)["dtls_role"], "client");
    ExpectSilent(m_a);
    ExpectSilent(m_b);

    // The handshake: A's session takes the keys at once, B's not yet. A's
    // media now goes out protected; B counts it, cannot decrypt it and
    // plays nothing, and still holds its own back.
    Command(m_a, "handshake");
    Command(m_b, "handshake");
    ASSERT_TRUE(WaitKeys(m_a));
    ASSERT_TRUE(WaitStatus(m_b, [](const auto& s) {
        return s.at("dtls_state") == "COMPLETED" && Number(s, "audio_rx_held_back") >= 25;
    }));
    {
        const auto s = Status(m_b);
        EXPECT_EQ(Number(s, "srtp_keys_at_ms"), -1);
        EXPECT_GE(Number(s, "audio_rx_undecryptable"), 25);
    }
    ExpectSilent(m_b);
    // A has nothing to drop but, at most, a late record of the handshake
    // that came after its DTLS filter was switched off.
    EXPECT_LE(Number(Status(m_a), "audio_rx_held_back"), kLateHandshakeRecords);
    const long heldByB = Number(Status(m_b), "audio_rx_held_back");

    Command(m_b, "keys");
    ASSERT_TRUE(WaitKeys(m_b));
    EXPECT_TRUE(WaitPackets(m_a, 100));
    EXPECT_TRUE(WaitPackets(m_b, 100));
    ExpectHears(m_b, m_a);
    ExpectHears(m_a, m_b);
    if (capture.Started()) {
        const auto fields =
            zor::test::RunTool("tshark -r " + zor::test::ShellQuote(capture.Stop()) +
                                   " -T fields -e udp.payload 2>/dev/null",
                               FilterGraphs::test::kTsharkSeconds);
        ASSERT_EQ(fields.status, 0);
        std::istringstream lines(fields.output);
        int before = 0;
        int handshake = 0;
        int after = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.size() < 2) {
                continue;
            }
            const int first = std::stoi(line.substr(0, 2), nullptr, 16);
            if (first >= 20 && first <= 63) {
                ++handshake;
            } else if (first >= 0x80 && first <= 0xBF) {
                ++(handshake == 0 ? before : after);
            }
        }
        EXPECT_GT(handshake, 0);
        EXPECT_EQ(before, 0);
        EXPECT_GE(after, 200);
        std::cerr << "on lo: " << before << " media packets before the handshake, " << handshake
                  << " handshake records, " << after << " media packets after" << std::endl;
    }

    for (PeerSide* side : {&m_a, &m_b}) {
        SCOPED_TRACE(side->name);
        const auto s = Status(*side);
        EXPECT_EQ(s.at("dtls_state"), "COMPLETED");
        EXPECT_EQ(s.at("apply_failures"), "0");
        EXPECT_LT(Number(s, "media_active_at_ms"), Number(s, "ice_completed_at_ms"));
        EXPECT_LT(Number(s, "ice_completed_at_ms"), Number(s, "srtp_keys_at_ms"));
        // The keys reached the running channels: no restart either way.
        EXPECT_EQ(Number(s, "audio_tx_starts"), 1);
        EXPECT_EQ(Number(s, "audio_rx_starts"), 1);
        // Since the keys nothing is held back any more.
        const long heldTx = Number(s, "audio_tx_held_back");
        const long heldRx = Number(s, "audio_rx_held_back");
        EXPECT_TRUE(WaitPackets(*side, 50));
        const auto later = Status(*side);
        EXPECT_EQ(Number(later, "audio_tx_held_back"), heldTx);
        EXPECT_LE(Number(later, "audio_rx_held_back"), heldRx + kLateHandshakeRecords);
        if (side == &m_b) {
            EXPECT_GE(heldRx, heldByB);
        } else {
            EXPECT_LE(heldRx, kLateHandshakeRecords);
        }
        std::cerr << side->name << ": media active at " << s.at("media_active_at_ms")
                  << " ms, ICE at " << s.at("ice_completed_at_ms") << " ms, keys at "
                  << s.at("srtp_keys_at_ms") << " ms; held back tx " << heldTx << ", rx " << heldRx
                  << std::endl;
    }

    // One handshake, the same keys crosswise.
    const auto keysA = Keys(m_a);
    const auto keysB = Keys(m_b);
    ASSERT_EQ(keysA.size(), 2u);
    ASSERT_EQ(keysB.size(), 2u);
    EXPECT_EQ(keysA.at("audio_tx"), keysB.at("audio_rx"));
    EXPECT_EQ(keysA.at("audio_rx"), keysB.at("audio_tx"));
    EXPECT_NE(keysA.at("audio_tx"), keysA.at("audio_rx"));

    // The logs, at debug level, tell the pending and the keyed transport
    // and hold no key.
    Command(m_a, "stop");
    Command(m_b, "stop");
    for (PeerSide* side : {&m_a, &m_b}) {
        SCOPED_TRACE(side->name);
        EXPECT_EQ(side->process->Wait(30s), 0);
        const std::string log = ReadWholeFile(Err(*side));
        EXPECT_NE(log.find("Tx:|Key exchange pending..."), std::string::npos);
        EXPECT_TRUE(std::regex_search(log, std::regex("Audio transport: .*ICE rtp\\(127\\.0\\.0\\.1"
                                                      ".* Tx:SRTP_[A-Z0-9_]+\\|\\.\\.\\.")));
        for (const auto* keys : {&keysA, &keysB}) {
            for (const auto& [name, key] : *keys) {
                EXPECT_EQ(log.find(key), std::string::npos) << name;
                EXPECT_EQ(log.find(key.substr(0, 24)), std::string::npos) << name;
            }
        }
    }
}

TEST_F(MediaSessionPeerDtlsRealPeer, OpusAndH264OverDtlsSrtpWithIceFlowBothWays) {
    StartDtls(true, false);
    ASSERT_TRUE(WaitActive(m_a, 1));
    ASSERT_TRUE(WaitActive(m_b, 1));
    ASSERT_TRUE(WaitKeys(m_a));
    ASSERT_TRUE(WaitKeys(m_b));
    EXPECT_TRUE(WaitPackets(m_a, 100));
    EXPECT_TRUE(WaitPackets(m_b, 100));
    ExpectHears(m_b, m_a);
    ExpectHears(m_a, m_b);
    for (PeerSide* side : {&m_a, &m_b}) {
        SCOPED_TRACE(side->name);
        EXPECT_TRUE(WaitVideo(*side));
        const auto s = Status(*side);
        EXPECT_EQ(Number(s, "video_tx_starts"), 1);
        EXPECT_EQ(Number(s, "video_rx_starts"), 1);
        EXPECT_EQ(s.at("apply_failures"), "0");
    }
    const auto keysA = Keys(m_a);
    const auto keysB = Keys(m_b);
    ASSERT_EQ(keysA.size(), 4u);
    EXPECT_EQ(keysA.at("video_tx"), keysB.at("video_rx"));
    EXPECT_EQ(keysA.at("video_rx"), keysB.at("video_tx"));
}

}  // namespace
