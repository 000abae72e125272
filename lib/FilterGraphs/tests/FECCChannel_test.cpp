/*
 * Tests how a FECCChannel drives its RTP graph, its codec graph and an attached device graph, and
 * in what order. A recording device graph writes a line to a shared log for each connect,
 * configure, start and stop call it gets; lines about the RTP side and starts and stops also carry
 * the RTP graph's state at that instant. Tests compare the whole log, so a changed order fails
 * even when the final state is right. The log is usually cleared after attaching, to leave only
 * the calls under test.
 */
#include "FilterGraphs/FECCChannel.h"

#include "FilterGraphs/FECCIOGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "zor/medialib/FECCDecoderFilter.h"
#include "zor/medialib/FECCEncoderFilter.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FECCSenderFilter.h"
#include "zor/medialib/FECCStateKeeperFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/RTPInputBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace FilterGraphs {
namespace {

using zor::medialib::Error;
using Lines = std::vector<std::string>;

// Records every call with the RTP graph's receive (R) and transmit (T) state
// at that moment; its camera-control side is a real sender filter feeding
// the codec graph's encoder and a state keeper behind its decoder.
class RecordingFECCIOGraph : public FECCIOGraph {
public:
    explicit RecordingFECCIOGraph(Lines& log)
        : FECCIOGraph("test.fecc.io", zor::medialib::MEDIA_STREAM_FECC, 0), m_log(log) {}

    // The pointer is stored before the note is written, so even the first connect line has a state
    // suffix, as in "ConnectWith(rtp) --".
    void ConnectWith(RTPGraph& g) override {
        m_graph = &g;
        Note("ConnectWith(rtp)");
    }
    // The graph pointer is kept after disconnecting, so a later note still reads the RTP graph,
    // which must be alive then.
    void DisconnectFrom(RTPGraph&) override { Note("DisconnectFrom(rtp)"); }
    void ConfigureReceiving(RTPGraph&) override { Note("ConfigureReceiving(rtp)"); }
    void UnconfigureReceiving(RTPGraph&) override { Note("UnconfigureReceiving(rtp)"); }
    // Joins the real filters to the codec graph: commands pass from the sender to the encoder, and
    // decoded frames reach the keeper. The expectations are non-fatal, so the log line is written
    // even if a connection fails.
    void ConnectWith(FECCCodecGraph& c) override {
        EXPECT_EQ(c.ConnectToEncoder(sender), Error::Success);
        EXPECT_EQ(c.ConnectDecoderTo(keeper), Error::Success);
        m_log.push_back("ConnectWith(codec)");
    }
    void DisconnectFrom(FECCCodecGraph& c) override {
        c.DisconnectEncoder();
        c.DisconnectDecoder();
        m_log.push_back("DisconnectFrom(codec)");
    }
    void ConfigureReceiving(FECCCodecGraph&) override {
        m_log.push_back("ConfigureReceiving(codec)");
    }
    // The call is noted before the preset result is returned, so a start made to fail still shows
    // in the log.
    Error StartReceiving() override {
        Note("StartReceiving");
        return startReceivingResult;
    }
    Error StartTransmitting() override {
        Note("StartTransmitting");
        return startTransmittingResult;
    }
    void StopReceiving() override { Note("StopReceiving"); }
    void StopTransmitting() override { Note("StopTransmitting"); }

    Error Send(FECCMemBlock& block) override { return sender.Send(block); }
    // This and the queries below answer from the keeper, so they reflect what the codec graph's
    // decoder has passed on to it.
    std::uint8_t GetPresetsCount() override { return keeper.GetPresetsCount(); }
    std::uint8_t GetDefaultVideoSourceID() override { return keeper.GetDefaultVideoSourceID(); }
    bool IsDirectionSupported(std::uint8_t s, std::uint8_t d) override {
        return keeper.IsDirectionSupported(s, d);
    }
    bool IsVideoQualitySupported(std::uint8_t s, zor::medialib::FECCVideoQuality q) override {
        return keeper.IsVideoQualitySupported(s, q);
    }
    bool IsVideoSourceSupported(std::uint8_t s) override {
        return keeper.IsVideoSourceSupported(s);
    }
    std::vector<std::uint8_t> GetVideoSourceIDs() override { return keeper.GetVideoSourceIDs(); }
    std::string GetVideoSourceName(std::uint8_t s) override { return keeper.GetVideoSourceName(s); }

    zor::medialib::FECCSenderFilter sender;
    zor::medialib::FECCStateKeeperFilter keeper;
    // A test sets these after attaching to make the device side refuse to start.
    Error startReceivingResult = Error::Success;
    Error startTransmittingResult = Error::Success;

private:
    // Appends the call name and, once an RTP graph is known, two state characters: receive, then
    // transmit. "StartTransmitting -T" thus means the RTP graph was already transmitting, but not
    // receiving, when the device was started.
    void Note(const char* what) {
        std::string line = what;
        if (m_graph != nullptr) {
            line += m_graph->IsReceiving() ? " R" : " -";
            line += m_graph->IsTransmitting() ? "T" : "-";
        }
        m_log.push_back(line);
    }

    // Held by reference, so the vector must outlive this graph.
    Lines& m_log;
    RTPGraph* m_graph = nullptr;
};

// Builds a codec entry whose payload type is the only part that varies, so a test can tell a
// listed type from an unlisted one.
zor::medialib::Codec H224(std::uint8_t pt) {
    zor::medialib::Codec codec;
    codec.payload_class = zor::medialib::PayloadClass::H224;
    codec.clock_rate = 4800;
    codec.payload_type = pt;
    return codec;
}

// Each test gets a new fixture with no device graph attached. Member order matters: the channel is
// built from the graph pointer and the recorder from the log, so both must be declared first.
class FECCChannelTest : public ::testing::Test {
protected:
    FECCChannelTest()
        : graph(new UdpRtpGraph("fecc.channel.test", zor::medialib::MEDIA_STREAM_FECC, 0)),
          channel(std::make_unique<FECCChannel>(graph)),
          io(std::make_shared<RecordingFECCIOGraph>(log)) {}

    Lines log;           // outlives the channel, whose destruction it records
    UdpRtpGraph* graph;  // owned by the channel
    std::unique_ptr<FECCChannel> channel;
    std::shared_ptr<RecordingFECCIOGraph> io;
};

TEST_F(FECCChannelTest, WithoutADeviceGraphNothingStarts) {
    EXPECT_EQ(channel->StartTransmitting(), Error::NoDeviceGraph);
    EXPECT_FALSE(graph->IsTransmitting());
    EXPECT_EQ(channel->StartReceiving(), Error::NoDeviceGraph);
    EXPECT_FALSE(graph->IsReceiving());
}

// Without a device graph the queries have plain answers and Send
// drops the command.
TEST_F(FECCChannelTest, WithoutADeviceGraphQueriesAnswerNothing) {
    FECCMemBlock block;
    block.CreateStopCommand(0x80);
    EXPECT_EQ(channel->Send(block), Error::NoDeviceGraph);
    EXPECT_EQ(channel->GetPresetsCount(), 0);
    EXPECT_EQ(channel->GetDefaultVideoSourceID(), 0);
    // Without a device graph, a direction the device might support is answered with false, not an
    // error.
    EXPECT_FALSE(channel->IsDirectionSupported(0, 0x80));
    EXPECT_FALSE(channel->IsVideoQualitySupported(0, zor::medialib::FECCVideoQuality::MotionVideo));
    EXPECT_FALSE(channel->IsVideoSourceSupported(1));
    EXPECT_TRUE(channel->GetVideoSourceIDs().empty());
    EXPECT_EQ(channel->GetVideoSourceName(1), "");
}

TEST_F(FECCChannelTest, AttachingAgainReconnects) {
    channel->SetFECCIOGraph(io);
    channel->SetFECCIOGraph(io);
    // Attaching the same graph again is not skipped: it is first disconnected from both sides,
    // then connected afresh.
    EXPECT_EQ(log, (Lines{"ConnectWith(rtp) --", "ConnectWith(codec)", "DisconnectFrom(rtp) --",
                          "DisconnectFrom(codec)", "ConnectWith(rtp) --", "ConnectWith(codec)"}));
    channel->SetFECCIOGraph(nullptr);
    // The last line was "ConnectWith(codec)" before this call, so a disconnect at the end proves
    // that passing null detached the graph.
    EXPECT_EQ(log.back(), "DisconnectFrom(codec)");
    EXPECT_EQ(channel->GetFECCIOGraph(), nullptr);
}

TEST_F(FECCChannelTest, ReceivingConfiguresTheDeviceSideFirst) {
    channel->SetFECCIOGraph(io);
    // The list is set before the start; payload type 100 is then accepted and 101 refused.
    channel->GetCodecGraph().SetDecoderCodecs({H224(100)});
    log.clear();
    EXPECT_EQ(channel->StartReceiving(), Error::Success);
    EXPECT_TRUE(graph->IsReceiving());
    EXPECT_TRUE(graph->rtp_input().is_supported_stream(100));
    EXPECT_FALSE(graph->rtp_input().is_supported_stream(101));
    EXPECT_EQ(channel->StartReceiving(), Error::Success);  // no second round
    channel->StopReceiving();
    channel->StopReceiving();
    // "--" at StartReceiving shows the device starts before the RTP graph receives; at
    // StopReceiving it shows the RTP graph has already stopped. The repeated start and stop add no
    // lines.
    EXPECT_EQ(log,
              (Lines{"ConfigureReceiving(rtp) --", "ConfigureReceiving(codec)", "StartReceiving --",
                     "StopReceiving --", "UnconfigureReceiving(rtp) --"}));
}

TEST_F(FECCChannelTest, AnEmptyCodecListAcceptsNoPayloadType) {
    channel->SetFECCIOGraph(io);
    EXPECT_EQ(channel->StartReceiving(), Error::Success);
    // Covers the whole 7-bit range of RTP payload types, 0 to 127.
    for (int pt = 0; pt < 128; ++pt) {
        EXPECT_FALSE(graph->rtp_input().is_supported_stream(static_cast<std::uint8_t>(pt)));
    }
}

TEST_F(FECCChannelTest, AFailingDeviceStartIsReturned) {
    channel->SetFECCIOGraph(io);
    io->startReceivingResult = Error::DeviceNotInitialized;
    EXPECT_EQ(channel->StartReceiving(), Error::DeviceNotInitialized);
    // The device is started first, so its failure leaves the RTP graph not receiving.
    EXPECT_FALSE(graph->IsReceiving());

    io->startTransmittingResult = Error::NotCarriedOut;
    log.clear();
    EXPECT_EQ(channel->StartTransmitting(), Error::NotCarriedOut);
    EXPECT_FALSE(graph->IsTransmitting());
    // Here the RTP graph is already transmitting when the device fails, so the channel must undo
    // that: it stops the device, then the RTP graph.
    EXPECT_EQ(log, (Lines{"StartTransmitting -T", "StopTransmitting -T"}));
}

TEST_F(FECCChannelTest, TransmittingStartsTheRtpGraphFirstAndStopsItLast) {
    channel->SetFECCIOGraph(io);
    channel->GetCodecGraph().SetFECCPType(101);
    EXPECT_EQ(channel->GetCodecGraph().GetEncoder().GetPType(), 101);
    log.clear();
    EXPECT_EQ(channel->StartTransmitting(), Error::Success);
    EXPECT_EQ(channel->StartTransmitting(), Error::Success);
    channel->StopTransmitting();
    channel->StopTransmitting();
    // T on both lines shows the RTP graph transmitting before the device starts and until after it
    // is told to stop.
    EXPECT_EQ(log, (Lines{"StartTransmitting -T", "StopTransmitting -T"}));
    EXPECT_FALSE(graph->IsTransmitting());
}

TEST_F(FECCChannelTest, DestroyingAChannelThatOnlyTransmitsLeavesReceptionAlone) {
    channel->SetFECCIOGraph(io);
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    log.clear();
    // The channel owns the RTP graph, so the raw graph pointer dangles from here on and only the
    // log may be checked.
    channel.reset();
    // No StopReceiving or UnconfigureReceiving line may appear, as reception never started.
    // Transmission ends before the disconnects, hence "--" on the second line.
    EXPECT_EQ(log,
              (Lines{"StopTransmitting -T", "DisconnectFrom(rtp) --", "DisconnectFrom(codec)"}));
}

TEST_F(FECCChannelTest, QueriesAndSendsGoToTheDeviceGraph) {
    channel->SetFECCIOGraph(io);
    // A capability list arriving at the codec graph's decoder.
    std::vector<std::uint8_t> frame{0x00, 0x61, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,
                                    0x02, 0x00, 0x81, 0x04, 0x14, 0xE0, 0x32, 0x40};
    // The block only points into the frame vector, which must stay alive through the OnFrame call.
    mem_block block;
    block.data = frame.data();
    block.length = static_cast<std::uint32_t>(frame.size());
    auto* in = static_cast<zor::medialib::IPutBufferPin*>(
        channel->GetCodecGraph().GetDecoder().find_pin(IN_PIN_NAME));
    // The device graph must be attached by now, since attaching is what connects the decoder to
    // the keeper that the queries below read.
    ASSERT_EQ(in->OnFrame(&block), Error::Success);
    EXPECT_EQ(channel->GetPresetsCount(), 4);
    EXPECT_EQ(channel->GetDefaultVideoSourceID(), 1);
    EXPECT_EQ(channel->GetVideoSourceIDs(), (std::vector<std::uint8_t>{1, 3}));
    EXPECT_EQ(channel->GetVideoSourceName(3), "Document Camera");
    EXPECT_TRUE(channel->IsDirectionSupported(0, 0x20));
    EXPECT_FALSE(channel->IsDirectionSupported(3, 0x80));
    EXPECT_TRUE(
        channel->IsVideoQualitySupported(3, zor::medialib::FECCVideoQuality::NormalResolutionSI));
    EXPECT_TRUE(channel->IsVideoSourceSupported(3));

    FECCMemBlock command;
    command.CreateActivatePresetCommand(2);
    EXPECT_EQ(channel->Send(command), Error::Success);  // through the sender into the encoder
}

}  // namespace
}  // namespace FilterGraphs
