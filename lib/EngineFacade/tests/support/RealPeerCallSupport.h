#pragma once

#include <memory>
#include <string>

#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"

#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "SippPeer.h"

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
