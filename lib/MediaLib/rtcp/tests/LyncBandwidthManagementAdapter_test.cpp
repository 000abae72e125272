#include "zor/medialib/LyncBandwidthManagementAdapter.h"

#include "zor/medialib/LyncRtcpExtension.h"
#include "zor/medialib/MSVideoSourceInfo.h"
#include "zor/medialib/MSVideoSourceRequestHandler.h"

#include "RtcpControllerTestSupport.h"

#include <memory>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Adapter = RtcpController::LyncBandwidthManagementAdapter;

class MaximumRecorder : public test::FeedbackRecorder {
public:
    void OnNewMaximumTransmitBandwidth(unsigned bitrate) override { maxima.push_back(bitrate); }
    std::vector<unsigned> maxima;
};

class LyncAdapterTest : public test::RtcpControllerFixture {
protected:
    void StartLync(std::uint32_t feedback = Adapter::kFeedbackSrc,
                   MSVideoSourceRequestHandler* handler = nullptr) {
        controller.set_adapter_factory(
            [handler](RtcpController& c, RtcpController::adapter_kind kind)
                -> std::unique_ptr<RtcpController::BandwidthManagementAdapter> {
                if (kind != RtcpController::adapter_kind::microsoft) {
                    return nullptr;
                }
                auto a = std::make_unique<Adapter>(c, c.GetName());
                a->set_source_request_handler(handler);
                return a;
            });
        Start(feedback);
        m_dispatcher->SyncCall([&] { controller.set_bandwidth_feedback_handler(&maxima); });
        adapter = dynamic_cast<Adapter*>(controller.adapter());
        ASSERT_NE(adapter, nullptr);
    }
    // One received RR carrying `items`, handed to the adapter on the dispatcher.
    void Receive(std::vector<std::shared_ptr<LyncRtcpExtensionBase>> items) {
        RRPacket rr(0x5000);
        auto list = std::make_shared<LyncRtcpExtensionList>();
        list->extensions.assign(items.begin(), items.end());
        rr.extension = list;
        m_dispatcher->SyncCall(
            [&] { adapter->OnRtcpPacket(static_cast<const ControlPacket*>(&rr)); });
    }
    template <class Kind>
    static std::shared_ptr<Kind> Bandwidth(std::uint32_t v) {
        auto e = std::make_shared<Kind>();
        e->bandwidth = v;
        return e;
    }
    static std::shared_ptr<LyncRtcpExtensionEstimatedBandwidth> Estimate(std::int32_t v) {
        auto e = std::make_shared<LyncRtcpExtensionEstimatedBandwidth>();
        e->ssrc = 0x5000;
        e->bandwidth = v;
        e->confidence_level = 15;
        return e;
    }
    // The extensions the adapter puts on a new report.
    std::shared_ptr<LyncRtcpExtensionList> Outgoing() {
        RRPacket rr(1);
        m_dispatcher->SyncCall([&] { adapter->OnReportCreated(rr); });
        return std::dynamic_pointer_cast<LyncRtcpExtensionList>(rr.extension);
    }

    void Deliver(std::unique_ptr<CompoundPacket> c) {
        m_dispatcher->SyncCall([&] { adapter->OnRtcpPacket(c.get()); });
    }
    // The peer's lone SR that starts a probe.
    void ProbePacket() {
        auto c = std::make_unique<CompoundPacket>(28);
        c->Append(std::make_unique<SRPacket>());
        Deliver(std::move(c));
    }
    void PairPacket(unsigned octets) {
        auto c = std::make_unique<CompoundPacket>(octets);
        c->Append(std::make_unique<RRPacket>(0x5000));
        Deliver(std::move(c));
    }
    void TrainPacket(std::uint8_t index) {
        auto rr = std::make_unique<RRPacket>(0x5000);
        auto list = std::make_shared<LyncRtcpExtensionList>();
        auto item = std::make_shared<LyncRtcpExtensionPacketTrainPacket>();
        item->packet_index = index;
        item->train_length = 5;
        item->last_packet = index == 4;
        item->cumulative_octets = static_cast<std::uint16_t>((index + 1) * 900);
        list->extensions.push_back(item);
        rr->extension = list;
        auto c = std::make_unique<CompoundPacket>(900);
        c->Append(std::move(rr));
        Deliver(std::move(c));
    }
    // The newest sample (the median of one).
    int OnlySample() {
        int estimate = 0;
        bool dirty = true;
        int got = 0;
        m_dispatcher->SyncCall([&] {
            EXPECT_EQ(adapter->estimator().getSize(), 1u);
            got = adapter->estimator().getEstimate(100, estimate, dirty);
        });
        return got;
    }
    std::size_t Samples() {
        std::size_t n = 0;
        m_dispatcher->SyncCall([&] { n = adapter->estimator().getSize(); });
        return n;
    }

    MaximumRecorder maxima;
    Adapter* adapter = nullptr;
};

TEST(LyncBandwidthManagementAdapter, ModeNames) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "NORMAL"}, {1, "PACKET_PAIR_FAST"}, {2, "PACKET_TRAIN_FAST"}, {3, "UNKNOWN"}};
    for (const auto& [mode, name] : cases) {
        EXPECT_STREQ(Adapter::GetOperationModeStr(static_cast<Adapter::OperationMode>(mode)), name);
    }
}

TEST(LyncBandwidthManagementAdapter, InputBitrateTable) {
    struct Case {
        std::uint32_t bandwidth, percent;
        double loss;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {1000000, 80, 0, 648600},   // 690000 x 0.94
        {1000000, 80, 50, 454019},  // loss capped at 30 %, truncated twice
        {500000, 80, 0, 320000},    // share 400000 not above 430000
        {540000, 80, 0, 320000},    // share 432000: 2000 left, raised to the floor
        {1000000, 65, 10, 456840},  // 540000 x 0.9 = 486000, x 0.94
        {700000, 80, 0, 423000},    // 450000 x 0.94
        {600000, 80, 0, 333000},    // 370000 is not above 400000: x 0.9
        {600000, 80, 20, 320000},   // 296000 x 0.9 = 266400, raised to the floor
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Adapter::calc_input_bitrate(c.bandwidth, c.percent, c.loss), c.expected)
            << c.bandwidth << " " << c.percent << " " << c.loss;
    }
}

TEST_F(LyncAdapterTest, StartEntersPairFastAndModesSetTheMinimumInterval) {
    StartLync();
    EXPECT_EQ(adapter->operation_mode(), Adapter::PACKET_PAIR_FAST);
    const std::pair<Adapter::OperationMode, RtcpController::duration> cases[] = {
        {Adapter::PACKET_PAIR_FAST, 250ms},
        {Adapter::PACKET_TRAIN_FAST, 1s},
        {Adapter::NORMAL, 7s}};
    for (const auto& [mode, expected] : cases) {
        RtcpController::duration interval = 7s;
        m_dispatcher->SyncCall([&] {
            adapter->SetOperationMode(mode);
            adapter->on_minimum_send_interval(interval);
        });
        EXPECT_EQ(interval, expected) << Adapter::GetOperationModeStr(mode);
    }
}

TEST_F(LyncAdapterTest, PolicyAndTurnBandwidthCapEachOther) {
    StartLync();
    Receive({Bandwidth<LyncRtcpExtensionPolicyServerBandwidth>(2000000)});
    Receive({Bandwidth<LyncRtcpExtensionTURNServerBandwidth>(1500000)});
    Receive({Bandwidth<LyncRtcpExtensionPolicyServerBandwidth>(0)});
    Receive({Bandwidth<LyncRtcpExtensionPolicyServerBandwidth>(3000000)});
    EXPECT_EQ(maxima.maxima, (std::vector<unsigned>{2000000, 1500000, 1500000}));
    EXPECT_EQ(adapter->policy_server_bandwidth(), 3000000u);
    EXPECT_EQ(adapter->turn_server_bandwidth(), 1500000u);
}

TEST_F(LyncAdapterTest, LimitsAndPeerInfoAreStoredAndBoundTheHeadroom) {
    StartLync();
    auto info = std::make_shared<LyncRtcpExtensionPeerInfoExchange>();
    info->inbound_bandwidth = 2500000;
    Receive({Bandwidth<LyncRtcpExtensionReceiverSideBandwidthLimit>(700000), info});
    EXPECT_EQ(adapter->receiver_side_limit(), 700000u);
    EXPECT_EQ(adapter->peer_inbound_bandwidth(), 2500000u);
    std::uint32_t headroom = 0;
    std::uint32_t sending = 0;
    m_dispatcher->SyncCall([&] {
        headroom = adapter->GetAvailableRtcpBandwidth();
        sending = controller.get_immediate_transmit_bitrate();
    });
    EXPECT_EQ(headroom, 700000u - sending);  // the inbound 2500000 is above it
    Receive({Estimate(500000)});
    m_dispatcher->SyncCall([&] {
        headroom = adapter->GetAvailableRtcpBandwidth();
        sending = controller.get_immediate_transmit_bitrate();
    });
    EXPECT_EQ(headroom, 500000u - sending);
}

TEST_F(LyncAdapterTest, PeerTrainSupportThenEstimateEndsFastProbing) {
    StartLync();
    Receive({Estimate(0)});
    EXPECT_FALSE(adapter->peer_supports_trains());
    EXPECT_EQ(adapter->operation_mode(), Adapter::PACKET_PAIR_FAST);
    Receive({Estimate(Adapter::kSupportsTrains)});
    EXPECT_TRUE(adapter->peer_supports_trains());
    EXPECT_EQ(adapter->operation_mode(), Adapter::PACKET_TRAIN_FAST);
    Receive({Estimate(800000)});
    EXPECT_EQ(adapter->operation_mode(), Adapter::NORMAL);
    EXPECT_EQ(adapter->peer_estimated_bandwidth(), 800000);
    EXPECT_EQ(maxima.estimates, (std::vector<unsigned>{800000}));
    // A negative value later keeps the peer's estimate and the mode.
    Receive({Estimate(Adapter::kRequestsTrains)});
    EXPECT_EQ(adapter->operation_mode(), Adapter::NORMAL);
    EXPECT_EQ(adapter->peer_estimated_bandwidth(), 800000);
}

TEST_F(LyncAdapterTest, OutgoingReportsAnnounceThenRequestTrainsAndCarryThePolicyCap) {
    StartLync();
    auto list = Outgoing();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->extensions.size(), 1u);
    auto first =
        std::dynamic_pointer_cast<LyncRtcpExtensionEstimatedBandwidth>(list->extensions.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bandwidth, Adapter::kSupportsTrains);
    EXPECT_EQ(first->ssrc, input.get_ssrc_range().first);

    Receive({Estimate(Adapter::kRequestsTrains)});
    m_dispatcher->SyncCall([&] { controller.SetMaximumReceiveBitrate(1200); });
    list = Outgoing();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->extensions.size(), 2u);
    first =
        std::dynamic_pointer_cast<LyncRtcpExtensionEstimatedBandwidth>(list->extensions.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bandwidth, Adapter::kRequestsTrains);
    auto cap =
        std::dynamic_pointer_cast<LyncRtcpExtensionPolicyServerBandwidth>(list->extensions.back());
    ASSERT_TRUE(cap);
    EXPECT_EQ(cap->bandwidth, 1200000u);
}

TEST_F(LyncAdapterTest, KeyFrameNeedsLeaveAsXPliWithIncreasingIds) {
    StartLync(Adapter::kFeedbackSrc | Adapter::kFeedbackXPli);
    m_dispatcher->SyncCall([&] {
        adapter->report_packet_loss(0x5000, 0x5);
        adapter->report_packet_loss(0x5000, 0x1);
    });
    EXPECT_EQ(adapter->xpli_request_id(), 3);
    std::vector<std::uint16_t> ids;
    for (const auto& c : Sent()) {
        for (const ControlPacket& p : *c) {
            if (const auto* x = dynamic_cast<const MSPLIPacket*>(&p)) {
                ids.push_back(x->request_id);
                EXPECT_EQ(x->second_ssrc, 0x5000u);
            }
        }
    }
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 2}));
}

TEST_F(LyncAdapterTest, PairPacketNineMillisecondsAfterTheProbeGivesASample) {
    StartLync();
    ProbePacket();
    Advance(9ms);
    PairPacket(900);
    EXPECT_EQ(OnlySample(), 837333);  // trunc(942 x 8 / 0.009)
    // A second pair packet of the same probe is not measured again.
    Advance(9ms);
    PairPacket(900);
    EXPECT_EQ(Samples(), 1u);
}

TEST_F(LyncAdapterTest, TrainReplacesThePairSample) {
    StartLync();
    ProbePacket();
    Advance(9ms);
    PairPacket(900);
    for (std::uint8_t i = 0; i < 5; ++i) {
        Advance(2ms);
        TrainPacket(i);
    }
    EXPECT_EQ(OnlySample(), 2379789);  // (942 + 4500 + 5 x 42) octets over 19 ms
}

TEST_F(LyncAdapterTest, ProbeFailuresAbandonTheMeasurement) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> train;  // indices after the pair
        std::chrono::milliseconds pairDelay;
        std::size_t samples;
    };
    const Case cases[] = {
        {"skipped index", {0, 2, 3, 4}, 9ms, 1},  // pair sample only
        {"late pair", {}, 500ms, 0},
        {"just in time", {}, 499ms, 1},
    };
    for (const auto& c : cases) {
        StartLync();
        ProbePacket();
        Advance(c.pairDelay);
        PairPacket(900);
        for (std::uint8_t i : c.train) {
            TrainPacket(i);
        }
        EXPECT_EQ(Samples(), c.samples) << c.name;
        m_dispatcher->SyncCall([&] { controller.Stop(); });
    }
}

TEST_F(LyncAdapterTest, ShortPairPacketIsRefusedOnceSamplesExist) {
    StartLync();
    ProbePacket();
    Advance(10ms);
    PairPacket(400);
    EXPECT_EQ(Samples(), 1u);  // the first one is taken
    ProbePacket();
    Advance(10ms);
    PairPacket(899);
    EXPECT_EQ(Samples(), 1u);
    ProbePacket();
    Advance(10ms);
    PairPacket(900);
    EXPECT_EQ(Samples(), 2u);
}

TEST_F(LyncAdapterTest, FiveSamplesGiveTheEstimateWithFullConfidence) {
    StartLync();
    for (int i = 0; i < 5; ++i) {
        ProbePacket();
        Advance(9ms);
        PairPacket(900);
        auto list = Outgoing();
        ASSERT_TRUE(list);
        auto item = std::dynamic_pointer_cast<LyncRtcpExtensionEstimatedBandwidth>(
            list->extensions.front());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->bandwidth, i < 4 ? 0 : 837333) << i;
        EXPECT_EQ(item->confidence_level, i < 4 ? 0 : 15) << i;
    }
}

TEST_F(LyncAdapterTest, PeerWithoutTrainsIsProbedWithPairsOnly) {
    StartLync();
    std::vector<zor::net::EngineClock::time_point> sent;
    std::uint32_t last = 0;
    for (int step = 0; step < 200; ++step) {
        SendMedia();
        m_dispatcher->SyncCall([&] {
            if (adapter->pairs_sent() != last) {
                last = adapter->pairs_sent();
                sent.push_back(zor::net::EngineClock::now());
            }
            EXPECT_EQ(adapter->trains_sent(), 0u);
        });
        Advance(100ms);
    }
    ASSERT_GE(sent.size(), 11u);
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_GT(sent[i] - sent[i - 1], i < 10 ? 450ms : 5950ms) << i;
    }
    EXPECT_EQ(adapter->operation_mode(), Adapter::NORMAL);
}

TEST_F(LyncAdapterTest, ProbeIsALoneSenderReportThenA900OctetCompound) {
    StartLync();
    SendMedia();
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.got.clear();
    }
    m_dispatcher->SyncCall([&] { adapter->create_and_send_bandwidth_probe(true); });
    std::vector<std::vector<std::uint8_t>> raw;
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        raw.swap(sink.got);
    }
    ASSERT_EQ(raw.size(), 7u);
    EXPECT_EQ(raw[0][1], ControlPacket::SR);
    EXPECT_EQ(raw[0][0] & 0x1F, 0);  // no report blocks
    EXPECT_EQ(raw[1].size(), 900u);
    for (std::size_t i = 2; i < raw.size(); ++i) {
        EXPECT_EQ(raw[i][1], ControlPacket::RR) << i;
        EXPECT_LE(raw[i].size(), 900u) << i;
        EXPECT_GT(raw[i].size(), 896u) << i;
    }
    EXPECT_EQ(adapter->pairs_sent(), 1u);
    EXPECT_EQ(adapter->trains_sent(), 1u);
}

TEST(LyncBandwidthManagementAdapter, IsLyncWantsTheWholePrefix) {
    struct Case {
        std::vector<SDESPacket::Item> items;
        bool lync;
    };
    const Case cases[] = {
        {{}, false},
        {{{SDESPacket::CNAME, "a@b"}}, false},
        {{{SDESPacket::CNAME, "a@b"}, {SDESPacket::PRIV, "v=1 m=0 q=0", "MS-EVT"}}, true},
        {{{SDESPacket::PRIV, "v=1", "MS-EV"}}, false},
        {{{SDESPacket::PRIV, "v=1", "MS-EVTX"}}, false},
        {{{SDESPacket::NOTE, "x", "MS-EVT"}}, false},
    };
    for (const auto& c : cases) {
        SDESPacket sdes;
        sdes.chunks.emplace_back();
        sdes.chunks.back().items = c.items;
        EXPECT_EQ(Adapter::IsLync(sdes), c.lync) << c.items.size();
    }
    EXPECT_FALSE(Adapter::IsLync(SDESPacket{}));
}

TEST_F(LyncAdapterTest, SourceDescriptionsCarryTheMediaQualityItem) {
    StartLync();
    Receive({Estimate(800000)});
    SDESPacket sdes;
    sdes.chunks.emplace_back();
    m_dispatcher->SyncCall([&] { adapter->OnSDESPacketCreated(sdes); });
    ASSERT_EQ(sdes.chunks.back().items.size(), 1u);
    const auto& item = sdes.chunks.back().items.back();
    EXPECT_EQ(item.prefix, "MS-EVT");
    EXPECT_EQ(item.text, "v=1 m=00000002 q=00000000");
    EXPECT_TRUE(Adapter::IsLync(sdes));
    // The peer's item, good or malformed, changes nothing of ours.
    SDESPacket peer;
    peer.chunks.emplace_back();
    peer.chunks.back().items.emplace_back(SDESPacket::PRIV, "garbage", "MS-EVT");
    peer.chunks.back().items.emplace_back(SDESPacket::PRIV, "v=1 m=00000003 q=00000001", "MS-EVT");
    m_dispatcher->SyncCall(
        [&] { adapter->OnRtcpPacket(static_cast<const ControlPacket*>(&peer)); });
    EXPECT_EQ(adapter->media_quality_adapter().quality().known_mask(), 0x2u);
}

TEST_F(LyncAdapterTest, StartEnablesSourceRequestsForVideoWithSrcOrXArt) {
    struct Case {
        std::uint32_t feedback;
        bool enabled;
    };
    const Case cases[] = {{Adapter::kFeedbackSrc, true},
                          {Adapter::kFeedbackXArt, true},
                          {Adapter::kFeedbackSrc | Adapter::kFeedbackXPli, true}};
    for (const auto& c : cases) {
        MSVideoSourceRequestHandler handler(controller);
        StartLync(c.feedback, &handler);
        EXPECT_EQ(adapter->source_send_manager().is_enabled(), c.enabled) << c.feedback;
        EXPECT_EQ(handler.source_requests_enabled(), c.enabled) << c.feedback;
        m_dispatcher->SyncCall([&] {
            adapter->stop();
            EXPECT_FALSE(handler.source_requests_enabled());
            controller.Stop();
        });
    }
}

TEST_F(LyncAdapterTest, TickSendsASourceRequestOnceTheRendererSizeIsKnown) {
    input.add_media_properties(CompressedMedia(true, PayloadClass::H264, 96, 90000, 512000));
    input.set_active_media_properties(96);
    MSVideoSourceRequestHandler handler(controller);
    StartLync(Adapter::kFeedbackSrc, &handler);
    Advance(3s);
    EXPECT_EQ(adapter->applied_request_bitrate(), 0u);  // may not send yet
    MSVideoSourceInfo info;
    info.source_id = MSVideoSourceInfo::kRenderer;
    info.size = zor::mediadescription::VideoResolution(1280, 720);
    info.macroblock_processing_rate = 243000;
    handler.set_video_source_info(info);
    Advance(3s);
    EXPECT_EQ(adapter->applied_request_bitrate(), adapter->source_send_manager().bitrate() * 1000);
    // No receive bitrate and no estimate: the floor.
    EXPECT_EQ(adapter->applied_request_bitrate(), 320000u);
    std::size_t requests = 0;
    for (const auto& c : Sent()) {
        for (const ControlPacket& p : *c) {
            requests += p.packet_type == ControlPacket::PSFB ? 1 : 0;
        }
    }
    EXPECT_GT(requests, 0u);
    m_dispatcher->SyncCall([&] { controller.Stop(); });
}

// An applied request below what the path now allows is renewed only once it
// is older than 17.85 s (no filled estimate, so the 5.95 s rule stays out).
TEST_F(LyncAdapterTest, ALowRequestIsRenewedOnlyOnceItHasAged) {
    input.add_media_properties(CompressedMedia(true, PayloadClass::H264, 96, 90000, 512000));
    input.set_active_media_properties(96);
    MSVideoSourceRequestHandler handler(controller);
    StartLync(Adapter::kFeedbackSrc, &handler);
    MSVideoSourceInfo info;
    info.source_id = MSVideoSourceInfo::kRenderer;
    info.size = zor::mediadescription::VideoResolution(1280, 720);
    info.macroblock_processing_rate = 243000;
    handler.set_video_source_info(info);
    Advance(1s);
    ASSERT_EQ(adapter->applied_request_bitrate(), 320000u);
    m_dispatcher->SyncCall([&] { controller.SetReceiveBitrate(2000); });
    Advance(16s);
    EXPECT_EQ(adapter->applied_request_bitrate(), 320000u) << "renewed too early";
    Advance(3s);
    // The middle of the band: (2000000 x 0.72 - 110000) x 0.94 = 1250200, in
    // whole kbit/s.
    EXPECT_EQ(adapter->applied_request_bitrate(), 1250000u);
    m_dispatcher->SyncCall([&] { controller.Stop(); });
}

}  // namespace
}  // namespace zor::medialib
