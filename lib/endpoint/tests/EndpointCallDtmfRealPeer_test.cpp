// RFC 4733 DTMF both ways in a call with baresip: our digits reach it as
// CALL_DTMF_START events with the digit, and the wire shows them as
// telephone events of the payload type baresip named, each ended by
// packets with the end bit; baresip's "sndcode" digits reach the event
// receiver of our call's audio channel. Likewise with linphonec, whose
// "Receiving tone" lines show ours and whose typed digits reach us.
// With PCMU, and with codecs whose audio clock is not the 8000 Hz
// telephone-event clock the peers name (Opus at 48 kHz with baresip, G.722
// at 16 kHz with linphonec): tshark's RTP event dissector reads every digit
// of ours as 60 ms of that clock; the peer's digits are shown.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "EndpointCallBaresipFixture.h"
#include "EndpointCallLinphonecFixture.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "WireCapture.h"
#include "zor/medialib/DTMFEvent.h"
#include "zor/medialib/dtmf_events_listener.h"
#include "zor/net/IOChannelDispatcher.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

// The event codes that reached the audio channel, in order; called on the
// channel's media thread.
class DigitRecorder : public zor::medialib::dtmf_events_listener {
public:
    void on_dtmf_event(const zor::medialib::DTMFEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_codes.push_back(event.event_code());
        m_arrived.notify_all();
    }
    // The codes once `count` have arrived, or after 20 s.
    std::vector<int> WaitCount(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, 20s, [&] { return m_codes.size() >= count; });
        return m_codes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<int> m_codes;
};

// `listener` as the event receiver of the call's audio channel, set on the
// thread its media runs on; called on the endpoint's thread.
bool ListenTo(const std::shared_ptr<EndpointCall>& call,
              zor::medialib::dtmf_events_listener* listener) {
    auto holder = call != nullptr ? call->GetMediaChannelHolder() : nullptr;
    auto audio = holder != nullptr
                     ? std::dynamic_pointer_cast<FilterGraphs::AudioChannel>(
                           holder->GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0))
                     : nullptr;
    const auto media = call != nullptr ? call->GetNetworkDispatcher() : nullptr;
    if (audio == nullptr || media == nullptr) {
        return false;
    }
    media->SyncCall([&] { audio->GetCodecGraph().set_dtmf_events_listener(listener); });
    return true;
}

struct Digit {
    char key;  // as baresip names it
    zor::medialib::DTMFTone tone;
};

const Digit kDigits[] = {
    {'0', zor::medialib::DTMF_TONE_0},     {'5', zor::medialib::DTMF_TONE_5},
    {'9', zor::medialib::DTMF_TONE_9},     {'*', zor::medialib::DTMF_TONE_STAR},
    {'#', zor::medialib::DTMF_TONE_POUND},
};

struct DtmfCase {
    const char* name;
    bool weCall;
    const char* codec;  // as the peer names it
    unsigned rate;      // of the peer's tone file
    unsigned channels;
};

class EndpointCallDtmfRealPeer : public EndpointCallBaresipFixture,
                                 public ::testing::WithParamInterface<DtmfCase> {
protected:
    void TearDown() override {
        EndpointCallBaresipFixture::TearDown();
        m_recorder.reset();
    }

    bool ListenToAudioChannel() {
        return OnLoop([&] { return ListenTo(Only(), m_recorder.get()); });
    }

    // The telephone-event payload type in baresip's SDP, or -1.
    int PeerEventType() const {
        const std::string from = "127.0.0.1:" + std::to_string(m_peer->SipPort());
        for (const auto& m : m_peer->Messages()) {
            const std::string body = m.Body();
            const std::size_t at = body.find(" telephone-event/8000");
            if (m.source != from || at == std::string::npos) {
                continue;
            }
            const std::size_t start = body.rfind("a=rtpmap:", at);
            if (start != std::string::npos) {
                return std::stoi(body.substr(start + 9, at - start - 9));
            }
        }
        return -1;
    }

    // Outlives the call's media, which reports to it.
    std::unique_ptr<DigitRecorder> m_recorder = std::make_unique<DigitRecorder>();
};

// A telephone event as the wire carried it.
struct WireEvent {
    int payloadType;
    int code;
    bool end;
    unsigned timestamp;
};

// The display filter of the datagrams to (`to`) or from the peer's media
// ports `first`..`last`.
std::string PeerPorts(bool to, int first, int last) {
    const std::string field = to ? "udp.dstport" : "udp.srcport";
    return field + " >= " + std::to_string(first) + " && " + field + " <= " + std::to_string(last);
}

// The telephone events of ours (to the peer's ports) as the wire carried them.
std::vector<WireEvent> WireEvents(const WireCapture& wire, int first, int last) {
    std::vector<WireEvent> events;
    for (const auto& row :
         wire.Fields("udp.length == 24 && " + PeerPorts(true, first, last), {"udp.payload"})) {
        const std::string& hex = row.front();
        // RTP version 2 without CSRC or extension, then the 4-byte event.
        if (hex.size() != 32 || hex.compare(0, 2, "80") != 0) {
            continue;
        }
        const auto byte = [&hex](std::size_t i) {
            return std::stoi(hex.substr(2 * i, 2), nullptr, 16);
        };
        events.push_back({byte(1) & 0x7f, byte(12), (byte(13) & 0x80) != 0,
                          static_cast<unsigned>(std::stoul(hex.substr(8, 8), nullptr, 16))});
    }
    return events;
}

// One event packet as tshark's RTP event dissector reads it.
struct DissectedEvent {
    int code;
    bool end;
    unsigned duration;  // ticks of the event clock
};

// The events to (`to`) or from the peer's media ports, read as RTP on those
// ports with `eventType` as the telephone-event payload type.
std::vector<DissectedEvent> DissectedEvents(const WireCapture& wire, int eventType, bool to,
                                            int first, int last) {
    // This tshark names the event payload type by decode-as ("rtp.pt");
    // older ones had the preference rtp.rtp_event_payload_type_value.
    std::string options = " -d rtp.pt==" + std::to_string(eventType) + ",rtpevent";
    for (int port = first; port <= last; ++port) {
        options += " -d udp.port==" + std::to_string(port) + ",rtp";
    }
    std::vector<DissectedEvent> events;
    for (const auto& row :
         wire.Fields("rtpevent && " + PeerPorts(to, first, last),
                     {"rtpevent.event_id", "rtpevent.end_of_event", "rtpevent.duration"}, options)) {
        if (row.size() != 3 || row[0].empty() || row[2].empty()) {
            continue;
        }
        events.push_back({std::stoi(row[0]), row[1] == "1" || row[1] == "True",
                          static_cast<unsigned>(std::stoul(row[2]))});
    }
    return events;
}

// The durations in ms at the 8000 Hz event clock, for the log.
std::string DurationsText(const std::vector<DissectedEvent>& events) {
    std::string text;
    for (const DissectedEvent& e : events) {
        text += (text.empty() ? "" : " ") + std::to_string(e.code) + ":" +
                std::to_string(e.duration / 8) + (e.end ? "E" : "");
    }
    return text;
}

// Each digit of ours lasts three 20 ms frames: its durations grow by one
// frame of the 8000 Hz event clock (160 ticks) to 480 (60 ms), which the end
// packets repeat.
void CheckSentDurations(const std::vector<DissectedEvent>& events) {
    ASSERT_FALSE(events.empty()) << "tshark read no telephone event of ours";
    std::size_t ends = 0;
    unsigned previous = 0;
    for (const DissectedEvent& e : events) {
        if (e.end) {
            ++ends;
            EXPECT_EQ(e.duration, 480u) << "event " << e.code << " ended at " << e.duration / 8
                                        << " ms: " << DurationsText(events);
        } else {
            EXPECT_TRUE(e.duration == 160 || e.duration == 320 || e.duration == 480)
                << "event " << e.code << ": " << DurationsText(events);
            EXPECT_TRUE(e.duration > previous || previous >= 480 || e.duration == 160)
                << DurationsText(events);
        }
        previous = e.duration;
    }
    EXPECT_GE(ends, std::size(kDigits));
}

// Our events on the wire are all of the payload type, and every digit sent
// ends, in order, with end packets that share one timestamp. Answers the
// number of end packets.
std::size_t CheckSentEvents(const std::vector<WireEvent>& events, int eventType) {
    std::vector<int> ended;
    std::map<int, std::set<unsigned>> endStamps;
    std::size_t endPackets = 0;
    for (const WireEvent& e : events) {
        endPackets += e.end ? 1 : 0;
        EXPECT_EQ(e.payloadType, eventType);
        if (e.end) {
            if (ended.empty() || ended.back() != e.code) {
                ended.push_back(e.code);
            }
            endStamps[e.code].insert(e.timestamp);
        }
    }
    std::vector<int> sent;
    for (const Digit& d : kDigits) {
        sent.push_back(static_cast<int>(d.tone));
    }
    EXPECT_EQ(ended, sent);
    for (const auto& [code, stamps] : endStamps) {
        EXPECT_EQ(stamps.size(), 1u) << "event " << code;
    }
    return endPackets;
}

TEST_P(EndpointCallDtmfRealPeer, DigitsCrossBothWays) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat") ||
        !WireCapture::Available()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or pacat or tshark missing";
    }
    const DtmfCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBoth(c.codec, c.rate, c.channels));
    // What goes to and comes from baresip's media ports: it takes them from
    // its range rounded down to an even port, so the one after its SIP port
    // too.
    const int first = m_peer->SipPort() + 1;
    const int last = m_peer->SipPort() + 6;
    WireCapture wire(m_dir, "udp portrange " + std::to_string(first) + "-" + std::to_string(last));
    ASSERT_TRUE(wire.Seen(1));
    ASSERT_NO_FATAL_FAILURE(Establish(GetParam().weCall));
    const int eventType = PeerEventType();
    ASSERT_GE(eventType, 96) << "no telephone-event in baresip's SDP";
    // The tones flow: the media is up both ways.
    const std::size_t mark = PeerDump().samples.size();
    ASSERT_TRUE(WaitFor([&] { return PeerDump().samples.size() >= mark + kPeerRate; }, 20s));

    // Ours, one at a time: each starts at baresip before the next goes.
    for (const Digit& d : kDigits) {
        SCOPED_TRACE(d.key);
        EXPECT_TRUE(OnLoop([&] { return Only()->SendDTMFTone(d.tone); }));
        const auto start = m_peer->WaitEvent("CALL_DTMF_START", 20s);
        EXPECT_EQ(start.param, std::string(1, d.key)) << m_peer->Log();
        EXPECT_FALSE(m_peer->WaitEvent("CALL_DTMF_END", 20s).type.empty()) << m_peer->Log();
    }

    // baresip's, one at a time, at our audio channel's receiver.
    ASSERT_TRUE(ListenToAudioChannel());
    std::vector<int> expected;
    std::vector<int> got;
    for (const Digit& d : kDigits) {
        SCOPED_TRACE(d.key);
        ASSERT_TRUE(m_peer->Command("sndcode", std::string(1, d.key)).ok) << m_peer->Log();
        expected.push_back(static_cast<int>(d.tone));
        got = m_recorder->WaitCount(expected.size());
        ASSERT_EQ(got, expected);
    }
    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();

    // On the wire: our events, of baresip's payload type, and for each
    // digit in order an event with the end bit, its end packets repeating
    // one timestamp, each 60 ms long at the event clock.
    const std::vector<WireEvent> events = WireEvents(wire, first, last);
    const std::size_t endPackets = CheckSentEvents(events, eventType);
    const auto ours = DissectedEvents(wire, eventType, true, first, last);
    CheckSentDurations(ours);
    const auto theirs = DissectedEvents(wire, eventType, false, first, last);
    std::printf(
        "%s: telephone-event %d, %zu event packets of which %zu end packets; baresip started %zu "
        "digits, we received %zu\n  our durations (ms): %s\n  baresip's durations (ms): %s\n",
        c.name, eventType, events.size(), endPackets, std::size(kDigits), got.size(),
        DurationsText(ours).c_str(), DurationsText(theirs).c_str());

    ASSERT_TRUE(m_peer->Hangup().ok) << m_peer->Log();
    ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << m_peer->Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(Baresip, EndpointCallDtmfRealPeer,
                         ::testing::Values(DtmfCase{"WeCall", true, "PCMU", 8000, 1},
                                           DtmfCase{"TheyCall", false, "PCMU", 8000, 1},
                                           DtmfCase{"WeCallOpus", true, "opus/48000/2", 48000, 2},
                                           DtmfCase{"TheyCallOpus", false, "opus/48000/2", 48000,
                                                    2}),
                         [](const auto& info) { return std::string(info.param.name); });

// linphonec: ours show as its "Receiving tone" lines, and a digit typed on
// its console (a line of that one key) reaches our audio channel.
class EndpointCallDtmfLinphonecRealPeer : public EndpointCallLinphonecFixture,
                                          public ::testing::WithParamInterface<DtmfCase> {
protected:
    void TearDown() override {
        EndpointCallLinphonecFixture::TearDown();
        m_recorder.reset();
    }

    // The telephone-event payload type in linphonec's SDP, or -1.
    int PeerEventType(bool weCall) const {
        const std::string body = PeerSdp(weCall);
        const std::size_t at = body.find(" telephone-event/8000");
        const std::size_t start = body.rfind("a=rtpmap:", at);
        if (at == std::string::npos || start == std::string::npos) {
            return -1;
        }
        return std::stoi(body.substr(start + 9, at - start - 9));
    }

    std::unique_ptr<DigitRecorder> m_recorder = std::make_unique<DigitRecorder>();
};

TEST_P(EndpointCallDtmfLinphonecRealPeer, DigitsCrossBothWays) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveLinphone() || !zor::sip::test::HaveProgram("pacat") ||
        !WireCapture::Available()) {
        GTEST_SKIP() << zor::sip::test::kLinphoneMissing << ", or pacat or tshark missing";
    }
    const DtmfCase& c = GetParam();
    const bool weCall = c.weCall;
    ASSERT_NO_FATAL_FAILURE(StartBoth(weCall, c.codec, c.rate));
    // What goes to and comes from linphonec's RTP and RTCP ports.
    const int first = m_peer->SipPort() + 2;
    const int last = m_peer->SipPort() + 5;
    WireCapture wire(m_dir, "udp portrange " + std::to_string(first) + "-" + std::to_string(last));
    ASSERT_TRUE(wire.Seen(1));
    ASSERT_NO_FATAL_FAILURE(Establish(weCall));
    const int eventType = PeerEventType(weCall);
    ASSERT_GE(eventType, 96) << "no telephone-event in linphonec's SDP" << PeerSdp(weCall);
    ASSERT_TRUE(OnLoop([&] { return ListenTo(Only(), m_recorder.get()); }));

    // Ours, one at a time: each shows at linphonec before the next goes.
    std::vector<char> shown;
    for (const Digit& d : kDigits) {
        SCOPED_TRACE(d.key);
        EXPECT_TRUE(OnLoop([&] { return Only()->SendDTMFTone(d.tone); }));
        const std::string line = m_peer->WaitLine("Receiving tone ", 20s);
        ASSERT_FALSE(line.empty()) << m_peer->Log();
        shown.push_back(line[line.find("Receiving tone ") + 15]);
        EXPECT_EQ(shown.back(), d.key) << line;
    }

    // linphonec's, one at a time, at our audio channel's receiver.
    std::vector<int> expected;
    std::vector<int> got;
    for (const Digit& d : kDigits) {
        SCOPED_TRACE(d.key);
        ASSERT_TRUE(m_peer->SendDigit(d.key)) << m_peer->Log();
        expected.push_back(static_cast<int>(d.tone));
        got = m_recorder->WaitCount(expected.size());
        ASSERT_EQ(got, expected) << m_peer->Console();
    }
    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();

    // On the wire: our events of linphonec's payload type, each digit in
    // order ended by packets with the end bit that repeat one timestamp,
    // each 60 ms long at the event clock.
    const std::vector<WireEvent> events = WireEvents(wire, first, last);
    const std::size_t endPackets = CheckSentEvents(events, eventType);
    const auto ours = DissectedEvents(wire, eventType, true, first, last);
    CheckSentDurations(ours);
    const auto theirs = DissectedEvents(wire, eventType, false, first, last);
    std::printf(
        "linphonec %s: telephone-event %d, %zu event packets of which %zu end packets; linphonec "
        "showed %s, we received %zu digits\n  our durations (ms): %s\n  linphonec's durations "
        "(ms): %s\n",
        c.name, eventType, events.size(), endPackets,
        std::string(shown.begin(), shown.end()).c_str(), got.size(), DurationsText(ours).c_str(),
        DurationsText(theirs).c_str());

    ASSERT_TRUE(m_peer->Terminate());
    ASSERT_FALSE(m_peer->WaitLine(" ended (", 30s).empty()) << m_peer->Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(Linphonec, EndpointCallDtmfLinphonecRealPeer,
                         ::testing::Values(DtmfCase{"WeCall", true, "PCMU/8000", 8000, 1},
                                           DtmfCase{"TheyCall", false, "PCMU/8000", 8000, 1},
                                           // Its G.722 audio is 16 kHz, its events 8000 Hz
                                           // (with Opus it names no telephone-event).
                                           DtmfCase{"WeCallG722", true, "G722/8000", 16000, 1},
                                           DtmfCase{"TheyCallG722", false, "G722/8000", 16000,
                                                    1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
