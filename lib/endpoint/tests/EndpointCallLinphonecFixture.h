#pragma once

// One PCMU call between the whole endpoint (the tone fixture's) and
// linphonec inside the test's namespace: linphonec plays 440 Hz from a
// file, records what it receives into another, and is driven on its
// console. Our offers carry no video: linphonec 5.1 crashes on a text line
// after a line it declines.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EndpointCallBaresipFixture.h"
#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "LinphonePeer.h"

namespace endpoint::test {

class EndpointCallLinphonecFixture : public EndpointCallToneFixture {
protected:
    void TearDown() override {
        m_peer.reset();
        EndpointCallToneFixture::TearDown();
    }

    // The endpoint, then linphonec with `codec` only (PCMU unless named; it
    // plays its tone at `rate`), answering at once when `autoAnswer`; fails
    // the test when either does not start.
    void StartBoth(bool autoAnswer, const std::string& codec = "PCMU/8000",
                   unsigned rate = kPeerRate) {
        ASSERT_NO_FATAL_FAILURE(StartEndpoint());
        const std::string dir = m_dir.Path() + "/linphonec";
        std::filesystem::create_directories(dir);
        m_options.directory = dir;
        m_options.seconds = 150;
        m_options.mediaAddress = zor::net::test::IsolatedVeth::kAddress;
        m_options.autoAnswer = autoAnswer;
        m_options.playFile = dir + "/tone.wav";
        WriteToneWav(m_options.playFile, kPeerHz, rate, 1, 120);
        m_options.recordFile = dir + "/received.wav";
        m_options.codecs = {codec};
        m_peer = std::make_unique<zor::sip::test::LinphonePeer>(m_options);
        ASSERT_TRUE(m_peer->Ready()) << m_peer->Log();
    }

    // The call, placed by us (linphonec answers by itself) or by linphonec,
    // established on both sides.
    void Establish(bool weCall) {
        using namespace std::chrono_literals;
        if (weCall) {
            Dial(m_peer->Uri(), false);
        } else {
            ASSERT_TRUE(m_peer->Call("sip:alice@" + Me())) << m_peer->Log();
        }
        ASSERT_FALSE(m_peer->WaitLine("Media streams established", 30s).empty()) << m_peer->Log();
        ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s))
            << m_peer->Log();
    }

    // Our call established in `mode`, waited for.
    bool WaitMode(zor::sip::KDCallMode mode, std::chrono::seconds limit) {
        return WaitFor(
            [&] {
                return OnLoop([&] {
                    auto call = m_ep->GetCall(std::size_t{0});
                    return call != nullptr && call->GetState() == zor::sip::ESTABLISHED &&
                           call->GetMode() == mode;
                });
            },
            limit);
    }

    // What linphonec recorded so far (its recorder leaves the header's sizes
    // unset while it writes).
    Recording PeerRecord() const {
        if (!std::filesystem::exists(m_options.recordFile)) {
            return {kPeerRate, {}, false};
        }
        return ReadWav(m_options.recordFile);
    }

    // linphonec's first SDP: its INVITE when it called, else its 200 to
    // ours; empty when there is none.
    std::string PeerSdp(bool weCall) const {
        const std::string start = weCall ? "SIP/2.0 200" : "INVITE ";
        for (const auto& m : m_peer->SipMessages()) {
            const std::size_t end = m.find("\r\n\r\n");
            const std::size_t cseq = m.find("\r\nCSeq:");
            if (m.rfind(start, 0) == 0 && end != std::string::npos && cseq < end &&
                m.substr(cseq, m.find("\r\n", cseq + 2) - cseq).find(" INVITE") !=
                    std::string::npos) {
                return m.substr(end + 4);
            }
        }
        return {};
    }

    zor::sip::test::LinphoneOptions m_options;
    std::unique_ptr<zor::sip::test::LinphonePeer> m_peer;
};

}  // namespace endpoint::test
