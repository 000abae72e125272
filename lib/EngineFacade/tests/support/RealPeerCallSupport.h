#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"

#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"

// The start of a SIPp test of the facade: SIPp there (else skipped), the test
// in a network namespace of its own, and a PulseAudio server `pulse` (else
// skipped).
#define FACADE_SIPP_PULSE_OR_SKIP(pulse)              \
    if (!zor::sip::test::HaveSipp()) {                \
        GTEST_SKIP() << zor::sip::test::kSippMissing; \
    }                                                 \
    VELMORA_NET_ISOLATED(.veth = true);               \
    zor::platform::test::PulseAudioServer pulse;      \
    if (pulse.Server().empty()) {                     \
        GTEST_SKIP() << pulse.Log();                  \
    }

namespace facade::test {

// A SIPp scenario body: it answers our INVITE with `sdp`, then waits for our
// BYE.
inline std::string AnsweringWith(const std::string& sdp) {
    const std::string head =
        "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]sipp[call_number]\n[last_Call-ID:]\n"
        "[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\n";
    return "  <recv request=\"INVITE\"/>\n"
           "  <send><![CDATA[\nSIP/2.0 200 OK\n" +
           head + "Content-Type: application/sdp\nContent-Length: [len]\n\n" + sdp +
           "]]></send>\n"
           "  <recv request=\"ACK\"/>\n"
           "  <recv request=\"BYE\"/>\n"
           "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
           "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
}

// An engine root on a profile, its endpoint and its calls.
struct FacadeRoot {
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMECalls> calls;
};

// Starts the root on `profile`; success once new calls are allowed (within
// 30 s of running its queue).
inline ::testing::AssertionResult StartRoot(const std::string& profile, FacadeRoot& out) {
    out.root = newZVMEMediaEngine(out.queue);
    if (out.root == nullptr) {
        return ::testing::AssertionFailure() << "no root";
    }
    if (ZVMEErrorPtr error = out.root->initialize(profile)) {
        return ::testing::AssertionFailure() << "initialize: " << error->description();
    }
    out.endpoint = out.root->endpoint();
    out.calls = out.endpoint ? out.endpoint->calls() : nullptr;
    if (out.calls == nullptr) {
        return ::testing::AssertionFailure() << "no endpoint or calls";
    }
    if (!out.queue->RunUntil([&] { return out.calls->isNewCallAllowed(); },
                             std::chrono::seconds(30))) {
        return ::testing::AssertionFailure()
               << "new calls not allowed, reason " << out.calls->reasonCode();
    }
    return ::testing::AssertionSuccess();
}

// SIPp answering our INVITE with an SDP body, and our call to it.
struct SippCall {
    std::unique_ptr<zor::sip::test::SippPeer> peer;
    std::string trace;  // SIPp's log
    std::shared_ptr<ZVMECall> call;
};

// Starts SIPp on `port` (0: a free one) answering with `sdp` (AnsweringWith;
// its scenario and log in `dir`, 60 s at most) and calls it through `calls`;
// success once the call is up (state 10) within 30 s of running `queue`.
inline ::testing::AssertionResult CallSipp(ZVMECalls& calls, ZVMEMainQueue& queue,
                                           const zor::test::TempDir& dir, const std::string& sdp,
                                           SippCall& out, std::uint16_t port = 0) {
    if (port == 0) {
        port = zor::sip::test::FreeSipPort();
    }
    out.trace = dir.Path("peer.log");
    zor::test::WriteWholeFile(dir.Path("peer.xml"),
                              zor::sip::test::SippScenario(AnsweringWith(sdp)));
    out.peer = zor::sip::test::StartSippFile(dir.Path("peer.xml"), port, out.trace, 60);
    if (!out.peer->Started()) {
        return ::testing::AssertionFailure() << "SIPp did not start";
    }
    ZVMEErrorPtr error;
    out.call =
        calls.createNewCall("sip:bob@127.0.0.1:" + std::to_string(port), std::nullopt, &error);
    if (out.call == nullptr) {
        return ::testing::AssertionFailure()
               << "no call: " << (error ? error->description() : std::string());
    }
    if (out.call->invite() != nullptr) {
        return ::testing::AssertionFailure() << "the INVITE was refused";
    }
    if (!queue.RunUntil([&] { return out.call->state() == 10; }, std::chrono::seconds(30))) {
        return ::testing::AssertionFailure() << "the call is not up: state " << out.call->state();
    }
    return ::testing::AssertionSuccess();
}

// The sound devices as the application installs them, over PulseAudio, while
// it lives.
struct PulseSoundDevices {
    PulseSoundDevices() : units(zor::medialib::AudioUnitPlatform::MakePulseAudio()) {
        units.set_voice_processing_sync(false, false);
        zor::medialib::AudioDeviceFactory::SetInstance(
            std::make_shared<zor::medialib::AudioUnitDeviceFactory>(&units));
    }
    // Also when a test stops early: no factory outlives the controller.
    ~PulseSoundDevices() { zor::medialib::AudioDeviceFactory::SetInstance(nullptr); }
    PulseSoundDevices(const PulseSoundDevices&) = delete;
    PulseSoundDevices& operator=(const PulseSoundDevices&) = delete;

    zor::medialib::AudioUnitController units;
};

}  // namespace facade::test
