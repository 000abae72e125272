// A running call's information and audio stream record read through the
// facade alone while we call baresip (the shared kamailio and baresip set-up),
// checked against what tshark captured of the call's UDP traffic: the remote
// address and ports, and the TOS byte of our RTP packets, which the networking
// facade set. The same stream object still answers after a hold's re-INVITE.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "BaresipCallFixture.h"
#include "WireCapture.h"
#include "ZVME/ZVME.h"

namespace {

using namespace facade::test;
using endpoint::test::WireCapture;

// Expedited forwarding (DSCP 46): not the default audio TOS.
constexpr std::int64_t kAudioTOS = 0xB8;
// The statistics records name a codec by its display name.
constexpr char kOpus[] = "Opus";

class CallInfoFacadeRealPeer : public BaresipCallFixture {
protected:
    void SetUp() override {
        BaresipCallFixture::SetUp();
        if (!IsSkipped() && !WireCapture::Available()) {
            GTEST_SKIP() << "tshark or dumpcap missing";
        }
    }
};

// One UDP flow as tshark shows it: source and destination address and port,
// and the packets' TOS bytes.
struct Flow {
    std::string source, destination;
    std::set<std::int64_t> tos;
    int packets = 0;
};

// The UDP flows of the packets that pass `filter` (tshark reading with
// `decode`), by "src > dst".
std::map<std::string, Flow> Flows(const WireCapture& wire, const std::string& filter,
                                  const std::string& decode) {
    std::map<std::string, Flow> flows;
    for (const auto& row : wire.Fields(
             filter, {"ip.src", "udp.srcport", "ip.dst", "udp.dstport", "ip.dsfield"}, decode)) {
        if (row.size() != 5) {
            continue;
        }
        const std::string source = row[0] + ":" + row[1];
        const std::string destination = row[2] + ":" + row[3];
        Flow& flow = flows[source + " > " + destination];
        flow.source = source;
        flow.destination = destination;
        flow.tos.insert(std::stoll(row[4], nullptr, 0));
        ++flow.packets;
    }
    return flows;
}

std::string Print(const std::map<std::string, Flow>& flows) {
    std::string text;
    for (const auto& [key, flow] : flows) {
        text += "\n  " + key + ": " + std::to_string(flow.packets) + " packets";
    }
    return text;
}

// Until the audio stream sends opus (the record holds the codec's display
// name) at a packet rate near 50 (20 ms frames), at most `limit`.
bool SendingSettles(ZVMEMainQueue& queue, const ZVMECallRTPStreamInfo& audio,
                    std::chrono::milliseconds limit) {
    return queue.RunUntil(
        [&] {
            const auto sending = audio.currentSending();
            return sending && sending->codec() == kOpus && sending->packetRate() > 45 &&
                   sending->packetRate() < 55;
        },
        limit);
}

TEST_F(CallInfoFacadeRealPeer, LiveCallInfoAndAudioStreamMatchTheWire) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    // tshark loads while the rest starts.
    WireCapture wire(dir, "udp");
    ASSERT_NO_FATAL_FAILURE(StartAll("CallInfoBaresip"));

    std::shared_ptr<ZVMENetworking> networking = endpoint->networking();
    ASSERT_NE(networking, nullptr);
    ASSERT_NE(networking->audioTOS(), kAudioTOS);
    ASSERT_EQ(Describe(networking->setRTP(std::nullopt, std::nullopt, std::nullopt, kAudioTOS,
                                          std::nullopt, std::nullopt)),
              "ok");
    ASSERT_EQ(networking->audioTOS(), kAudioTOS);
    ASSERT_TRUE(wire.Seen(1));

    ZVMEErrorPtr error;
    std::shared_ptr<ZVMECall> call = calls->createNewCall(Aor("bob"), "Bob", &error);
    ASSERT_NE(call, nullptr) << Describe(error);
    Follow(call);
    const std::string id = call->callID();
    EXPECT_EQ(Describe(call->invite()), "ok");
    ASSERT_FALSE(peer->WaitEvent("CALL_INCOMING", kWait).type.empty()) << Logs();
    ASSERT_TRUE(peer->Accept().ok) << peer->Log();
    ASSERT_FALSE(peer->WaitEvent("CALL_ESTABLISHED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(call, 10)) << "state " << call->state();

    // The call's own record: a plain call to bob, outgoing.
    const std::shared_ptr<ZVMECallInfo> info = call->callInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->callID(), id);
    EXPECT_EQ(info->type(), 1);
    EXPECT_FALSE(info->secured());
    EXPECT_EQ(info->remoteURL(), Aor("bob"));
    EXPECT_EQ(info->remoteDisplayName(), "Bob");
    EXPECT_TRUE(info->startTime().has_value());
    EXPECT_TRUE(info->acceptTime().has_value());
    EXPECT_FALSE(info->endTime().has_value());
    // baresip's identity: its contact (on its SIP port) and its product
    // token in the Server header of its answer.
    const std::string contact = info->remoteContact();
    EXPECT_EQ(contact.rfind("<sip:bob-", 0), 0u) << contact;
    const std::string onPort = ":" + std::to_string(peer->SipPort()) + ">";
    EXPECT_EQ(contact.find(onPort), contact.size() - onPort.size()) << contact;
    const std::shared_ptr<ZVMECallSignalingInfo> signaling = info->signalingInfo();
    ASSERT_NE(signaling, nullptr);
    EXPECT_EQ(signaling->remoteSIPServer().substr(0, signaling->remoteSIPServer().find("\r\n")),
              "baresip")
        << signaling->remoteSIPServer();
    EXPECT_EQ(info->localURL(), std::string("sip:alice@") + endpoint::test::kProxyAddress);

    // The audio stream, by its kind name in any case.
    const std::shared_ptr<ZVMECallRTPInfo> rtp = info->RTPInfo();
    ASSERT_NE(rtp, nullptr);
    EXPECT_EQ(rtp->count(), 1u);
    std::shared_ptr<ZVMECallRTPStreamInfo> audio = rtp->objectForKey("AUDIO", &error);
    ASSERT_NE(audio, nullptr) << Describe(error);
    for (const char* key : {"audio", "Audio"}) {
        SCOPED_TRACE(key);
        const auto same = rtp->objectForKey(std::string(key), &error);
        ASSERT_NE(same, nullptr) << Describe(error);
        EXPECT_EQ(same->remoteRTPPort(), audio->remoteRTPPort());
    }
    EXPECT_EQ(audio->mediaType(), "audio");
    EXPECT_EQ(audio->sendingMediaTOS(), kAudioTOS);
    EXPECT_EQ(audio->sendingControlTOS(), networking->rtcpTOS());
    ASSERT_TRUE(SendingSettles(*queue, *audio, kWait))
        << "codec " << audio->currentSending()->codec() << ", packet rate "
        << audio->currentSending()->packetRate();
    ASSERT_TRUE(queue->RunUntil(
        [&] {
            const auto receiving = audio->currentReceiving();
            return receiving->codec() == kOpus && receiving->packetRate() > 40;
        },
        kWait))
        << "receiving " << audio->currentReceiving()->codec() << " at "
        << audio->currentReceiving()->packetRate();
    EXPECT_GT(audio->totalSending()->packets(), 0u);
    EXPECT_GT(audio->totalReceiving()->packets(), 0u);

    // What a running opus call's media record holds.
    const std::shared_ptr<ZVMECallMediaInfo> media = info->mediaInfo();
    ASSERT_NE(media, nullptr);
    // Our tone microphone and the daemon's speaker, as the call uses them.
    const std::shared_ptr<ZVMEMediaControls> controls = endpoint->mediaControls();
    const std::shared_ptr<ZVMEDevice> microphone = controls->activeAudioInput();
    const std::shared_ptr<ZVMEDevice> speaker = controls->activeAudioOutput();
    ASSERT_NE(microphone, nullptr);
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(microphone->uniqueId(), "tonemic");
    EXPECT_EQ(media->audioCaptureDevice(), microphone->name());
    EXPECT_EQ(media->audioPlaybackDevice(), speaker->name());
    EXPECT_EQ(media->audioTransmitSamplingRate(), 48000);
    EXPECT_EQ(media->audioReceiveSamplingRate(), 48000);
    EXPECT_EQ(media->audioReceptionStatus(), 0);
    EXPECT_EQ(media->videoTransmitWidth(), 0);
    EXPECT_EQ(media->videoPlaybackWidth(), 0);
    std::printf("media: capture '%s' %lld Hz, playback '%s' %lld Hz, reception %d\n",
                media->audioCaptureDevice().c_str(),
                static_cast<long long>(media->audioTransmitSamplingRate()),
                media->audioPlaybackDevice().c_str(),
                static_cast<long long>(media->audioReceiveSamplingRate()),
                media->audioReceptionStatus());

    // Hold and resume: a re-INVITE each; the stream object read before
    // still answers.
    const std::int64_t remotePort = audio->remoteRTPPort();
    std::size_t from = journal->entries.size();
    EXPECT_EQ(Describe(call->hold()), "ok");
    ASSERT_TRUE(queue->RunUntil([&] { return journal->SawState(id, 10, 3, from); }, kWait))
        << testing::PrintToString(journal->Of(id)) << Logs();
    from = journal->entries.size();
    EXPECT_EQ(Describe(call->resume()), "ok");
    ASSERT_TRUE(queue->RunUntil([&] { return journal->SawState(id, 10, 2, from); }, kWait))
        << testing::PrintToString(journal->Of(id)) << Logs();
    EXPECT_EQ(audio->mediaType(), "audio");
    EXPECT_EQ(audio->sendingMediaTOS(), kAudioTOS);
    EXPECT_EQ(audio->remoteRTPPort(), remotePort);
    ASSERT_TRUE(SendingSettles(*queue, *audio, kWait))
        << "after the hold: codec " << audio->currentSending()->codec() << ", packet rate "
        << audio->currentSending()->packetRate();
    // Its totals go on growing.
    const std::uint64_t sentSoFar = audio->totalSending()->packets();
    EXPECT_GT(sentSoFar, 0u);
    EXPECT_TRUE(
        queue->RunUntil([&] { return audio->totalSending()->packets() > sentSoFar; }, kWait));
    const std::string local = std::to_string(audio->localRTPPort());
    const std::string localControl = std::to_string(audio->localRTCPPort());
    const std::string remote = audio->remoteIP() + ":" + std::to_string(audio->remoteRTPPort());
    const std::string remoteControl =
        audio->remoteIP() + ":" + std::to_string(audio->remoteRTCPPort());
    const std::int64_t controlTOS = audio->sendingControlTOS();
    EXPECT_EQ(Describe(call->hangup()), "ok");
    ASSERT_FALSE(peer->WaitEvent("CALL_CLOSED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(wire.Seen(2));

    // tshark: our RTP went from the local port to the remote address and
    // port with the TOS set, and baresip's came back from there; RTCP each
    // way between the control ports.
    std::string decode = " -d udp.port==" + local + ",rtp";
    if (localControl != local) {
        decode += " -d udp.port==" + localControl + ",rtcp";
    }
    const auto sent = Flows(wire, "rtp && udp.srcport == " + local, decode);
    ASSERT_EQ(sent.size(), 1u) << Print(sent);
    const Flow& ours = sent.begin()->second;
    EXPECT_EQ(ours.destination, remote);
    EXPECT_EQ(ours.tos, std::set<std::int64_t>{kAudioTOS});
    const auto received = Flows(wire, "rtp && udp.dstport == " + local, decode);
    ASSERT_EQ(received.size(), 1u) << Print(received);
    EXPECT_EQ(received.begin()->second.source, remote);
    const auto control = Flows(wire, "rtcp && udp.srcport == " + localControl, decode);
    ASSERT_EQ(control.size(), 1u) << Print(control);
    EXPECT_EQ(control.begin()->second.destination, remoteControl);
    EXPECT_EQ(control.begin()->second.tos, std::set<std::int64_t>{controlTOS});
    std::printf("tshark: ours %d packets to %s, TOS 0x%llx; baresip's %d from %s; RTCP to %s\n",
                ours.packets, ours.destination.c_str(), static_cast<long long>(kAudioTOS),
                received.begin()->second.packets, received.begin()->second.source.c_str(),
                remoteControl.c_str());
}

}  // namespace
