#pragma once

// One PCMU call between the whole endpoint (the tone fixture's) and baresip
// inside the test's namespace: baresip plays 440 Hz from a file, dumps what
// it decodes (sndfile) and reports over ctrl_tcp. What it decoded grows
// only while our RTP reaches it, so a stretch of the dump is what it heard
// in that time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "BaresipTonePeer.h"
#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "zor/medialib/MediaStreamType.h"

namespace endpoint::test {

inline constexpr int kPeerHz = 440;
inline constexpr unsigned kPeerRate = 8000;
// RMS of 16-bit samples: about -36 dBFS. Both sources play at -6 dBFS.
inline constexpr double kLevelFloor = 500;

class EndpointCallBaresipFixture : public EndpointCallToneFixture {
protected:
    void TearDown() override {
        m_peer.reset();
        EndpointCallToneFixture::TearDown();
    }

    // The endpoint, then baresip with `codec` only (PCMU unless named; its
    // file source plays its tone of `amplitude` at the codec's `rate` and
    // `channels`, at `peerHz`), our microphone's tone at `ourHz`; fails the
    // test when either does not start.
    void StartBoth(const std::string& codec = "PCMU", unsigned rate = kPeerRate,
                   unsigned channels = 1, double amplitude = 16384, int ourHz = kOurHz,
                   int peerHz = kPeerHz) {
        ASSERT_NO_FATAL_FAILURE(StartEndpoint(ourHz));
        m_peerDir = m_dir.Path() + "/baresip";
        zor::sip::test::BaresipOptions options;
        ASSERT_NO_FATAL_FAILURE(TonePeerOptions({.dir = m_peerDir,
                                                 .hz = peerHz,
                                                 .rate = rate,
                                                 .channels = channels,
                                                 .amplitude = amplitude},
                                                &options));
        options.accountParams = ";audio_codecs=" + codec;
        m_peer = std::make_unique<zor::sip::test::BaresipPeer>(options);
        ASSERT_TRUE(m_peer->Ready()) << m_peer->Log();
    }

    // The call, placed by us or by baresip, established on both sides.
    void Establish(bool weCall) {
        using namespace std::chrono_literals;
        if (weCall) {
            Dial(m_peer->Uri());
            ASSERT_FALSE(m_peer->WaitEvent("CALL_INCOMING", 30s).type.empty()) << m_peer->Log();
            ASSERT_TRUE(m_peer->Accept().ok) << m_peer->Log();
        } else {
            ASSERT_TRUE(m_peer->Dial("sip:alice@" + Me()).ok) << m_peer->Log();
        }
        ASSERT_FALSE(m_peer->WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << m_peer->Log();
        ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s))
            << m_peer->Log();
    }

    // Until our call's audio statistics count packets both ways.
    bool WaitAudioCounted(std::chrono::seconds limit) {
        return WaitFor(
            [&] {
                return OnLoop([&] {
                    auto call = m_ep->GetCall(std::size_t{0});
                    const auto audio =
                        call->GetCallInfo().rtpInfo->find(zor::medialib::MEDIA_STREAM_AUDIO, 0);
                    return audio != nullptr && audio->totalSending->packets > 0 &&
                           audio->totalReceiving->packets > 0;
                });
            },
            limit);
    }

    // baresip hangs up; our call ends.
    void PeerHangsUp() {
        using namespace std::chrono_literals;
        ASSERT_TRUE(m_peer->Hangup().ok) << m_peer->Log();
        ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << m_peer->Log();
        ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
    }

    // Our call's state and mode, waited for.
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

    // What baresip decoded so far: its dumps, one for each start of its
    // audio, named by their start time to the second, joined in order.
    Recording PeerDump() const {
        Recording all;
        all.rate = kPeerRate;
        for (const std::string& name : PeerDumpFiles(m_peerDir + "/dumps")) {
            const Recording one = ReadWav(name);
            all.samples.insert(all.samples.end(), one.samples.begin(), one.samples.end());
        }
        return all;
    }

    std::unique_ptr<zor::sip::test::BaresipPeer> m_peer;
    std::string m_peerDir;
};

// Samples [from, to) of a recording, clamped to what it has.
inline std::vector<std::int16_t> Stretch(const Recording& r, std::size_t from, std::size_t to) {
    from = std::min(from, r.samples.size());
    to = std::max(from, std::min(to, r.samples.size()));
    return {r.samples.begin() + static_cast<std::ptrdiff_t>(from),
            r.samples.begin() + static_cast<std::ptrdiff_t>(to)};
}

}  // namespace endpoint::test
