/*
 * Exercises the camera-control codec graph at both of its edges: the RTP graph on the network side
 * and device filters on the other. The first test follows the decoder's codec list from
 * SetDecoderCodecs through ConfigureDecoding to the payload types the RTP input accepts. The
 * second loops the encoder's output into the decoder, so one block pushed into a source filter
 * comes out at a recording sink with no sockets involved. Each test builds its own graphs, so no
 * state passes between them.
 */
#include "FilterGraphs/FECCCodecGraph.h"

#include "FilterGraphs/UdpRtpGraph.h"
#include "zor/medialib/FECCDecoderFilter.h"
#include "zor/medialib/FECCEncoderFilter.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/PassThruSourceFilter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/RTPInputBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FilterGraphs {
namespace {

using zor::medialib::Codec;
using zor::medialib::Error;
using zor::medialib::PayloadClass;

// Records the camera-control messages that reach it.
class FeccCodecGraphSink
    : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                               zor::medialib::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "FeccCodecGraphSink"; }
    Error OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media&) override {
        return Error::Success;
    }
    Error OnStart(zor::medialib::IMediaPin*) override { return Error::Success; }
    void OnStop(zor::medialib::IMediaPin*) override {}
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override {
        // The cast gives null for a block of any other type; such a block is accepted with Success
        // but leaves no trace in the list.
        if (auto* fecc = dynamic_cast<FECCMemBlock*>(block)) {
            actions.push_back(fecc->action);
        }
        return Error::Success;
    }
    std::vector<int> actions;
};

// The payload type is the only part that varies, so two of these codecs can be told apart only by
// it.
Codec H224(std::uint8_t pt) {
    Codec codec;
    codec.payload_class = PayloadClass::H224;
    codec.clock_rate = 4800;
    codec.payload_type = pt;
    return codec;
}

TEST(FECCCodecGraph, ConnectsToTheRtpGraphAndConfiguresItsCodecs) {
    UdpRtpGraph graph("fecc.codec.test", zor::medialib::MEDIA_STREAM_FECC, 0);
    FECCCodecGraph codec;
    codec.ConnectWith(graph);
    EXPECT_TRUE(codec.GetEncoder().find_pin(OUT_PIN_NAME)->is_connected());
    EXPECT_TRUE(codec.GetDecoder().find_pin(IN_PIN_NAME)->is_connected());

    // An empty list: the graph accepts no payload type.
    codec.ConfigureDecoding(graph);
    EXPECT_FALSE(graph.rtp_input().is_supported_stream(100));

    codec.SetDecoderCodecs({H224(100), H224(101)});
    // The size check that follows, with 100 and 101 both accepted later, shows that handing the
    // list back neither empties nor doubles it.
    codec.SetDecoderCodecs(codec.GetDecoderCodecs());  // itself: unchanged
    ASSERT_EQ(codec.GetDecoderCodecs().size(), 2u);
    codec.ConfigureDecoding(graph);
    EXPECT_TRUE(graph.rtp_input().is_supported_stream(100));
    EXPECT_TRUE(graph.rtp_input().is_supported_stream(101));
    EXPECT_FALSE(graph.rtp_input().is_supported_stream(102));
    // A new list replaces the old one once ConfigureDecoding runs again: 100 must now be refused,
    // not kept beside 102.
    codec.SetDecoderCodecs({H224(102)});
    codec.ConfigureDecoding(graph);
    EXPECT_FALSE(graph.rtp_input().is_supported_stream(100));
    EXPECT_TRUE(graph.rtp_input().is_supported_stream(102));

    codec.SetFECCPType(100);
    EXPECT_EQ(codec.GetEncoder().GetPType(), 100);
}

TEST(FECCCodecGraph, DeviceSideFiltersJoinAndLeave) {
    FECCCodecGraph codec;
    FeccCodecGraphSink sink;
    ASSERT_EQ(codec.ConnectDecoderTo(sink), Error::Success);
    zor::medialib::PassThruSourceFilter source;
    ASSERT_EQ(codec.ConnectToEncoder(source), Error::Success);
    // The encoder feeding the decoder stands for the network.
    ASSERT_EQ(zor::medialib::connect_out_to_in(&codec.GetEncoder(), OUT_PIN_NAME, IN_PIN_NAME,
                                               &codec.GetDecoder()),
              Error::Success);
    // The test drives the source's in pin by hand. The block goes through encoder and decoder to
    // the sink within this call, which is why the result is checked without a wait.
    auto* in = static_cast<zor::medialib::IPutBufferPin*>(source.find_pin(IN_PIN_NAME));
    FECCMemBlock block;
    block.CreateStopCommand(0x80);
    in->OnFrame(&block);
    EXPECT_EQ(sink.actions, std::vector<int>{FECCMemBlock::Stop});

    codec.DisconnectEncoder();
    EXPECT_FALSE(source.find_pin(OUT_PIN_NAME)->is_connected());
    // The encoder is joined again first, so that only the missing decoder link can explain why the
    // second block goes unrecorded.
    ASSERT_EQ(codec.ConnectToEncoder(source), Error::Success);
    codec.DisconnectDecoder();
    EXPECT_FALSE(sink.find_pin(IN_PIN_NAME)->is_connected());
    in->OnFrame(&block);
    EXPECT_EQ(sink.actions.size(), 1u);
}

}  // namespace
}  // namespace FilterGraphs
