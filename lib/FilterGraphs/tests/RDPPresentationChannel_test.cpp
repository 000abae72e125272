/*
 * Drives the presentation channel's receive and transmit state machines through start,
 * negotiation, time-out and stop, with a simulated clock in place of waiting. The fixture wires
 * the channel to a TCP graph that counts disconnections, a fake device graph that lists its calls,
 * and one listener for both directions. Tests play the negotiation's part by calling the
 * completion methods themselves, or let it time out by advancing the clock. Time-out results
 * arrive on the dispatcher, so a test moves time with Advance and reads the listener through
 * Decoder and Encoder.
 */
#include "FilterGraphs/RDPPresentationChannel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "FakeVideoIOGraph.h"
#include "FilterGraphs/TcpRtpGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Thread.h"
#include "zor/medialib/VideoFreezer.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs {
namespace {

using namespace zor::medialib;
using test::VcgFakeVideoIOGraph;
using State = RDPPresentationChannel::RDPChannelState;

// Counts the disconnections the channel asks for.
class RdpCountingTcpGraph : public TcpRtpGraph {
public:
    RdpCountingTcpGraph() : TcpRtpGraph("tcp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0) {}
    // Counts first and then does the real work, so the channel under test still gets a normal
    // disconnect.
    void DisconnectChannels() override {
        ++disconnects;
        TcpRtpGraph::DisconnectChannels();
    }
    // Atomic, so the test thread may read the count whichever thread asked for the disconnect.
    std::atomic<int> disconnects{0};
};

class RdpResults : public VideoDecoderStateListener, public VideoEncoderStateListener {
public:
    void OnDecoderNegotiationDone(bool success) override { decoder.push_back(success); }
    void OnEncoderNegotiationDone(bool success) override { encoder.push_back(success); }
    std::vector<bool> decoder;
    std::vector<bool> encoder;
};

class RDPPresentationChannelTest : public testing::Test {
protected:
    RDPPresentationChannelTest() {
        // Limits the directory to its owner. Members are built before this body runs, so the
        // settings object already exists, but no test has written a value yet.
        EXPECT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
        // The channel is given this pointer, and the fixture keeps a copy only to look at the
        // graph. It must not be used once the channel is gone.
        graph = new RdpCountingTcpGraph;
        graph->SetDispatcher(dispatcher);
        channel = std::make_unique<RDPPresentationChannel>(graph);
        channel->UseSettingsIO(&settings);
        channel->SetVideoIOGraph(io);
        channel->SetDecoderStateListener(&results);
        channel->SetEncoderStateListener(&results);
    }
    ~RDPPresentationChannelTest() override {
        // The channel goes first so that it queues nothing new; the empty call then waits for what
        // the dispatcher still holds. Without that wait, a late task could reach the listener, to
        // which the channel has only a plain pointer, after its destruction.
        channel.reset();
        dispatcher->SyncCall([] {});
    }

    void Advance(std::chrono::nanoseconds by) {
        // Moving the clock only makes timers due. The empty synchronous call waits for the
        // dispatcher, so their effects are visible when this returns.
        clock.Advance(by);
        dispatcher->SyncCall([] {});
    }
    // What the listener was told so far, read on the dispatcher that writes it.
    std::vector<bool> Decoder() {
        std::vector<bool> v;
        // Capturing the local by reference works because SyncCall does not return until the copy
        // is made.
        dispatcher->SyncCall([&] { v = results.decoder; });
        return v;
    }
    std::vector<bool> Encoder() {
        std::vector<bool> v;
        dispatcher->SyncCall([&] { v = results.encoder; });
        return v;
    }

    // Declared first, so the simulated time is in place before the dispatcher is created and lasts
    // until after it is destroyed.
    zor::base::test::SimulatedClock clock;
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("rdp", zor::base::Thread::Normal);
    // Must stay above the settings, whose file path is taken from it during member initialization.
    zor::test::TempDir dir;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    std::shared_ptr<VcgFakeVideoIOGraph> io = std::make_shared<VcgFakeVideoIOGraph>();
    RdpResults results;
    RdpCountingTcpGraph* graph = nullptr;
    std::unique_ptr<RDPPresentationChannel> channel;
};

TEST(RDPPresentationChannelNames, EveryStateHasItsNameAndOthersAreUnknown) {
    // Ties each name to the state's number, so reordering the enumerators fails here. 9 and -1 lie
    // just past either end and must still give a printable string.
    const std::pair<int, const char*> cases[] = {
        {0, "INACTIVE"},
        {1, "IN_PREPARE"},
        {2, "IN_NEGOTIATION_PROGRESS"},
        {3, "IN_NEGOTIATION_FAILED"},
        {4, "RECEIVING"},
        {5, "OUT_PREPARE"},
        {6, "OUT_NEGOTIATION_PROGRESS"},
        {7, "OUT_NEGOTIATION_FAILED"},
        {8, "TRANSMITTING"},
        {9, "unknown"},
        {-1, "unknown"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_STREQ(RDPPresentationChannel::ToString(static_cast<State>(value)), name) << value;
    }
}

// Nothing here negotiates: the decoder negotiation fails once, at the
// default 15 s of the engine clock, and never again.
TEST_F(RDPPresentationChannelTest, DecoderNegotiationFailsOnceAtItsTimeout) {
    channel->OnRemoteAddressesKnown();  // not prepared yet: nothing
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::INACTIVE);
    EXPECT_EQ(channel->StartReceiving(), Error::Success);
    // A repeated start while preparing succeeds and changes nothing: the state below is still
    // IN_PREPARE.
    EXPECT_EQ(channel->StartReceiving(), Error::Success);
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::IN_PREPARE);
    // The device graph may have been called for other reasons by now, but not to start receiving;
    // that waits for a successful negotiation.
    EXPECT_TRUE(io->calls.empty() ||
                std::find(io->calls.begin(), io->calls.end(), "StartReceiving") == io->calls.end());
    // The same call that did nothing before the start now moves the direction on from IN_PREPARE.
    channel->OnRemoteAddressesKnown();
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::IN_NEGOTIATION_PROGRESS);

    // One millisecond short of the limit: 14999 must leave everything as it was, and the next
    // single millisecond completes 15000 and fires the time-out.
    Advance(std::chrono::milliseconds(14999));
    EXPECT_TRUE(Decoder().empty());
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::IN_NEGOTIATION_PROGRESS);
    Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(Decoder(), std::vector<bool>{false});
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::IN_NEGOTIATION_FAILED);
    // A further minute, four times the limit, would show a timer that repeats; the list must still
    // hold a single false.
    Advance(std::chrono::seconds(60));
    EXPECT_EQ(Decoder(), std::vector<bool>{false});
    EXPECT_TRUE(Encoder().empty());
}

TEST_F(RDPPresentationChannelTest, TimeoutComesFromTheSettingsAndACompletionCancelsIt) {
    long error = 0;
    // Written after the channel was built, yet it governs the start below, so the value is not
    // fixed at construction. Here 2 means two seconds.
    ASSERT_TRUE(settings.GetImpl().WriteLong("RDPEncoderNegotiationTimeout", 2, error));
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    // Transmitting enters negotiation straight from the start call, whereas receiving first waits
    // for the remote addresses.
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::OUT_NEGOTIATION_PROGRESS);
    // Nothing was started before the negotiation.
    EXPECT_EQ(std::count(io->calls.begin(), io->calls.end(), "StartTransmitting"), 0);
    EXPECT_FALSE(graph->IsTransmitting());
    Advance(std::chrono::seconds(2));
    EXPECT_EQ(Encoder(), std::vector<bool>{false});
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::OUT_NEGOTIATION_FAILED);

    // Again, completed before the time-out: the time-out adds nothing.
    channel->StopTransmitting();
    // After the stop, a direction that had failed can be started afresh, with a new time-out.
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    channel->OnEncoderNegotiationDone(true);
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::TRANSMITTING);
    EXPECT_TRUE(graph->IsTransmitting());
    // The count covers the whole test, so it also proves that the attempt that timed out never
    // started the device.
    EXPECT_EQ(std::count(io->calls.begin(), io->calls.end(), "StartTransmitting"), 1);
    // Five times the configured limit. The false belongs to the first attempt and the true to the
    // completion; a timer left running would append another false.
    Advance(std::chrono::seconds(10));
    EXPECT_EQ(Encoder(), (std::vector<bool>{false, true}));
    channel->StopTransmitting();
    EXPECT_FALSE(graph->IsTransmitting());
}

TEST_F(RDPPresentationChannelTest, EachDirectionKeepsItsStateAndChannelsGoWhenBothAreInactive) {
    channel->StartReceiving();
    channel->OnRemoteAddressesKnown();
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::IN_NEGOTIATION_PROGRESS);
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::OUT_NEGOTIATION_PROGRESS);

    // Completing one direction must leave the other alone: receiving moves on while transmitting
    // is still negotiating.
    channel->OnDecoderNegotiationDone(true);
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::RECEIVING);
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::OUT_NEGOTIATION_PROGRESS);
    // The receive start keeps the presentation's freezer off.
    EXPECT_EQ(channel->GetCodecGraph().freezer_mode(), VideoFreezer::PASS_THRU);
    // A second decoder success is in the wrong state: the listener hears it, nothing starts.
    channel->OnDecoderNegotiationDone(true);
    EXPECT_EQ(results.decoder, (std::vector<bool>{true, true}));

    channel->StopTransmitting();
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::INACTIVE);
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::RECEIVING);
    // Both directions share the graph's connections, so stopping one while the other is still
    // receiving must not disconnect them.
    EXPECT_EQ(graph->disconnects, 0);
    channel->StopReceiving();
    EXPECT_EQ(channel->receive_state(), RDPPresentationChannel::INACTIVE);
    // The second stop leaves both directions inactive, and that causes the one disconnection.
    EXPECT_EQ(graph->disconnects, 1);
    // Neither time-out fires after the stops.
    Advance(std::chrono::seconds(30));
    EXPECT_EQ(Decoder(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(Encoder().empty());
}

TEST_F(RDPPresentationChannelTest, TransmitStartReturnsTheFirstError) {
    // An empty pointer takes away the device graph the fixture had set.
    channel->SetVideoIOGraph({});
    EXPECT_EQ(channel->StartTransmitting(), Error::NoDeviceGraph);
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::INACTIVE);
    // Well beyond the time-out: a start that was refused must not leave a timer behind to report a
    // failure later.
    Advance(std::chrono::seconds(30));
    EXPECT_TRUE(Encoder().empty());

    // A device graph that fails its start: the negotiation succeeded, the
    // media start did not, and the direction is failed rather than transmitting.
    io->start_transmitting_result = Error::NotConnected;
    channel->SetVideoIOGraph(io);
    // The start itself succeeds because the device is not started until negotiation is done; its
    // prepared error can show up only in the completion below.
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    channel->OnEncoderNegotiationDone(true);
    EXPECT_EQ(channel->transmit_state(), RDPPresentationChannel::OUT_NEGOTIATION_FAILED);
    // A failed device start must not leave the RTP graph sending on its own.
    EXPECT_FALSE(graph->IsTransmitting());
}

}  // namespace
}  // namespace FilterGraphs
