/*
 * Sets up one main-video stream between the two sides of a call, with optional forward error
 * correction. AddVideo configures receiving and transmitting on both channels with the same codec,
 * size and rates, then connects the graphs and starts them. The FEC level is applied last, on a
 * side that is already started.
 */
#include <gtest/gtest.h>

#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/UdpVideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "LoopbackCall.h"
#include "TestVideoIOGraph.h"
#include "zor/medialib/FecType.h"
#include "zor/net/IOChannelDispatcher.h"

// The main-video stream of a LoopbackCall.
namespace FilterGraphs::test {

using zor::medialib::Codec;
using zor::medialib::Error;

LoopbackCall::VideoLink LoopbackCall::AddVideo(const Codec& codec, const StreamOptions& options,
                                               const zor::mediadescription::VideoResolution& size,
                                               std::uint32_t fps, std::uint32_t bitrate,
                                               int index) {
    VideoLink link;
    UdpRtpGraph* graphs[2] = {};
    for (int i = 0; i < 2; ++i) {
        Side& s = side(i);
        auto graph = MakeUdpGraph(i, "video", zor::medialib::MEDIA_STREAM_VIDEO, index);
        graphs[i] = graph.get();
        link.channel[i] = std::make_shared<UdpVideoChannel>(graph.release(), false);
        Adopt(i, link.channel[i]);
        UdpVideoChannel& channel = *link.channel[i];
        link.io[i] = std::make_shared<TestVideoIOGraph>(size, s.name + ".video.io",
                                                        zor::medialib::MEDIA_STREAM_VIDEO, index);
        channel.SetVideoIOGraph(link.io[i]);
        // Receiving: the receive bitrate, then the decoders.
        graphs[i]->SetReceiveBitrate(bitrate / 1000);
        std::vector<Codec> decoders = {codec};
        // A payload type of 0 means no FEC. The same test guards the transmit settings below, so a
        // side that sends FEC under this type also has a decoder entry for it.
        if (options.fecPayloadType != 0) {
            decoders.push_back(UlpFecCodec(options.fecPayloadType));
        }
        channel.GetCodecGraph().SetDecoderCodecs(decoders);
        // Transmitting.
        channel.SetEncoderCodec(codec);
        if (options.fecPayloadType != 0) {
            channel.fec_type(zor::medialib::FecType::x_ulpfecuc);
            channel.fec_ptype(options.fecPayloadType);
        }
        channel.rtp_payload_max_size(options.maxPayloadSize);
        channel.set_maximum_transmit_resolution(size);
        channel.SetMaximumFrameRate(fps);
        channel.SetNegotiatedBitRate(bitrate);
        Negotiate(channel, options);
    }
    if (!Connect(*graphs[0], *graphs[1], options, {codec})) {
        return link;
    }
    for (int i = 0; i < 2; ++i) {
        Start(i, *link.channel[i], *graphs[i]);
        // The level is independent of the payload type: with a type set and level 0, FEC is
        // configured but the channel keeps the level it already has. The change runs through the
        // dispatcher of the side that owns the channel.
        if (options.fecLevel != 0) {
            // The channel's estimator belongs to the graph's dispatcher.
            side(i).dispatcher->SyncCall([&] { link.channel[i]->set_fec_level(options.fecLevel); });
        }
    }
    return link;
}

}  // namespace FilterGraphs::test
