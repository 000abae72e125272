/*
 * Sets up one camera-control stream between the two sides of a call. AddFecc gives each side a
 * channel, an io graph and the same codec, then connects the two RTP graphs and starts the
 * channels last, once both ends are wired.
 */
#include <gtest/gtest.h>

#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/FECCCodecGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "LoopbackCall.h"
#include "TestFECCIOGraph.h"

// The camera-control stream of a LoopbackCall.
namespace FilterGraphs::test {

using zor::medialib::Codec;
using zor::medialib::Error;

LoopbackCall::FeccLink LoopbackCall::AddFecc(const Codec& codec, const StreamOptions& options,
                                             int index) {
    FeccLink link;
    UdpRtpGraph* graphs[2] = {};
    for (int i = 0; i < 2; ++i) {
        Side& s = side(i);
        auto graph = MakeUdpGraph(i, "fecc", zor::medialib::MEDIA_STREAM_FECC, index);
        graphs[i] = graph.get();
        link.channel[i] = std::make_shared<FECCChannel>(graph.release());
        Adopt(i, link.channel[i]);
        link.io[i] = std::make_shared<TestFECCIOGraph>(s.name + ".fecc.io", index);
        link.channel[i]->SetFECCIOGraph(link.io[i]);
        link.channel[i]->GetCodecGraph().SetDecoderCodecs({codec});
        // The codec graph gets the payload type separately from the decoder list, and both come
        // from the one codec so that they agree.
        link.channel[i]->GetCodecGraph().SetFECCPType(codec.payload_type);
        graphs[i]->set_encoder_codec(codec);
        Negotiate(*link.channel[i], options);
    }
    // On failure the link comes back filled but with neither side started.
    if (!Connect(*graphs[0], *graphs[1], options, {codec})) {
        return link;
    }
    for (int i = 0; i < 2; ++i) {
        Start(i, *link.channel[i], *graphs[i]);
    }
    return link;
}

}  // namespace FilterGraphs::test
