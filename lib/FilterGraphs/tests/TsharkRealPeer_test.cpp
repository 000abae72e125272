// A plain two-sided call recorded (captured on lo, and through a relaying
// tap that needs no capture permission) and read back with tshark's RTP,
// RTCP and RFC 4733 dissectors: header extensions with the negotiated
// identifiers, the feedback our graphs send when asked, telephone events,
// and no malformed packet; camera-control and text packets, which have no
// dissector, field by field.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/TextChannel.h"
#include "FilterGraphs/TextRTPGraph.h"
#include "FilterGraphs/UdpVideoChannel.h"
#include "LoopbackCall.h"
#include "LoopbackCapture.h"
#include "RecordingSinks.h"
#include "TestAudioIOGraph.h"
#include "TestFECCIOGraph.h"
#include "TestFiles.h"
#include "TestVideoIOGraph.h"
#include "zor/medialib/AVPFBandwidthManagementAdapter.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/RtcpController.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/t140/message.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;
using zor::sip::SdpMediaChannel;

constexpr std::uint8_t kVideoOffsetId = 5;
constexpr std::uint8_t kAudioOffsetId = 7;
constexpr std::uint8_t kEventPt = 101;
constexpr std::uint16_t kNackPid = 4321;
constexpr std::uint16_t kNackBlp = 0x0105;
constexpr std::uint32_t kTmmbrBitrate = 256000;
constexpr double kTones[2] = {440, 1000};

using Avpf = zor::medialib::RtcpController::AVPFBandwidthManagementAdapter;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The first SSRC side `i`'s graph receives (the other side's sender), read
// on its dispatcher.
std::uint32_t ReceivedSsrc(LoopbackCall& call, int i, RTPGraph& graph) {
    return call.side(i).dispatcher->SyncCall([&graph]() -> std::uint32_t {
        const auto active = graph.rtp_input().get_active_ssrc_set(false);
        return active.empty() ? 0 : *active.begin();
    });
}

// Points side `i`'s graph on `own` at the tap's relay ports instead of the
// far end (on the graph's dispatcher, as the harness does).
void PointAtTap(LoopbackCall& call, int i, RTPGraph& graph, const LoopbackRtpPair& own,
                std::uint16_t rtp, std::uint16_t rtcp) {
    call.side(i).dispatcher->SyncCall([&] {
        graph.SetTransportAddresses(own.RtpAddress(), own.RtcpAddress(), LoopbackAddress(rtp),
                                    LoopbackAddress(rtcp));
    });
}

// The parameter: record through the tap (true) or on lo.
class TsharkRealPeer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveProgram("tshark")) {
            GTEST_SKIP() << "tshark not installed (scripts/setup)";
        }
        ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR));
    }
    void TearDown() override { zor::medialib::Codecs::unload(); }
};

TEST_P(TsharkRealPeer, PlainCallDissectsCleanly) {
    zor::test::TempDir dir;
    std::string pcap;
    std::string decodes;
    std::uint32_t videoSsrc = 0;
    {
        LoopbackCall call;
        StreamOptions video;
        video.rtcpMux = false;
        video.feedback = SdpMediaChannel::SDP_FB_NACK | SdpMediaChannel::SDP_FB_NACK_PLI |
                         SdpMediaChannel::SDP_FB_CCM_FIR | SdpMediaChannel::SDP_FB_CCM_TMMBR;
        video.extmap = {{zor::medialib::RTP_EXT_TRANSMISSION_OFFSET, kVideoOffsetId}};
        StreamOptions audio;
        audio.rtcpMux = false;
        audio.extmap = {{zor::medialib::RTP_EXT_TRANSMISSION_OFFSET, kAudioOffsetId}};
        auto v = call.AddVideo(H264Codec(), video, {320, 180}, 15, 500000);
        auto a = call.AddAudio(G722Codec(), audio, kTones);
        ASSERT_TRUE(v.channel[0] && v.channel[1] && a.channel[0] && a.channel[1]);

        // Stream k's RTP and RTCP ports are pairs 2k and 2k + 1.
        const std::vector<RTPGraph*> graphs[2] = {
            {v.channel[0]->GetRTPGraph(), a.channel[0]->GetRTPGraph()},
            {v.channel[1]->GetRTPGraph(), a.channel[1]->GetRTPGraph()}};
        std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
        for (std::size_t k = 0; k < graphs[0].size(); ++k) {
            const LoopbackRtpPair& at0 = call.side(0).sockets.at(k);
            const LoopbackRtpPair& at1 = call.side(1).sockets.at(k);
            pairs.emplace_back(at0.RtpAddress().port(), at1.RtpAddress().port());
            pairs.emplace_back(at0.RtcpAddress().port(), at1.RtcpAddress().port());
        }
        for (std::size_t n = 0; n < pairs.size(); ++n) {
            for (std::uint16_t port : {pairs[n].first, pairs[n].second}) {
                decodes +=
                    " -d udp.port==" + std::to_string(port) + (n % 2 == 0 ? ",rtp" : ",rtcp");
            }
        }
        decodes += " -d rtp.pt==" + std::to_string(kEventPt) + ",rtpevent";
        PacketRecorder recorder(dir, GetParam(), pairs);
        if (!recorder.Ready()) {
            GTEST_SKIP() << "no capture permission on lo (the tap run covers it): "
                         << recorder.Failure();
        }
        if (recorder.Tapped()) {
            for (int i = 0; i < 2; ++i) {
                for (std::size_t k = 0; k < graphs[i].size(); ++k) {
                    PointAtTap(call, i, *graphs[i][k], call.side(i).sockets.at(k),
                               recorder.Toward(2 * k, 0), recorder.Toward(2 * k + 1, 0));
                }
            }
        }
        ASSERT_TRUE(v.io[0]->Sink().WaitForFrames(5, 10s));
        ASSERT_TRUE(v.io[1]->Sink().WaitForFrames(5, 10s));

        // The CNAME the SDES items (and so NACK compounds) carry.
        for (int i = 0; i < 2; ++i) {
            v.channel[i]->GetRTPGraph()->SetEndpointURL("sip:" + call.side(i).name + "@127.0.0.1");
        }
        // Telephone events from side 0.
        AudioCodecGraph& codecs = a.channel[0]->GetCodecGraph();
        codecs.set_dtmf_event_ptype(kEventPt);
        codecs.send_dtmf_tone(zor::medialib::DTMF_TONE_5, false);

        // Feedback from side 1 about side 0's video: a NACK, then a FIR (the
        // negotiated key-frame request), a PLI once it is preferred, a TMMBR.
        RTPGraph& graph = *v.channel[1]->GetRTPGraph();
        const std::uint32_t ssrc = ReceivedSsrc(call, 1, graph);
        ASSERT_NE(ssrc, 0u);
        videoSsrc = ssrc;
        std::vector<std::uint16_t> lost = {kNackPid};
        for (int bit = 0; bit < 16; ++bit) {
            if ((kNackBlp >> bit) & 1) {
                lost.push_back(static_cast<std::uint16_t>(kNackPid + bit + 1));
            }
        }
        auto& controller = graph.rtcp_controller();
        call.side(1).dispatcher->SyncCall(
            [&] { controller.create_and_send_generic_nack(ssrc, lost); });
        call.side(1).dispatcher->SyncCall([&] {
            ASSERT_NE(controller.adapter(), nullptr);
            controller.adapter()->report_packet_loss(ssrc, 1);
        });
        graph.rtcp_feedback_type(video.feedback | SdpMediaChannel::SDP_FB_PREFER_PLI);
        call.side(1).dispatcher->SyncCall([&] {
            controller.adapter()->report_packet_loss(ssrc, 1);
            ASSERT_EQ(controller.adapter()->kind(),
                      zor::medialib::RtcpController::adapter_kind::avpf);
            static_cast<Avpf*>(controller.adapter())->MaximumMediaBitrateRequest(kTmmbrBitrate);
        });
        // The event's end packets and the TMMBN answer.
        std::this_thread::sleep_for(1s);
        pcap = recorder.Finish();
    }

    // Every RTP packet carries the one-byte header extension with the
    // stream's identifier (RFC 8285 profile 0xBEDE).
    for (const auto& [pt, id] : {std::pair{109, kVideoOffsetId}, std::pair{9, kAudioOffsetId}}) {
        const auto all = TsharkFields(pcap, decodes, "rtp.p_type == " + std::to_string(pt),
                                      {"rtp.ext.profile", "rtp.ext.rfc5285.id"});
        ASSERT_EQ(all.status, 0) << all.output;
        const auto lines = Lines(all.output);
        ASSERT_GT(lines.size(), 10u) << "pt " << pt;
        for (const auto& line : lines) {
            EXPECT_EQ(line, "0xbede\t" + std::to_string(id)) << "pt " << pt;
        }
    }

    // RFC 4733: event 5, its end packet among them.
    const auto events =
        TsharkFields(pcap, decodes, "rtpevent", {"rtpevent.event_id", "rtpevent.end_of_event"});
    ASSERT_EQ(events.status, 0) << events.output;
    const auto eventLines = Lines(events.output);
    ASSERT_FALSE(eventLines.empty()) << "no telephone event";
    bool ended = false;
    for (const auto& line : eventLines) {
        EXPECT_EQ(line.substr(0, 2), "5\t") << line;
        ended = ended || line == "5\t1" || line == "5\tTrue";
    }
    EXPECT_TRUE(ended) << events.output;

    // Generic NACK: the PID and BLP of the lost list, about side 0's SSRC.
    const auto nack =
        TsharkFields(pcap, decodes, "rtcp.rtpfb.fmt == 1",
                     {"rtcp.rtpfb.nack_pid", "rtcp.rtpfb.nack_blp", "rtcp.mediassrc"});
    ASSERT_EQ(nack.status, 0) << nack.output;
    // tshark lists the PID and every packet the BLP marks.
    std::string pids = std::to_string(kNackPid);
    for (int bit = 0; bit < 16; ++bit) {
        if ((kNackBlp >> bit) & 1) {
            pids += "," + std::to_string(kNackPid + bit + 1);
        }
    }
    // On a busy machine either receiver may also ask on its own, about
    // either stream: ours are the requests about side 0's video.
    char expected[64];
    std::snprintf(expected, sizeof expected, "\t0x%04x\t0x%08x", kNackBlp, videoSsrc);
    const auto nackLines = Lines(nack.output);
    EXPECT_NE(std::find(nackLines.begin(), nackLines.end(), pids + expected), nackLines.end())
        << nack.output;

    // FIR with its sequence number, then a PLI, about side 0's SSRC; a
    // further FIR about it is a new request, its sequence number one higher.
    const auto fir = TsharkFields(pcap, decodes, "rtcp.psfb.fmt == 4",
                                  {"rtcp.psfb.fir.fci.ssrc", "rtcp.psfb.fir.fci.csn"});
    ASSERT_EQ(fir.status, 0) << fir.output;
    std::snprintf(expected, sizeof expected, "0x%08x\t", videoSsrc);
    std::vector<std::string> firLines;
    for (const auto& line : Lines(fir.output)) {
        if (line.rfind(expected, 0) == 0) {
            firLines.push_back(line);
        }
    }
    ASSERT_FALSE(firLines.empty()) << fir.output;
    for (std::size_t i = 0; i < firLines.size(); ++i) {
        EXPECT_EQ(firLines[i], expected + std::to_string(i)) << fir.output;
    }
    const auto pli = TsharkFields(pcap, decodes, "rtcp.psfb.fmt == 1", {"rtcp.mediassrc"});
    ASSERT_EQ(pli.status, 0) << pli.output;
    std::snprintf(expected, sizeof expected, "0x%08x", videoSsrc);
    const auto pliLines = Lines(pli.output);
    EXPECT_NE(std::find(pliLines.begin(), pliLines.end(), expected), pliLines.end()) << pli.output;

    // TMMBR at the asked rate (repeated until the TMMBN, which side 0 sends).
    const auto tmmbr = TsharkFields(
        pcap, decodes, "rtcp.rtpfb.fmt == 3",
        {"rtcp.rtpfb.tmmbr.fci.ssrc", "rtcp.rtpfb.tmmbr.fci.exp", "rtcp.rtpfb.tmmbr.fci.mantissa"});
    ASSERT_EQ(tmmbr.status, 0) << tmmbr.output;
    const auto tmmbrLines = Lines(tmmbr.output);
    ASSERT_FALSE(tmmbrLines.empty()) << "no TMMBR";
    std::snprintf(expected, sizeof expected, "0x%08x\t%u\t%u", videoSsrc, Avpf::kTmmbrExponent,
                  kTmmbrBitrate >> Avpf::kTmmbrExponent);
    EXPECT_EQ(tmmbrLines.front(), expected);
    const auto tmmbn = TsharkFields(pcap, decodes, "rtcp.rtpfb.fmt == 4", {"rtcp.senderssrc"});
    ASSERT_EQ(tmmbn.status, 0) << tmmbn.output;
    std::snprintf(expected, sizeof expected, "0x%08x", videoSsrc);
    const auto tmmbnLines = Lines(tmmbn.output);
    ASSERT_FALSE(tmmbnLines.empty()) << "no TMMBN";
    EXPECT_EQ(tmmbnLines.front(), expected);

    // No expert error (malformed packet, bad length, ...) anywhere.
    const auto expert = zor::test::RunTool(
        "tshark -n -q -r " + zor::test::ShellQuote(pcap) + decodes + " -z expert,error 2>&1",
        kTsharkSeconds);
    ASSERT_EQ(expert.status, 0) << expert.output;
    EXPECT_EQ(expert.output.find("Errors ("), std::string::npos) << expert.output;
}

// H.224 has no dissector: the camera-control packets side 0 sends are read
// as plain RTP and checked field by field, and each payload against the
// H.224 frame our encoder must write for it.
TEST_P(TsharkRealPeer, FeccPacketsCarryTheH224Frames) {
    zor::test::TempDir dir;
    std::string pcap;
    std::uint16_t sentFrom = 0;
    std::string decodes;
    {
        LoopbackCall call;
        auto fecc = call.AddFecc(H224Codec(), StreamOptions{});
        ASSERT_TRUE(fecc.channel[0] && fecc.channel[1]);
        const std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs = {
            {call.side(0).sockets.at(0).RtpAddress().port(),
             call.side(1).sockets.at(0).RtpAddress().port()}};
        decodes = " -d udp.port==" + std::to_string(pairs[0].first) +
                  ",rtp -d udp.port==" + std::to_string(pairs[0].second) + ",rtp";
        sentFrom = pairs[0].first;
        PacketRecorder recorder(dir, GetParam(), pairs);
        if (!recorder.Ready()) {
            GTEST_SKIP() << "no capture permission on lo (the tap run covers it): "
                         << recorder.Failure();
        }
        if (recorder.Tapped()) {
            for (int i = 0; i < 2; ++i) {
                PointAtTap(call, i, *fecc.channel[i]->GetRTPGraph(), call.side(i).sockets.at(0),
                           recorder.Toward(0, 0), recorder.Toward(0, 0));
            }
        }
        FECCMemBlock capabilities;
        FECCMemBlock::VideoSources sources;
        sources[1] = {1, "Main Camera", true, true, true, false, true, false, false};
        capabilities.CreateExtraCapabilitiesCommand(4, sources);
        ASSERT_EQ(fecc.channel[0]->Send(capabilities), zor::medialib::Error::Success);
        // Apart: frames of one millisecond share a time stamp, and without
        // a marker the far end takes them for one frame.
        std::this_thread::sleep_for(20ms);
        FECCMemBlock store;
        store.CreateStorePresetCommand(3);
        ASSERT_EQ(fecc.channel[0]->Send(store), zor::medialib::Error::Success);
        std::this_thread::sleep_for(20ms);
        FECCMemBlock activate;
        activate.CreateActivatePresetCommand(2);
        ASSERT_EQ(fecc.channel[0]->Send(activate), zor::medialib::Error::Success);
        ASSERT_TRUE(fecc.io[1]->Rendered().WaitForRecords(3, 10s))
            << fecc.io[1]->Rendered().Records().size() << " rendered";
        pcap = recorder.Finish();
    }
    const auto rtp =
        TsharkFields(pcap, decodes, "rtp && udp.srcport == " + std::to_string(sentFrom),
                     {"rtp.p_type", "rtp.marker", "rtp.seq", "rtp.timestamp", "rtp.payload"});
    ASSERT_EQ(rtp.status, 0) << rtp.output;
    const auto lines = Lines(rtp.output);
    ASSERT_GE(lines.size(), 3u) << rtp.output;
    const std::string command =
        "007103000000000"
        "1c0";
    const std::string capabilityHeader =
        "006103000000000"
        "0c0020081";
    std::vector<std::string> payloads;
    long previousSeq = -1;
    unsigned long previousStamp = 0;
    for (const auto& line : lines) {
        std::istringstream in(line);
        std::string pt, marker, payload;
        long seq = 0;
        unsigned long stamp = 0;
        in >> pt >> marker >> seq >> stamp >> payload;
        std::erase(payload, ':');
        EXPECT_EQ(pt, "100") << line;
        // Our encoder leaves the marker clear.
        EXPECT_TRUE(marker == "0" || marker == "False") << line;
        if (previousSeq >= 0) {
            EXPECT_EQ(seq, (previousSeq + 1) % 65536) << line;
            EXPECT_GT(stamp, previousStamp) << line;
        }
        previousSeq = seq;
        previousStamp = stamp;
        EXPECT_TRUE(payload.rfind(command, 0) == 0 || payload.rfind(capabilityHeader, 0) == 0)
            << line;
        payloads.push_back(payload);
    }
    // Capabilities: 4 presets, source 1 with motion video, pan, tilt and
    // zoom; store preset 3; activate preset 2 (in the order sent).
    const std::vector<std::string> expected = {capabilityHeader + "0414e0", command + "0630",
                                               command + "0720"};
    std::size_t next = 0;
    for (const auto& payload : payloads) {
        if (next < expected.size() && payload == expected[next]) {
            ++next;
        }
    }
    EXPECT_EQ(next, expected.size()) << rtp.output;
}

INSTANTIATE_TEST_SUITE_P(Recorded, TsharkRealPeer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tap" : "Lo"; });

// One end of a text stream on 127.0.0.1 (real time: the transmitter's
// timer paces what goes out), counting the messages that arrive.
struct TextEnd {
    std::shared_ptr<zor::net::IOChannelDispatcher> net;
    LoopbackRtpPair sockets;
    TextRTPGraph* graph = nullptr;
    std::shared_ptr<TextChannel> channel;
    std::atomic<int> arrived{0};

    explicit TextEnd(const std::string& name)
        : net(zor::net::IOChannelDispatcher::Create(name + ".net", zor::base::Thread::Normal)),
          sockets(BindLoopbackRtpPair(net, name, false)),
          graph(new TextRTPGraph("udp.text", TextChannel::MEDIA_TYPE)),
          channel(std::make_shared<TextChannel>(graph)) {
        EXPECT_EQ(graph->ConnectChannels(sockets.rtp, sockets.rtcp, net),
                  zor::medialib::Error::Success);
        channel->connect(TextChannel::new_incoming_message_tag{},
                         [this](const std::string&, int, const std::string&) { ++arrived; });
        channel->connect(TextChannel::incoming_message_edited_tag{},
                         [this](const std::string&, int, const std::string&) { ++arrived; });
    }
    ~TextEnd() {
        channel.reset();
        sockets = {};
    }
    void Start(std::uint16_t farRtp, std::uint16_t farRtcp, const std::string& author) {
        graph->SetTransportAddresses(sockets.RtpAddress(), sockets.RtcpAddress(),
                                     LoopbackAddress(farRtp), LoopbackAddress(farRtcp));
        zor::medialib::Codec t140;
        t140.payload_class = zor::medialib::PayloadClass::T140;
        t140.clock_rate = 1000;
        t140.payload_type = kT140Pt;
        channel->codec_graph.apply_decoders({t140});
        ASSERT_EQ(channel->StartReceiving(), zor::medialib::Error::Success);
        // The default size, as the session sets it: 1296 bytes of payload.
        channel->rtp_payload_max_size(1400);
        channel->codec_graph.apply_encoder(t140);
        ASSERT_EQ(channel->StartTransmitting(), zor::medialib::Error::Success);
        channel->local_source = author;
    }
    static constexpr std::uint8_t kT140Pt = 98;
};

class TsharkTextRealPeer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveProgram("tshark")) {
            GTEST_SKIP() << "tshark not installed (scripts/setup)";
        }
    }
    void TearDown() override { zor::medialib::DispatcherClock::WaitForHandedOffThreads(); }
};

// t140 has no dissector either: each message goes out under one time stamp
// of its own, cut into pieces of at most 1,296 bytes, the marker on the
// last piece only, in sequence (empty idle packets aside).
TEST_P(TsharkTextRealPeer, MessagesGoOutAsMarkedPieceRuns) {
    zor::test::TempDir dir;
    std::string pcap;
    std::string decodes;
    std::uint16_t sentFrom = 0;
    {
        TextEnd a("a");
        TextEnd b("b");
        const std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs = {
            {a.sockets.RtpAddress().port(), b.sockets.RtpAddress().port()},
            {a.sockets.RtcpAddress().port(), b.sockets.RtcpAddress().port()}};
        decodes = " -d udp.port==" + std::to_string(pairs[0].first) +
                  ",rtp -d udp.port==" + std::to_string(pairs[0].second) + ",rtp";
        sentFrom = pairs[0].first;
        PacketRecorder recorder(dir, GetParam(), pairs);
        if (!recorder.Ready()) {
            GTEST_SKIP() << "no capture permission on lo (the tap run covers it): "
                         << recorder.Failure();
        }
        a.Start(recorder.Toward(0, pairs[0].second), recorder.Toward(1, pairs[1].second), "alice");
        b.Start(recorder.Toward(0, pairs[0].first), recorder.Toward(1, pairs[1].first), "bob");
        EXPECT_EQ(a.channel->submit_message(t140::message(101, "alice", "hello", false)), 101);
        EXPECT_EQ(
            a.channel->submit_message(t140::message(102, "alice", std::string(3000, 'x'), false)),
            102);
        EXPECT_TRUE(a.channel->edit_message(t140::message(101, "alice", "hello!", false)));
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (b.arrived < 3 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(b.arrived, 3);
        pcap = recorder.Finish();
    }
    const auto rtp =
        TsharkFields(pcap, decodes, "rtp && udp.srcport == " + std::to_string(sentFrom),
                     {"rtp.p_type", "rtp.marker", "rtp.seq", "rtp.timestamp", "udp.length"});
    ASSERT_EQ(rtp.status, 0) << rtp.output;
    const auto lines = Lines(rtp.output);
    struct Piece {
        bool marker;
        long seq;
        unsigned long stamp;
        std::size_t payload;
    };
    std::vector<Piece> pieces;
    for (const auto& line : lines) {
        std::istringstream in(line);
        std::string pt, marker;
        Piece piece{};
        std::size_t udpLength = 0;
        in >> pt >> marker >> piece.seq >> piece.stamp >> udpLength;
        EXPECT_EQ(pt, std::to_string(TextEnd::kT140Pt)) << line;
        piece.marker = marker == "1" || marker == "True";
        // UDP header and the 12-byte RTP header.
        piece.payload = udpLength - 8 - 12;
        pieces.push_back(piece);
    }
    // Runs of one time stamp: the three messages, the long one in three
    // pieces.
    std::vector<std::size_t> runs;
    std::set<unsigned long> stamps;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_LE(pieces[i].payload, 1296u);
        if (i > 0) {
            EXPECT_EQ(pieces[i].seq, (pieces[i - 1].seq + 1) % 65536);
        }
        if (pieces[i].payload == 0) {
            // The transmitter's idle packet: no message.
            continue;
        }
        const bool last = i + 1 == pieces.size() || pieces[i + 1].stamp != pieces[i].stamp;
        EXPECT_EQ(pieces[i].marker, last);
        if (i == 0 || pieces[i - 1].stamp != pieces[i].stamp) {
            EXPECT_TRUE(stamps.insert(pieces[i].stamp).second) << "a time stamp used twice";
            runs.push_back(0);
        }
        ++runs.back();
    }
    ASSERT_EQ(runs.size(), 3u) << rtp.output;
    EXPECT_EQ(runs[0], 1u);
    EXPECT_EQ(runs[1], 3u);
    EXPECT_EQ(runs[2], 1u);
}

INSTANTIATE_TEST_SUITE_P(Recorded, TsharkTextRealPeer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tap" : "Lo"; });

}  // namespace
}  // namespace FilterGraphs::test
