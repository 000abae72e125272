/*
 * Drives an RtcpController through its fixture and checks what each kind of feedback sets off.
 * Packets from a peer end up in the recorders feedback_ and stats or in a connected NACK callback,
 * loss reported locally ends up in the adapter fake `made`, and lost numbers from the NACK filter
 * go out as a packet. The tests call Start, feed input, move the clock by hand and compare what
 * was recorded, so the times are exact. Stop, adapter() and counters() run through
 * m_dispatcher->SyncCall, while report_packet_loss is called straight from whichever thread the
 * test uses.
 */
#include "zor/medialib/RtcpController.h"

#include "zor/medialib/nack_feedback_filter.h"

#include "RtcpControllerTestSupport.h"

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::RtcpControllerFixture;
using Packets = std::vector<std::unique_ptr<ControlPacket>>;

class RtcpFeedbackTest : public RtcpControllerFixture {
protected:
    // [RR][packet]: a compound must open with a report.
    Error ReceiveWith(std::unique_ptr<ControlPacket> p) {
        // Built by push_back because an initializer list would have to copy the unique_ptrs.
        Packets packets;
        packets.push_back(Rr(0x55));
        packets.push_back(std::move(p));
        return Receive(std::move(packets));
    }
    // A PLI is payload-specific feedback with FMT 1 and no FCI, hence the 0 as last argument. The
    // constructor takes no FMT, so it is set afterwards.
    static std::unique_ptr<ControlPacket> Pli(std::uint32_t media) {
        auto pli = std::make_unique<AvpfPacket>(ControlPacket::PSFB, 0x77, media, 0);
        pli->fmt = 1;
        return pli;
    }
    // Bit n of `sfr` asks for priority id n: 0x1 names id 0, 0x2 names id 1 alone.
    static std::unique_ptr<ControlPacket> XPli(std::uint32_t media, std::uint16_t id,
                                               std::uint64_t sfr) {
        return std::make_unique<MSPLIPacket>(0x77, media, id, sfr);
    }
};

TEST_F(RtcpFeedbackTest, KeyFrameRequestsAreThrottledTo60MsPerSource) {
    // Counted from the first PLI: it is delivered at 0 ms, the one at 10 ms is held until 60 ms,
    // and the one at 20 ms joins that held request instead of adding another or moving its time.
    Start();
    ASSERT_EQ(ReceiveWith(Pli(0x1000)), Error::Success);
    EXPECT_EQ(feedback_.iframes, std::vector<unsigned>{0x1000});
    m_clock.Advance(10ms);
    ReceiveWith(Pli(0x1000));
    m_clock.Advance(10ms);
    ReceiveWith(Pli(0x1000));  // keeps the one due time
    ReceiveWith(Pli(0x2000));  // another source is not held back
    EXPECT_EQ(feedback_.iframes, (std::vector<unsigned>{0x1000, 0x2000}));
    // Due 60 ms after the first; the 60 ms tick at 60 ms takes it (or the next).
    Advance(40ms - 1ns);
    EXPECT_EQ(feedback_.iframes.size(), 2u);
    // From 1 ns before 60 ms to 120 ms, which leaves room for one further tick after the due time.
    Advance(60ms + 1ns);
    EXPECT_EQ(feedback_.iframes, (std::vector<unsigned>{0x1000, 0x2000, 0x1000}));
    // Three PLIs for 0x1000 give two key frames; a longer wait must not bring a third.
    Advance(200ms);
    EXPECT_EQ(feedback_.iframes.size(), 3u);
    // At 320 ms the throttle has long run out, so the FIR is passed on at once. It takes the same
    // path to feedback_.iframes as a PLI.
    ReceiveWith(std::make_unique<FIRPacket>(0x1000));  // RFC 2032 FIR, long after
    EXPECT_EQ(feedback_.iframes.size(), 4u);
}

TEST_F(RtcpFeedbackTest, XPliRepeatsAndRequestsWithoutPriorityZeroAreDropped) {
    Start();
    ReceiveWith(XPli(0x1000, 7, 0x1));
    ReceiveWith(XPli(0x1000, 7, 0x1));  // repetition
    // Moves past the 60 ms throttle, so that what happens to the next requests depends on their id
    // and mask and not on timing. It also gives the repetition time to show up if it had been
    // delayed instead of dropped.
    Advance(100ms);
    ReceiveWith(XPli(0x1000, 8, 0x2));    // no priority id 0
    ReceiveWith(XPli(0x1000, 207, 0x1));  // same slot as 7, another key
    EXPECT_EQ(feedback_.iframes, (std::vector<unsigned>{0x1000, 0x1000}));
}

TEST_F(RtcpFeedbackTest, TheBlockAboutOurStreamIsUsedWhereverItStandsAndWithZeroJitter) {
    Start();
    SendMedia();
    auto rr = std::make_unique<RRPacket>(0x77);
    // A decoy in first place: if this block were used, the loss fraction would be 128/256 = 0.5.
    // Ours gives 64/256 = 0.25.
    rr->AddReceiver(std::make_unique<ReceiverInfo>(0x4444, 128, 50, 7000, 10, 0, 0));
    rr->AddReceiver(std::make_unique<ReceiverInfo>(OurSsrc(), 64, 5, 1000, 0, 0, 0));
    Packets p;
    p.push_back(std::move(rr));
    ASSERT_EQ(Receive(std::move(p)), Error::Success);
    ASSERT_EQ(stats.reports.size(), 1u);
    EXPECT_EQ(stats.reports[0].lost, 5u);
    // Zero jitter is a valid measurement and must not make the block count as empty.
    EXPECT_EQ(stats.reports[0].jitter, 0ns);
    EXPECT_EQ(feedback_.fractions, std::vector<double>{0.25});
    EXPECT_EQ(feedback_.fec, std::vector<unsigned>{0u}) << "the first metric sets level 0";

    // Another source's block alone reaches nothing.
    p.clear();
    p.push_back(Rr(0x4444));
    Receive(std::move(p));
    EXPECT_EQ(stats.reports.size(), 1u);
}

TEST_F(RtcpFeedbackTest, TheFecLevelFollowsTheReportedLossUnlessXArt) {
    for (std::uint32_t feedback : {0u, 0x100u}) {
        // The recorder outlives a Stop and Start of the controller, so each round begins by
        // emptying it.
        feedback_.fec.clear();
        Start(feedback);
        SendMedia();
        Packets p;
        // The first report only sets the starting level 0; the second, 10 s later, shows the loss
        // that raises it to 1. With feedback bit 0x100 neither reaches the recorder.
        p.push_back(Rr(OurSsrc(), 0, 0, 10, 0, 0, 1000));
        Receive(std::move(p));
        m_clock.Advance(10s);
        SendMedia();
        // A moved-from vector is valid but its content is unspecified; clear() gives a known empty
        // one to fill again.
        p.clear();
        p.push_back(Rr(OurSsrc(), 0, 0, 10, 0, 20, 1480));  // 20 of 1440 + 20: level 1
        Receive(std::move(p));
        if (feedback == 0) {
            EXPECT_EQ(feedback_.fec, (std::vector<unsigned>{0, 1}));
        } else {
            EXPECT_TRUE(feedback_.fec.empty());
        }
        // The next round calls Start on the same controller, so this one has to be stopped first.
        m_dispatcher->SyncCall([&] { controller.Stop(); });
    }
}

TEST_F(RtcpFeedbackTest, OneTickMergesTheQueuedLossReports) {
    Start(0x1);  // the AVPF adapter (a fake)
    ASSERT_NE(made, nullptr);
    // The first goes at once; what comes within a period after it waits.
    controller.report_packet_loss(30, 96, PayloadClass::H264, 0);
    Settle();
    ASSERT_EQ(made->losses, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{30, 1}}));
    // From here to the Advance the clock stands still, so the six reports fall within one period
    // and must leave in one tick.
    made->losses.clear();
    controller.report_packet_loss(10, 96, PayloadClass::H264UC, 0x1);
    controller.report_packet_loss(10, 96, PayloadClass::H264UC, 0x4);
    controller.report_packet_loss(10, 96, PayloadClass::H264UC, 0x1);
    controller.report_packet_loss(20, 96, PayloadClass::H264, 0xFF);
    controller.report_packet_loss(20, 96, PayloadClass::H264, 0xFF);  // once
    controller.report_packet_loss(5, 96, PayloadClass::H264UC, 0x8);  // queued behind
    // One entry per SSRC, in ascending order though 5 was reported last. The masks for 10 are
    // joined by OR: 0x1 | 0x4 | 0x1 = 0x5.
    Advance(60ms);
    EXPECT_EQ(made->losses, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                                {5, 0x8}, {10, 0x5}, {20, 0x1}}));
    // A second period brings nothing new: the tick emptied the queue.
    Advance(60ms);
    EXPECT_EQ(made->losses.size(), 3u);
}

TEST_F(RtcpFeedbackTest, LossReportsWaitForAnAdapter) {
    Start(0x1);
    m_dispatcher->SyncCall([&] { controller.Stop(); });
    // Reported while stopped: the entry has to stay queued until the next Start supplies an
    // adapter.
    controller.report_packet_loss(10, 96, PayloadClass::H264, 0);
    // Cleared so that the check below proves the second Start made a new fake, and that the loss
    // reached that one.
    made = nullptr;
    Start(0x1);
    ASSERT_NE(made, nullptr);
    Advance(60ms);
    EXPECT_EQ(made->losses, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{10, 1}}));
}

// With nothing to do the 60 ms tick idles; a delayed PLI brings it back on
// its grid (a loss report does not wait for it: see the next test).
TEST_F(RtcpFeedbackTest, AnIdlePacketLossTickComesBackOnItsGrid) {
    // Counted from Start: the PLI at 120 ms passes at once and the one at 130 ms is held until 120
    // + 60 = 180 ms, the third multiple of 60. A timer that began a fresh period on waking would
    // fire at 190 ms and fail the last check.
    Start();
    Advance(120ms);
    ReceiveWith(Pli(0x1000));
    m_clock.Advance(10ms);
    ReceiveWith(Pli(0x1000));  // due at 180 ms, a tick of the grid
    Advance(50ms - 1ns);
    EXPECT_EQ(feedback_.iframes.size(), 1u);
    Advance(1ns);
    EXPECT_EQ(feedback_.iframes.size(), 2u);
}

// A key-frame need goes to the adapter as soon as it is queued when the last
// one went a period or more before, idle timer or not; sooner, it goes a
// period after the last, off the grid of the ticks.
TEST_F(RtcpFeedbackTest, ALossReportGoesAtOnceUnlessOneWentWithinAPeriod) {
    using Losses = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    Start(0x1);
    ASSERT_NE(made, nullptr);
    // Off the grid, from another thread, with the timer idle.
    Advance(130ms);
    // join() before Settle() makes sure the report is queued before the dispatcher is drained.
    std::thread([&] { controller.report_packet_loss(10, 96, PayloadClass::H264, 0); }).join();
    Settle();
    EXPECT_EQ(made->losses, (Losses{{10, 1}}));
    // Now at 155 ms, 25 ms after the last delivery at 130 ms, so report 11 is due at 190 ms. The
    // grid tick at 180 ms passes without it, which the check 1 ns before 190 ms confirms.
    Advance(25ms);
    std::thread([&] { controller.report_packet_loss(11, 96, PayloadClass::H264, 0); }).join();
    Advance(35ms - 1ns);
    EXPECT_EQ(made->losses.size(), 1u);
    Advance(1ns);
    EXPECT_EQ(made->losses, (Losses{{10, 1}, {11, 1}}));

    // The timer is armed for a delayed PLI: the report does not wait for it.
    Advance(200ms);
    // At 390 ms this PLI passes and the one 10 ms later is held until 450 ms. Report 12, at 400
    // ms, is more than a period after the delivery at 190 ms and so goes at once, without taking
    // the held PLI along.
    ReceiveWith(Pli(0x1000));
    m_clock.Advance(10ms);
    ReceiveWith(Pli(0x1000));
    std::thread([&] { controller.report_packet_loss(12, 96, PayloadClass::H264, 0); }).join();
    Settle();
    EXPECT_EQ(made->losses, (Losses{{10, 1}, {11, 1}, {12, 1}}));
    EXPECT_EQ(feedback_.iframes.size(), 1u);
    Advance(60ms);
    EXPECT_EQ(feedback_.iframes.size(), 2u);
}

TEST_F(RtcpFeedbackTest, LossReportsFromManyThreadsAreEachDeliveredOnce) {
    Start(0x1);
    ASSERT_NE(made, nullptr);
    constexpr unsigned kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (unsigned i = 0; i < kEach; ++i) {
                // Each report has an SSRC of its own, from 0 to 1999, so a report lost between
                // producer and tick leaves the set short of 2000.
                controller.report_packet_loss(t * kEach + i, 96, PayloadClass::H264UC, 1);
            }
        });
    }
    // Ticks run while the producers push.
    for (int i = 0; i < 20; ++i) {
        Advance(60ms);
    }
    for (auto& t : threads) {
        t.join();
    }
    // After the joins nothing more is pushed, so this last period has to empty the queue.
    Advance(60ms);
    std::set<std::uint32_t> seen;
    for (const auto& [ssrc, mask] : made->losses) {
        seen.insert(ssrc);
        EXPECT_EQ(mask, 1u);
    }
    EXPECT_EQ(seen.size(), kThreads * kEach);
}

TEST_F(RtcpFeedbackTest, OutgoingNackFromTheNackFilterSignal) {
    Start(0x8, "");
    SendMedia();
    // Held in the filter's own slot type, so the test stops compiling if on_nack_feedback no
    // longer fits that signal.
    nack_feedback_filter::nack_slot slot = [this](std::uint32_t ssrc,
                                                  const std::vector<std::uint16_t>& lost) {
        controller.on_nack_feedback(ssrc, lost);
    };
    m_dispatcher->SyncCall([&] { slot(0x9999, {100, 101, 117}); });
    EXPECT_TRUE(Sent().empty()) << "no CNAME, no NACK";

    // The earlier NACK was dropped and not kept: two calls lead to one compound.
    controller.SetEndpointURL("x@y");
    m_dispatcher->SyncCall([&] { slot(0x9999, {100, 101, 117}); });
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Fatal on purpose: the next->next below relies on there being three packets.
    ASSERT_EQ(Types(*sent[0]), (std::vector<unsigned>{ControlPacket::RR, ControlPacket::SDES,
                                                      ControlPacket::RTPFB}));
    const auto* nack = dynamic_cast<const GenericNACKPacket*>(sent[0]->First()->next->next);
    ASSERT_NE(nack, nullptr);
    EXPECT_EQ(nack->sender_ssrc, OurSsrc());
    EXPECT_EQ(nack->second_ssrc, 0x9999u);
    EXPECT_EQ(nack->lost_packets, (std::vector<std::uint16_t>{100, 101, 117}));
}

TEST_F(RtcpFeedbackTest, IncomingNacksForOurStreamReachTheRetransmissionSide) {
    std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>> retransmit;
    Start(0x8);
    // The graph connects on its own thread, as at its construction.
    controller.connect_to_incoming_nack_notification(
        [&](std::uint32_t ssrc, const std::vector<std::uint16_t>& lost) {
            retransmit.emplace_back(ssrc, lost);
        },
        true);
    SendMedia();
    auto nack = std::make_unique<GenericNACKPacket>(0x77, OurSsrc());
    nack->SetLostPackets({7, 9});
    ReceiveWith(std::move(nack));
    ASSERT_EQ(retransmit.size(), 1u);
    EXPECT_EQ(retransmit[0].first, OurSsrc());
    EXPECT_EQ(retransmit[0].second, (std::vector<std::uint16_t>{7, 9}));
    // One entry per NACK, holding how many numbers it named: 7 and 9 make 2.
    EXPECT_EQ(feedback_.nacks, std::vector<unsigned>{2});

    auto foreign = std::make_unique<GenericNACKPacket>(0x77, 0x31337);
    foreign->SetLostPackets({1});
    ReceiveWith(std::move(foreign));
    EXPECT_EQ(retransmit.size(), 1u);

    // Disconnecting stops the callback, which refers to the local `retransmit`, but not the
    // recorder: feedback_.nacks still grows to 2. The foreign NACK added to neither.
    controller.connect_to_incoming_nack_notification({}, false);
    nack = std::make_unique<GenericNACKPacket>(0x77, OurSsrc());
    nack->SetLostPackets({8});
    ReceiveWith(std::move(nack));
    EXPECT_EQ(retransmit.size(), 1u);
    EXPECT_EQ(feedback_.nacks.size(), 2u);
}

TEST_F(RtcpFeedbackTest, AMicrosoftSdesSwitchesTheAdapterOnlyWithoutNegotiatedFeedback) {
    // 0x1 stands for negotiated feedback, which must keep its adapter; 0 leaves the choice to what
    // the peer's SDES shows.
    for (std::uint32_t feedback : {0x1u, 0u}) {
        factoryCalls.clear();
        Start(feedback);
        auto sdes = std::make_unique<SDESPacket>();
        SDESPacket::Chunk chunk(0x77);
        // The PRIV prefix "MS-EVT" is what marks the peer; the text "x" is arbitrary.
        chunk.items.emplace_back(SDESPacket::PRIV, "x", "MS-EVT");
        sdes->chunks.push_back(std::move(chunk));
        ReceiveWith(std::move(sdes));
        const int micro = static_cast<int>(RtcpController::adapter_kind::microsoft);
        m_dispatcher->SyncCall([&] {
            EXPECT_EQ(controller.adapter()->kind() == RtcpController::adapter_kind::microsoft,
                      feedback == 0);
            EXPECT_EQ(transceiver.parser().GetProfileExtensionParser() != nullptr, feedback == 0);
        });
        EXPECT_EQ(factoryCalls[micro], feedback == 0 ? 1 : 0);
        if (feedback == 0) {
            EXPECT_EQ(made->starts, 1) << "started on the running timer's loop";
            EXPECT_FALSE(controller.takes_loss_reports()) << "only the next Start asks";
        }
        m_dispatcher->SyncCall([&] { controller.Stop(); });
    }
}

TEST_F(RtcpFeedbackTest, TheAdapterSeesEveryPacketAndTheCompound) {
    Start(0x1);
    ReceiveWith(Pli(0x1000));
    EXPECT_EQ(made->packets, (std::vector<unsigned>{ControlPacket::RR, ControlPacket::PSFB}));
    EXPECT_EQ(made->compounds, 1);
    // Counts compounds and not packets: RR plus PLI is 1.
    m_dispatcher->SyncCall([&] { EXPECT_EQ(controller.counters().rtcp_in, 1u); });
}

// RFC 4585 feedback needs no SDES: a report with feedback, or one feedback
// packet alone (RFC 5506 reduced size), is acted on without a CNAME.
TEST_F(RtcpFeedbackTest, FeedbackWithoutSourceDescriptionIsActedOn) {
    std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>> retransmit;
    Start(0x8);
    controller.connect_to_incoming_nack_notification(
        [&](std::uint32_t ssrc, const std::vector<std::uint16_t>& lost) {
            retransmit.emplace_back(ssrc, lost);
        },
        true);
    SendMedia();
    const std::uint32_t ours = OurSsrc();
    // Appends a 32-bit word in network order, highest octet first.
    const auto word = [](std::vector<std::uint8_t>& d, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) {
            d.push_back(static_cast<std::uint8_t>(v >> s));
        }
    };
    const auto rr = [&](std::vector<std::uint8_t>& d) {  // RR without report blocks
        // 0x80 is version 2 with count 0. The length field holds 32-bit words minus one, so 1
        // means 8 octets.
        d.insert(d.end(), {0x80, 201, 0, 1});
        word(d, 0x55);
    };
    const auto pli = [&](std::vector<std::uint8_t>& d, std::uint32_t media) {
        d.insert(d.end(), {0x81, 206, 0, 2});
        word(d, 0x55);
        word(d, media);
    };
    const auto nack = [&](std::vector<std::uint8_t>& d) {  // lost 7 and 9
        // Packet 205 with FMT 1, 16 octets. The last word is packet id 7 with bitmask 0x2: bit 0
        // would be 8, bit 1 is 9.
        d.insert(d.end(), {0x81, 205, 0, 3});
        word(d, 0x55);
        word(d, ours);
        word(d, (7u << 16) | 0x2u);
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> build;
        std::size_t iframes, nacks;
    };
    // The PLIs name different sources because the clock does not move between cases, and a
    // repeated source would be held back by the 60 ms throttle.
    const Case cases[] = {
        {"RR+PLI", [&](auto& d) { rr(d); pli(d, 0x1000); }, 1, 0},
        {"RR+NACK", [&](auto& d) { rr(d); nack(d); }, 0, 1},
        {"RR+PLI+NACK", [&](auto& d) { rr(d); pli(d, 0x2000); nack(d); }, 1, 1},
        {"PLI alone", [&](auto& d) { pli(d, 0x3000); }, 1, 0},
        {"NACK alone", [&](auto& d) { nack(d); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders run on across the cases, so each case is judged by the growth.
        const std::size_t iframes = feedback_.iframes.size();
        const std::size_t nacks = retransmit.size();
        std::vector<std::uint8_t> d;
        c.build(d);
        const Error result = m_dispatcher->SyncCall([&] {
            return transceiver.OnData(nullptr, d.data(), d.size(), packet_ext_info{}, destination);
        });
        EXPECT_EQ(result, Error::Success);
        EXPECT_EQ(feedback_.iframes.size() - iframes, c.iframes);
        ASSERT_EQ(retransmit.size() - nacks, c.nacks);
        if (c.nacks != 0) {
            EXPECT_EQ(retransmit.back().first, ours);
            EXPECT_EQ(retransmit.back().second, (std::vector<std::uint16_t>{7, 9}));
        }
    }
    controller.connect_to_incoming_nack_notification({}, false);
}

}  // namespace
}  // namespace zor::medialib
