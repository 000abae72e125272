/*
 * These helpers run one controller against a real RTP output and transceiver, with recorders on
 * every outgoing edge. The fixture's constructor builds and starts the media side, Start wires the
 * controller and launches it on the dispatcher, and the destructor stops both. A test then plays
 * the peer: SendMedia and Receive push traffic in, while Sent parses the datagrams that reached
 * the sink. The fakes mostly append what they are told to public vectors, which the test reads
 * afterwards.
 */
#pragma once

#include "zor/medialib/BandwidthFeedbackHandler.h"
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/RtcpParser.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/video_quality_notification.h"
#include "zor/net/ConnectionDesc.h"

#include "DispatcherFixture.h"
#include "RtpOutputTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zor::medialib::test {

// An RTP input whose reception statistics the test sets.
class StatsInput : public RTPInputBase {
public:
    StatsInput() : RTPInputBase(MEDIA_STREAM_VIDEO, "graph") {}
    const char* GetFilterName() const override { return "StatsInput"; }
    // Both SSRC sets stay empty, so the statistics map is the one place where this input names
    // sources.
    ssrc_set get_active_ssrc_set(bool) const override { return {}; }
    void query_reception_statistics(std::map<std::uint32_t, reception_stats>& out) const override {
        // Replaces the caller's map instead of merging, so a source erased from stats is gone from
        // the next query.
        out = stats;
    }
    ssrc_set get_ssrc_set() const override { return {}; }
    void update_reception_statistics(const Packet&) override {}
    void on_media_clock_event(media_clock_time_point) override {}
    // Keyed by source. No lock guards it; filling it before Start keeps the writes ahead of the
    // controller's first query.
    std::map<std::uint32_t, reception_stats> stats;
};

// Stands where the network would be and keeps a copy of each datagram the transceiver sends.
class DatagramSink : public Filter, public IDataPinOwner {
public:
    DatagramSink() : in(this) {}
    const char* GetFilterName() const override { return "DatagramSink"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const zor::net::ConnectionDesc&) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        std::lock_guard<std::mutex> lock(mutex);
        // The bytes are copied because the pointer belongs to the caller and nothing here extends
        // its life beyond the call.
        got.emplace_back(b, b + length);
        // Returned after recording, so a test that sets an error here still finds the datagram in
        // got.
        return result;
    }
    DataPin in;
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> got;
    Error result = Error::Success;
};

// One object serves both callback interfaces, and Start registers it with the controller twice,
// once for each role. Entries keep call order within a vector, but the order between different
// vectors is not recorded.
class FeedbackRecorder : public BandwidthFeedbackHandler, public video_quality_notification {
public:
    void on_roundtrip_time(std::chrono::nanoseconds rtt, std::chrono::nanoseconds avg) override {
        // Each pair holds the latest round trip first and the average second.
        rtts.emplace_back(rtt, avg);
    }
    void OnFractionLost(double f) override { fractions.push_back(f); }
    void OnNackRequest(unsigned count) override { nacks.push_back(count); }
    void OnTmmbrRequest(const BitrateInfo& info) override { tmmbr.push_back(info.bitrate); }
    void OnEstimatedBandwidth(const BitrateInfo& info) override {
        estimates.push_back(info.bitrate);
    }
    void OnNewMaximumTransmitBandwidth(unsigned) override {}
    void on_iframe_requested(unsigned ssrc) override { iframes.push_back(ssrc); }
    void set_fec_level(unsigned level) override { fec.push_back(level); }

    std::vector<std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>> rtts;
    std::vector<double> fractions;
    std::vector<unsigned> nacks;
    std::vector<unsigned> tmmbr;
    std::vector<unsigned> estimates;
    std::vector<unsigned> iframes;
    std::vector<unsigned> fec;
};

// Only receiver reports are kept. The other callbacks are empty because the pin owner interface
// requires them.
class ReportRecorder : public Filter, public IStatisticsPinOwner {
public:
    struct Report {
        double fraction;
        std::uint32_t lost;
        std::chrono::nanoseconds jitter;
        std::uint32_t rtt;
    };
    ReportRecorder() : in(this) {}
    const char* GetFilterName() const override { return "ReportRecorder"; }
    void OnFrame(IStatisticsPin*) override {}
    void OnPacket(IStatisticsPin*, std::uint32_t, std::uint32_t, bool, std::chrono::nanoseconds,
                  std::chrono::nanoseconds) override {}
    void OnLostPackets(IStatisticsPin*, std::uint32_t) override {}
    void OnLatePacket(IStatisticsPin*) override {}
    void OnDroppedPackets(IStatisticsPin*, std::uint32_t) override {}
    void OnDroppedEncryptedPackets(IStatisticsPin*, std::uint32_t) override {}
    void OnDroppedFrame(IStatisticsPin*) override {}
    void OnSkippedFrames(IStatisticsPin*, std::uint32_t) override {}
    void OnReceiverReport(IStatisticsPin*, double f, std::uint32_t lost,
                          std::chrono::nanoseconds jitter, std::uint32_t rtt) override {
        reports.push_back({f, lost, jitter, rtt});
    }
    void OnProtectedData(IStatisticsPin*, std::uint32_t) override {}
    StatisticsPin in;
    std::vector<Report> reports;
};

// An adapter that records what the controller hands it.
class FakeAdapter : public RtcpController::BandwidthManagementAdapter {
public:
    FakeAdapter(RtcpController& c, RtcpController::adapter_kind kind)
        : BandwidthManagementAdapter(c), m_kind(kind) {}
    RtcpController::adapter_kind kind() const override { return m_kind; }
    bool supports_iframe_requests() const override { return true; }
    void start(boost::asio::io_context&) override { ++starts; }
    void stop() override { ++stops; }
    void report_packet_loss(std::uint32_t ssrc, std::uint64_t mask) override {
        losses.emplace_back(ssrc, mask);
    }
    // Stores the type number and not the pointer, so nothing refers to the packet after the call
    // returns.
    void OnRtcpPacket(const ControlPacket* p) override { packets.push_back(p->packet_type); }
    void OnRtcpPacket(const CompoundPacket*) override { ++compounds; }

    RtcpController::adapter_kind m_kind;
    int starts = 0;
    int stops = 0;
    int compounds = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> losses;
    std::vector<unsigned> packets;
};

// A controller wired to a real RTP output and transceiver on a dispatcher
// driven by the simulated clock; the test plays the peer.
class RtcpControllerFixture : public zor::net::test::DispatcherFixture {
protected:
    RtcpControllerFixture() {
        output = std::make_shared<RtpOutput>(MEDIA_STREAM_VIDEO, "graph");
        EXPECT_EQ(output->get_pin(OUT_PIN_NAME)->connect(&packets.in), Error::Success);
        rtpIn = static_cast<IPutBufferPin*>(output->get_pin(IN_PIN_NAME));
        // The format is announced before the output is enabled and started, so the frames sent
        // later already have a codec set.
        rtpIn->OnMediaChange(CompressedMedia(true, PayloadClass::H264, 96, 90000, 512000));
        destination = zor::net::make_connection_desc(
            zor::net::ITT_UDP, zor::net::inet_address::from_string("127.0.0.1:5005"),
            zor::net::inet_address::from_string("127.0.0.1:6005"));
        output->set_destination(destination);
        // Our SSRC comes from this range, which keeps it apart from the peer's 0x77 (119) and from
        // small source numbers such as 1 to 33.
        output->ssrc_range({4096, 4351});
        output->enable();
        rtpIn->OnStart();
        transceiver.find_pin(OUT_PIN_NAME)->connect(&sink.in);
        controller.find_pin(STAT_PIN_NAME)->connect(&stats.in);
        controller.set_adapter_factory(
            [this](RtcpController& c, RtcpController::adapter_kind kind) {
                // A kind not seen before starts at zero in the map, so the first call for it
                // leaves a count of 1.
                ++factoryCalls[static_cast<int>(kind)];
                auto a = std::make_unique<FakeAdapter>(c, kind);
                // A borrowed pointer: ownership goes to the controller with the return, and a
                // later factory call overwrites it with the newest adapter.
                made = a.get();
                return a;
            });
    }
    ~RtcpControllerFixture() override {
        // Stopped on the dispatcher while every member is still alive, since members are destroyed
        // only after this body ends.
        m_dispatcher->SyncCall([this] { controller.Stop(); });
        rtpIn->OnStop();
    }
    void Start(std::uint32_t feedback = 0, const std::string& url = "a@b") {
        // All wiring happens in one dispatcher call with Start last, so the controller never runs
        // half connected.
        m_dispatcher->SyncCall([&] {
            transceiver.set_destination(destination);
            controller.connect_rtp_input(&input);
            controller.connect_rtp_output(output);
            controller.connect_rtcp_transceiver(&transceiver);
            controller.set_bandwidth_feedback_handler(&feedback_);
            controller.set_video_quality_notification_handler(&feedback_);
            controller.set_feedback_type(feedback);
            // Passing an empty url leaves the endpoint URL unset, for tests of that case.
            if (!url.empty()) {
                controller.SetEndpointURL(url);
            }
            controller.Start(m_dispatcher.get());
        });
    }
    // One frame of media, so our SSRC is active for the next 500 ms.
    void SendMedia() {
        TestBlock b(100);
        // Stamped with the current monotonic time, so a frame sent after Advance carries the
        // advanced time.
        b.block.time = zor::base::MonotonicNow().count();
        rtpIn->OnFrame(&b.block);
    }
    std::uint32_t OurSsrc() const { return output->get_active_ssrc(); }
    // The datagrams sent so far, parsed; clears the sink.
    std::vector<std::unique_ptr<CompoundPacket>> Sent() {
        std::vector<std::unique_ptr<CompoundPacket>> out;
        std::lock_guard<std::mutex> lock(sink.mutex);
        RtcpParser parser;
        for (const auto& d : sink.got) {
            // Pushed before the check, so a datagram that fails to parse leaves a null entry and
            // the count still matches what was sent.
            out.push_back(parser.Parse(d.data(), static_cast<unsigned>(d.size())));
            EXPECT_TRUE(out.back()) << "the controller sent a datagram that does not parse";
        }
        sink.got.clear();
        return out;
    }
    // Lists packet types in compound order; two receiver reports followed by an SDES give 201,
    // 201, 202.
    static std::vector<unsigned> Types(const CompoundPacket& c) {
        std::vector<unsigned> t;
        for (const ControlPacket& p : c) {
            t.push_back(p.packet_type);
        }
        return t;
    }
    // Delivers the packets as one datagram from the peer.
    Error Receive(std::vector<std::unique_ptr<ControlPacket>> packets) {
        CompoundPacket compound;
        for (auto& p : packets) {
            compound.Append(std::move(p));
        }
        // The buffer is sized from Length first because Fill writes through a bare pointer.
        std::vector<std::uint8_t> bytes(compound.Length());
        compound.Fill(bytes.data());
        zor::net::ConnectionDesc from = destination;
        // The call waits for the result, so the lambda has finished with bytes and from before
        // they go out of scope.
        return m_dispatcher->SyncCall([&] {
            return transceiver.OnData(nullptr, bytes.data(), bytes.size(), packet_ext_info{}, from);
        });
    }
    static std::unique_ptr<ControlPacket> Rr(std::uint32_t ssrc, std::uint32_t lsr = 0,
                                             std::uint32_t dlsr = 0, std::uint32_t jitter = 10,
                                             std::uint32_t fraction = 0, std::uint32_t lost = 0,
                                             std::uint32_t highest = 1000) {
        auto rr = std::make_unique<RRPacket>(0x77);
        // The arguments are reordered here: Rr puts the often varied lsr and dlsr right after the
        // SSRC. Rr(5, 7, 9) becomes ReceiverInfo(5, 0, 0, 1000, 10, 7, 9). With the default lsr of
        // 0 the block refers to no sender report, so it gives no round trip time.
        rr->AddReceiver(
            std::make_unique<ReceiverInfo>(ssrc, fraction, lost, highest, jitter, lsr, dlsr));
        return rr;
    }

    StatsInput input;
    std::shared_ptr<RtpOutput> output;
    PacketSink packets;
    IPutBufferPin* rtpIn = nullptr;
    zor::net::ConnectionDesc destination;
    RtcpTransceiver transceiver{"graph"};
    DatagramSink sink;
    ReportRecorder stats;
    FeedbackRecorder feedback_;
    // Declared after the output, transceiver and recorders it is connected to, so it is destroyed
    // before them.
    RtcpController controller{"graph"};
    std::map<int, int> factoryCalls;
    FakeAdapter* made = nullptr;
};

}  // namespace zor::medialib::test
