// I-frames and video source requests between two instances of the desktop
// media session control (media_session_peer), read off the loopback
// interface with tshark: a refresh request gives an IDR, the handler's own
// requests to the far end keep 1.5 s apart, and with X-ART the receiver's
// video source requests reach the sender's handler as they went out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "LoopbackCapture.h"
#include "MediaSessionPeerFixture.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using FilterGraphs::test::LoopbackCapture;
using FilterGraphs::test::TsharkFields;
using zor::mediaengine::test::MediaLines;
using zor::mediaengine::test::Number;
using zor::mediaengine::test::PeerCall;
using zor::mediaengine::test::PeerSide;
using zor::test::ReadWholeFile;

// One packet as tshark gave its fields: the capture time (µs since the
// epoch) and the further fields in order.
struct WirePacket {
    long long us = 0;
    std::vector<std::string> fields;
};

std::vector<WirePacket> WireFields(const std::string& pcap, const std::string& decodes,
                                   const std::string& filter,
                                   const std::vector<std::string>& fields) {
    std::vector<std::string> all = {"frame.time_epoch"};
    all.insert(all.end(), fields.begin(), fields.end());
    const auto result = TsharkFields(pcap, decodes, filter, all);
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<WirePacket> packets;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> values;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) {
            values.push_back(cell);
        }
        if (values.empty() || values[0].empty()) {
            continue;
        }
        WirePacket p;
        p.us = static_cast<long long>(std::stod(values[0]) * 1e6 + 0.5);
        p.fields.assign(values.begin() + 1, values.end());
        p.fields.resize(fields.size());
        packets.push_back(std::move(p));
    }
    return packets;
}

// The comma-separated values of a field (tshark's occurrences, or a status
// list).
std::vector<long long> Values(const std::string& text) {
    std::vector<long long> values;
    std::istringstream in(text);
    for (std::string v; std::getline(in, v, ',');) {
        if (!v.empty()) {
            values.push_back(std::stoll(v, nullptr, 0));  // decimal or 0x hex
        }
    }
    return values;
}

// The times the handler's requests to the far end are due by its spacing:
// a need 1.5 s or more after the last request (at first `start`) leaves at
// once, one inside the interval at its end, and the needs meanwhile join
// it. Each request is timed from the actual one before it (`made`); no more
// than one past those made.
std::vector<long long> DueRequests(const std::vector<long long>& needs,
                                   const std::vector<long long>& made, long long start) {
    std::vector<long long> due;
    for (long long need : needs) {
        const std::size_t n = due.size();
        if (n > made.size()) {
            break;
        }
        const long long last = n == 0 ? start : made[n - 1];
        if (n > 0 && last > need) {
            continue;  // joins the pending request
        }
        due.push_back(need - last < 1500000 ? last + 1500000 : need);
    }
    return due;
}

bool HasIdr(const WirePacket& p) {
    const auto types = Values(p.fields[0]);
    return std::find(types.begin(), types.end(), 5) != types.end();
}

class MediaSessionPeerIFrameRealPeer : public zor::mediaengine::test::MediaSessionPeerTest {
protected:
    // Alice offers and the capture starts on her video ports before Bob
    // answers, so that it holds the call's video from its first packet.
    // `bobExtra`: further flags of Bob's alone.
    void StartCapturedVideoCall(const std::vector<std::string>& extra,
                                const std::vector<std::string>& bobExtra = {}) {
        const PeerCall call{"opus", false, false, true, extra};
        PeerCall bobCall = call;
        bobCall.extraArgs.insert(bobCall.extraArgs.end(), bobExtra.begin(), bobExtra.end());
        Launch(m_a, m_b.name, true, call);
        const auto offer = MediaLines(WaitFile(m_dir.Path("1.alice.offer")));
        ASSERT_EQ(offer.size(), 2u);
        ASSERT_EQ(offer[1].kind, "video");
        m_videoPort = offer[1].port;
        m_capture = std::make_unique<LoopbackCapture>(
            m_dir,
            std::vector<std::uint16_t>{m_videoPort, static_cast<std::uint16_t>(m_videoPort + 1)});
        if (!m_capture->Started()) {
            GTEST_SKIP() << "no capture on lo: " << ReadWholeFile(m_dir.Path("dumpcap.err"));
        }
        Launch(m_b, m_a.name, false, bobCall);
        ASSERT_TRUE(WaitActive(m_a, 1));
        ASSERT_TRUE(WaitActive(m_b, 1));
        m_payloadType = Number(Status(m_a), "video_tx_pt");
        ASSERT_GT(m_payloadType, 95);
        ASSERT_TRUE(WaitVideo(m_a, 30));
        ASSERT_TRUE(WaitVideo(m_b, 30));
    }

    // The side has sent and received `more` further video packets.
    bool WaitVideo(const PeerSide& side, long more) {
        const auto now = Status(side);
        const long rx = Number(now, "video_rx_packets");
        const long tx = Number(now, "video_tx_packets");
        return WaitStatus(side, [&](const auto& s) {
            return Number(s, "video_rx_packets") >= rx + more &&
                   Number(s, "video_tx_packets") >= tx + more;
        });
    }

    std::string Decodes() const {
        const std::string rtp = std::to_string(m_videoPort);
        const std::string rtcp = std::to_string(m_videoPort + 1);
        return "-d udp.port==" + rtp + ",rtp -d udp.port==" + rtcp +
               ",rtcp -d rtp.pt==" + std::to_string(m_payloadType) + ",h264";
    }

    // Alice's main-video RTP packets: time, NAL unit types (tshark 4.0 gives the
    // header's type as h264.nal_unit_hdr), sequence number.
    std::vector<WirePacket> AliceVideo(const std::string& pcap) const {
        return WireFields(pcap, Decodes(),
                          "rtp && udp.srcport==" + std::to_string(m_videoPort) +
                              " && rtp.p_type==" + std::to_string(m_payloadType),
                          {"h264.nal_unit_hdr", "rtp.seq"});
    }

    // Bob's picture-loss reports to Alice: PLI (fmt 1) or FIR (fmt 4).
    std::vector<WirePacket> BobPictureLoss(const std::string& pcap) const {
        return WireFields(pcap, Decodes(),
                          "udp.dstport==" + std::to_string(m_videoPort + 1) +
                              " && rtcp.pt==206 && (rtcp.psfb.fmt==1 || rtcp.psfb.fmt==4)",
                          {"rtcp.psfb.fmt"});
    }

    std::uint16_t m_videoPort = 0;
    long m_payloadType = -1;
    std::unique_ptr<LoopbackCapture> m_capture;
};

// Every picture refresh asked of Alice: the far end's picture-loss report
// through the RTCP, and the call's picture_fast_update (the handler's
// send_video_iframe). Her next video packets carry an IDR.
TEST_F(MediaSessionPeerIFrameRealPeer, RefreshRequestGivesAnIdrInTheNextPackets) {
    StartCapturedVideoCall({});
    struct Row {
        const char* name;
        PeerSide* side;
        const char* command;
        const char* timeKey;
    };
    const std::vector<Row> rows = {
        {"far end's picture-loss report", &m_b, "request-iframe", "iframe_request_us"},
        {"call's picture_fast_update", &m_a, "send-iframe", "iframe_send_us"},
    };
    std::vector<long long> requested;
    for (const Row& row : rows) {
        // A stretch of plain video before each request.
        ASSERT_TRUE(WaitVideo(m_a, 90));
        const long done = Number(Status(*row.side), "controls_done");
        Command(*row.side, row.command);
        ASSERT_TRUE(WaitStatus(*row.side, [&](const auto& s) {
            return Number(s, "controls_done") > done && Number(s, row.timeKey) > 0;
        }));
        requested.push_back(std::stoll(Status(*row.side)[row.timeKey]));
        EXPECT_EQ(Status(*row.side)["error"], "") << row.name;
        ASSERT_TRUE(WaitVideo(m_a, 45));
    }
    const std::string pcap = m_capture->Stop();
    const auto video = AliceVideo(pcap);
    const auto losses = BobPictureLoss(pcap);
    ASSERT_GT(video.size(), 100u);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        long long reference = requested[i];
        if (rows[i].side == &m_b) {
            // The report itself on the wire, after the command.
            const auto report = std::find_if(losses.begin(), losses.end(), [&](const auto& p) {
                return p.us >= requested[i] - 1000;
            });
            ASSERT_NE(report, losses.end()) << "no PLI/FIR from Bob";
            EXPECT_LT(report->us - requested[i], 500000) << "report late";
            reference = report->us;
        }
        const auto first = std::find_if(video.begin(), video.end(),
                                        [&](const auto& p) { return p.us >= reference; });
        const auto idr = std::find_if(first, video.end(), HasIdr);
        ASSERT_NE(idr, video.end()) << "no IDR after the request";
        const long packets = static_cast<long>(idr - first);
        const long long delay = idr->us - reference;
        std::cout << "[          ] " << rows[i].name << ": IDR after " << delay / 1000 << " ms, "
                  << packets << " packets" << std::endl;
        EXPECT_LE(delay, 1000000);
        EXPECT_LE(packets, 40);
        // Not a periodic key frame: none in the second before the request.
        const bool earlier = std::any_of(video.begin(), first, [&](const auto& p) {
            return p.us >= reference - 1000000 && HasIdr(p);
        });
        EXPECT_FALSE(earlier);
    }
}

// The handler's requests to the far end keep 1.5 s apart: needs at 0, 100
// and 600 ms give one request at once and one 1.5 s later; needs at 4000 and
// 4500 ms the same again.
TEST_F(MediaSessionPeerIFrameRealPeer, IFrameNeedsGiveRequestsAtLeast1500msApart) {
    StartCapturedVideoCall({});
    // A while into the call, so that the first need is long after the
    // requester's start; the model below works from its time anyway.
    ASSERT_TRUE(WaitVideo(m_a, 90));
    const long long start = std::stoll(Status(m_b)["iframe_last_request_us"]);
    // Bob's receive side needs I-frames of Alice's video. His peer raises
    // each need from its polling loop, late by its scheduling: needs raised
    // together join one request, so the requests due follow from the times
    // the needs were raised.
    Command(m_b, "iframe-needed 0,100,600,4000,4500");
    ASSERT_TRUE(WaitStatus(
        m_b,
        [&](const auto& s) {
            const auto raised = Values(s.at("iframe_needed_us"));
            const auto made = Values(s.at("iframe_refresh_us"));
            return raised.size() == 5 && DueRequests(raised, made, start).size() <= made.size();
        },
        60s));
    // Whatever might still follow would come within one more interval.
    ASSERT_TRUE(WaitVideo(m_a, 30));
    const auto status = Status(m_b);
    const auto needs = Values(status.at("iframe_needed_us"));
    const auto refreshes = Values(status.at("iframe_refresh_us"));
    const auto expected = DueRequests(needs, refreshes, start);
    EXPECT_EQ(Number(status, "iframe_loss_reports"), static_cast<long>(refreshes.size()));

    EXPECT_GE(needs.front() - start, 1500000) << "the first need came early";
    ASSERT_EQ(expected.size(), refreshes.size()) << "needs " << status.at("iframe_needed_us")
                                                 << ", requests " << status.at("iframe_refresh_us");
    for (std::size_t i = 0; i < refreshes.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        // The handler's timer runs on the monotonic clock; the times are
        // the wall clock's (2 ms for their drift).
        EXPECT_GE(refreshes[i] - expected[i], -2000);
        EXPECT_LT(refreshes[i] - expected[i], 300000);
        if (i > 0) {
            EXPECT_GE(refreshes[i] - refreshes[i - 1], 1500000 - 2000);
        }
    }

    // On the wire: Bob's reports, one per request, within the RTCP tick
    // (60 ms) and its scheduling after it.
    const auto losses = BobPictureLoss(m_capture->Stop());
    std::vector<long long> wire;
    for (const auto& p : losses) {
        if (p.us >= needs.front() - 1000) {
            wire.push_back(p.us);
        }
    }
    ASSERT_EQ(wire.size(), refreshes.size());
    for (std::size_t i = 0; i < wire.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i));
        EXPECT_GE(wire[i], refreshes[i] - 1000);
        EXPECT_LT(wire[i] - refreshes[i], 300000);
        if (i > 0) {
            std::cout << "[          ] reports " << i - 1 << " and " << i << ": "
                      << (wire[i] - wire[i - 1]) / 1000 << " ms apart (requests "
                      << (refreshes[i] - refreshes[i - 1]) / 1000 << " ms)" << std::endl;
            // None leaves before 1.5 s after the request before it.
            EXPECT_GE(wire[i] - refreshes[i - 1], 1500000 - 2000);
        }
    }
}

// Entries of a status list "pt:width:height:pixels:mask:min bitrate:aspect;...".
std::vector<std::vector<long long>> Entries(const std::string& text) {
    std::vector<std::vector<long long>> entries;
    std::istringstream in(text);
    for (std::string entry; std::getline(in, entry, ';');) {
        std::replace(entry.begin(), entry.end(), ':', ',');
        entries.push_back(Values(entry));
    }
    return entries;
}

// With X-ART negotiated, Alice's handler describes her video source at her
// transmit start (the source description's entry for the initial picture of the H.264
// policy, 960x720 at 15 frames/s: box 960x960, 960 * 960 * 3/4 pixels, frame
// rates up to 15: mask 7, 4:3), and Bob's receive side sends her video
// source requests, which tshark decodes; the request her handler holds in
// force is the last one that went over the wire. Bob's pictures go to a
// consumer: its picture size is his rendering size, which his requests need.
TEST_F(MediaSessionPeerIFrameRealPeer, XArtSourceRequestsOnTheWireReachTheSendersHandler) {
    StartCapturedVideoCall({"--xart"}, {"--frames", m_dir.Path("bob.frames.y4m")});
    for (PeerSide* side : {&m_a, &m_b}) {
        EXPECT_EQ(Status(*side)["xart"], "1") << side->name;
    }
    for (const char* sdp : {"1.alice.offer", "1.bob.answer"}) {
        EXPECT_NE(ReadWholeFile(m_dir.Path(sdp)).find("a=rtcp-fb:* x-art"), std::string::npos)
            << sdp;
    }
    const auto source = Entries(Status(m_a)["xart_source"]);
    ASSERT_EQ(source.size(), 1u) << Status(m_a)["xart_source"];
    const std::vector<long long> box = {m_payloadType, 960, 960, 691200, 7};
    EXPECT_EQ(std::vector<long long>(source[0].begin(), source[0].begin() + 5), box);
    EXPECT_EQ(source[0][6], 1) << "4:3";
    EXPECT_NE(ReadWholeFile(Err(m_a)).find("Setting X-ART for PT " + std::to_string(m_payloadType) +
                                           ": 960x960@15, br " + std::to_string(source[0][5])),
              std::string::npos);

    // The requests: at once, three more 190 ms apart, then 3 s apart.
    ASSERT_TRUE(WaitStatus(m_a, [&](const auto& s) {
        return !s.at("vsr_request").empty() && s.at("vsr_request") != s.at("xart_source");
    }));
    ASSERT_TRUE(WaitVideo(m_a, 30));
    const std::string pcap = m_capture->Stop();
    const auto inForce = Entries(Status(m_a)["vsr_request"]);
    // In the status entries' order.
    const std::vector<std::string> fields = {
        "rtcp.psfb.ms.vsr.entry.payload_type",    "rtcp.psfb.ms.vsr.entry.max_width",
        "rtcp.psfb.ms.vsr.entry.max_height",      "rtcp.psfb.ms.vsr.entry.max_pixels",
        "rtcp.psfb.ms.vsr.entry.frame_rate_mask", "rtcp.psfb.ms.vsr.entry.min_bitrate"};
    const auto requests = WireFields(
        pcap, Decodes(),
        "udp.dstport==" + std::to_string(m_videoPort + 1) + " && rtcp.psfb.ms.vsr.request_id",
        fields);
    ASSERT_FALSE(requests.empty()) << "no VSR from Bob";
    const auto& last = requests.back().fields;
    std::cout << requests.size()
              << " requests from Bob; in force at Alice: " << Status(m_a)["vsr_request"]
              << "; on the wire:";
    for (const auto& f : last) {
        std::cout << " " << f;
    }
    std::cout << std::endl;
    ASSERT_EQ(Values(last[0]).size(), inForce.size());
    for (std::size_t i = 0; i < inForce.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        for (std::size_t f = 0; f < last.size(); ++f) {
            EXPECT_EQ(Values(last[f])[i], inForce[i][f]) << fields[f];
        }
    }
}

}  // namespace
