#pragma once

// Two-party audio calls between the whole endpoint and a real peer, inside
// the test's network namespace with the veth pair: the real SIP core on
// UDP 127.0.0.1, the endpoint's own call class, the socket thread pool, media
// on the veth address, and the desktop handler over a private PulseAudio
// daemon. The microphone is the monitor of a null sink on which the daemon
// plays a 1 kHz sine; what the call plays goes to the daemon's null sink "spk",
// recorded from its monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EndpointCallTestCalls.h"
#include "IsolatedNetwork.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "SipCorePeer.h"
#include "TestFiles.h"
#include "TestMediaRelays.h"
#include "ToneWav.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/CallNetworkIODispatcherPool.h"
#include "zor/base/SettingsIO.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/net/HostUtils.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"

namespace endpoint::test {

// The endpoint call as it stands; an incoming one answers its INVITE
// unless told to ring.
class ToneCall : public EndpointCall {
public:
    using EndpointCall::EndpointCall;

    std::shared_ptr<t140::TextManager> GetTextManager() const override { return {}; }
    void onInvite(const PayloadPtr& offer) override {
        EndpointCall::onInvite(offer);
        if (answers && GetState() != zor::sip::FINISHED) {
            Answer();
        }
    }

    bool answers = true;
};

class ToneEndpoint : public CallEndpoint {
public:
    using CallEndpoint::CallEndpoint;

    // The media address the test networking lacks: the veth's.
    zor::net::inet_address GetIPv4Address() const override {
        return zor::net::inet_address::from_string(zor::net::test::IsolatedVeth::kAddress);
    }

    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<ToneCall>(*this, id, subType);
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType subType) override {
        auto call = std::make_shared<ToneCall>(*this, service, subType);
        call->answers = answerIncoming;
        return call;
    }

    // False: incoming calls ring until the test answers them.
    bool answerIncoming = true;
};

// One tone call for each INVITE, kept in the endpoint's calls.
class ToneCallService : public zor::sip::SipInviteService {
public:
    ToneCallService(zor::sip::SipStandaloneServer& server, ToneEndpoint& endpoint, TestCalls& calls)
        : SipInviteService(server), m_endpoint(endpoint), m_calls(calls) {}
    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(100);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        auto call = m_endpoint.CreateCallObject(*this, zor::sip::SIP_STANDARD);
        m_calls.calls.push_back(call);
        return call->getInviteRequestAcceptorPtr();
    }

private:
    ToneEndpoint& m_endpoint;
    TestCalls& m_calls;
};

// The first channel of a 16-bit WAV file, and its rate; the data chunk runs
// to the end of the file while its size is not written yet (not complete).
struct Recording {
    unsigned rate = 0;
    std::vector<std::int16_t> samples;
    bool complete = true;
};

// A private PulseAudio daemon whose null sink "tone" plays a `hz` sine made
// by the daemon itself (module-sine, half scale): the microphone our endpoint
// captures is its monitor. No client feeds it, so a loaded machine cannot
// starve the tone apart from the daemon that also serves our capture.
inline void StartTonePulse(int hz, std::unique_ptr<zor::platform::test::PulseAudioServer>& pulse) {
    pulse = std::make_unique<zor::platform::test::PulseAudioServer>();
    ASSERT_FALSE(pulse->Server().empty()) << pulse->Log();
    const auto sink = zor::test::RunTool(
        "pactl load-module module-null-sink sink_name=tone rate=48000 channels=1 2>&1");
    ASSERT_EQ(sink.status, 0) << sink.output;
    const auto sine = zor::test::RunTool(
        "pactl load-module module-sine sink=tone rate=48000 frequency=" + std::to_string(hz) +
        " 2>&1");
    ASSERT_EQ(sine.status, 0) << sine.output;
}

inline Recording ReadWav(const std::string& path) {
    Recording r;
    r.complete = false;
    const std::string data = zor::test::ReadWholeFile(path);
    auto get = [&data](std::size_t at, int size) {
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i) {
            v |= std::uint32_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
        }
        return v;
    };
    unsigned channels = 1;
    for (std::size_t at = 12; at + 8 <= data.size();) {
        const std::string id = data.substr(at, 4);
        std::size_t size = get(at + 4, 4);
        if (id == "fmt " && at + 24 <= data.size()) {
            channels = std::max(1u, get(at + 10, 2));
            r.rate = get(at + 12, 4);
        } else if (id == "data") {
            r.complete = size != 0 && at + 8 + size <= data.size();
            if (!r.complete) {
                size = data.size() - at - 8;
            }
            for (std::size_t i = at + 8; i + 2 * channels <= at + 8 + size; i += 2 * channels) {
                r.samples.push_back(static_cast<std::int16_t>(get(i, 2)));
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return r;
}

// baresip's decoded dumps ("*-dec.wav", named by their start time) in
// `dir`, oldest first; none when the folder is missing.
inline std::vector<std::string> PeerDumpFiles(const std::string& dir) {
    std::vector<std::string> names;
    if (std::filesystem::exists(dir)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename();
            if (name.size() > 8 && name.compare(name.size() - 8, 8, "-dec.wav") == 0) {
                names.push_back(entry.path());
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A WAV file once its writer has completed it (up to 20 s); as far as
// written after that.
inline Recording WholeWav(const std::string& path) {
    Recording r = ReadWav(path);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !r.complete && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r = ReadWav(path);
    }
    return r;
}

// baresip's newest decoded dump in `dir`, once whole; empty without one.
inline Recording NewestPeerDump(const std::string& dir) {
    const std::vector<std::string> names = PeerDumpFiles(dir);
    return names.empty() ? Recording{} : WholeWav(names.back());
}

// |DFT|^2 of the samples at `hz` (Goertzel).
inline double TonePower(const std::vector<std::int16_t>& s, double hz, unsigned rate) {
    const double c = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0;
    double s2 = 0;
    for (std::int16_t v : s) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency from 100 Hz to 3.5 kHz in 2 Hz steps, and the
// RMS level of the samples.
struct Tone {
    double hz = 0;
    double rms = 0;
};

inline Tone Analyse(const std::vector<std::int16_t>& s, unsigned rate) {
    Tone t;
    double best = -1;
    for (double hz = 100; hz <= 3500 && hz < rate / 2.0; hz += 2) {
        const double p = TonePower(s, hz, rate);
        if (p > best) {
            best = p;
            t.hz = hz;
        }
    }
    double sum = 0;
    for (std::int16_t v : s) {
        sum += double(v) * v;
    }
    t.rms = s.empty() ? 0 : std::sqrt(sum / s.size());
    return t;
}

// The samples of a recording from its second second up to its third (or its
// end, when shorter): the stretch the tone checks analyse.
inline std::vector<std::int16_t> SecondToThird(const Recording& r) {
    const std::size_t from = std::min<std::size_t>(r.samples.size(), r.rate);
    const std::size_t to = std::min<std::size_t>(r.samples.size(), 3 * std::size_t(r.rate));
    return {r.samples.begin() + from, r.samples.begin() + to};
}

// What one side received from its second to its third second (at least the
// first half of it): `hz` within 2 %, above `floor`.
inline Tone ExpectTone(const Recording& r, int hz, double floor, const char* side) {
    if (r.rate == 0 || r.samples.size() < r.rate * 5 / 2) {
        ADD_FAILURE() << side << " received " << r.samples.size() << " samples at " << r.rate;
        return {};
    }
    const Tone t = Analyse(SecondToThird(r), r.rate);
    EXPECT_NEAR(t.hz, hz, hz * 0.02) << side << ": rms " << t.rms;
    EXPECT_GT(t.rms, floor) << side << ": " << t.hz << " Hz";
    return t;
}

class EndpointCallToneFixture : public zor::sip::test::SipCorePeerFixture {
protected:
    static constexpr int kOurHz = 1000;

    void TearDown() override {
        if (m_ep != nullptr) {
            OnLoop([&] {
                m_server.reset();
                for (const auto& call : m_parts->calls->calls) {
                    call->Terminate();
                }
                m_parts->calls->calls.clear();
                m_ep->SetHardwareHandler(nullptr);
                m_handler.reset();
                m_ep->Destroy();
                m_ep.reset();
                m_parts.reset();
            });
            zor::medialib::AudioDeviceFactory::SetInstance(nullptr);
            m_units.reset();
            CallNetworkIODispatcherPool::DestroyCallNetworkIOPool();
        }
        m_pulse.reset();
        SipCorePeerFixture::TearDown();
    }

    // Inside the namespace: the daemon and its tone of `ourHz`, the core, the endpoint
    // with its handler. Fails the test when a part does not start.
    void StartEndpoint(int ourHz = kOurHz) {
        ASSERT_NO_FATAL_FAILURE(StartTonePulse(ourHz, m_pulse));

        CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
        CallNetworkIO::ResetPortStateForTest();
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        ASSERT_TRUE(StartCore(options));
        m_units = std::make_unique<zor::medialib::AudioUnitController>(
            zor::medialib::AudioUnitPlatform::MakePulseAudio());
        m_units->set_voice_processing_sync(false, false);
        zor::medialib::AudioDeviceFactory::SetInstance(
            std::make_shared<zor::medialib::AudioUnitDeviceFactory>(m_units.get()));
        const bool ready = OnLoop([&] {
            m_ep = std::make_unique<ToneEndpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), m_parts);
            m_ep->Create();
            m_ep->registered = true;  // no OPTIONS keep-alive
            // What the engine sets up itself speaks as the registered alice.
            m_parts->networking->identity = "sip:alice@" + Me();
            SetRelays({zor::net::test::IsolatedVeth::kAddress});
            m_handler = std::make_unique<DesktopSWEPHandler>(
                DesktopSWEPHandler::kName, zor::base::SettingsIO::CreateDummySettingsIO("hw"));
            m_handler->set_media_device(
                KDDeviceType_AudioCapture,
                std::make_shared<ZvMediaDevice>("tone.monitor", "microphone"));
            m_handler->set_media_device(
                KDDeviceType_AudioRender,
                std::make_shared<ZvMediaDevice>(zor::platform::test::PulseAudioServer::kSink,
                                                "speaker"));
            m_ep->SetHardwareHandler(m_handler.get());
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_info, zor::sip::test::MakeContact("sip:alice@" + Me()), false);
            m_server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@" + Me()));
            // linphonec names us without the port in its To.
            m_server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@127.0.0.1"));
            new ToneCallService(*m_server, *m_ep, *m_parts->calls);
            return m_handler->GetState() == HardwareHandler::State::HardwareReady;
        });
        ASSERT_TRUE(ready);
    }

    // Media relays at these addresses give the media's address families.
    void SetRelays(const std::vector<std::string>& addresses) {
        SetTestMediaRelays(*m_ep->GetIceFirewallTraversal(), addresses);
    }

    // Our call to `uri`, placed; `video` false offers no video line.
    void Dial(const std::string& uri, bool video = true) {
        OnLoop([&] {
            auto call = m_ep->CreateCall("tone", zor::sip::SIP_STANDARD);
            call->SetOfferVideo(video);
            call->setLocalAddress(zor::sip::test::MakeAddress("sip:alice@" + Me()));
            call->localContact = zor::sip::test::MakeContact("sip:alice@" + Me());
            call->setRemoteAddress(uri, "");
            EXPECT_TRUE(call->Invite());
        });
    }
    std::shared_ptr<EndpointCall> Only() {
        return OnLoop([&] { return m_ep->GetCall(std::size_t{0}); });
    }
    zor::sip::KDCallState State() {
        return OnLoop([&] {
            auto call = m_ep->GetCall(std::size_t{0});
            return call ? call->GetState() : zor::sip::INVALID;
        });
    }

    // Until our call is established with its media set up (ICE and DTLS
    // done where the call has them).
    bool WaitFullyEstablished(std::chrono::seconds limit) {
        return WaitFor(
            [&] {
                return OnLoop([&] {
                    auto call = m_ep->GetCall(std::size_t{0});
                    return call != nullptr && call->isCallFullyEstablished();
                });
            },
            limit);
    }

    // `seconds` of what our speaker played.
    Recording Heard(double seconds) {
        return {48000, zor::platform::test::RecordMonitor(m_dir, seconds)};
    }

    zor::sip::test::FakeEndpointInfo m_info;
    std::shared_ptr<TestEndpointParts> m_parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<zor::platform::test::PulseAudioServer> m_pulse;
    std::unique_ptr<zor::medialib::AudioUnitController> m_units;
    std::unique_ptr<ToneEndpoint> m_ep;
    std::unique_ptr<DesktopSWEPHandler> m_handler;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
};

}  // namespace endpoint::test
