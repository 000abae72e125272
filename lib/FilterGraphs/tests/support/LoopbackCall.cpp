#include "LoopbackCall.h"

#include <gtest/gtest.h>

#include <utility>

#include "FilterGraphs/UdpRtpGraph.h"
#include "SdesKeys.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"

namespace FilterGraphs::test {

using zor::medialib::Codec;
using zor::medialib::Error;
using zor::medialib::PayloadClass;

void RecordingErrorListener::OnMediaLibError(const Error& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(error);
}

std::vector<Error> RecordingErrorListener::Errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

LoopbackCall::Side::Side(const std::string& sideName)
    : name(sideName),
      dispatcher(
          zor::net::IOChannelDispatcher::Create(sideName + ".net", zor::base::Thread::Normal)),
      estimators(std::make_shared<zor::medialib::bandwidth_estimator_holder>()),
      settings(zor::base::SettingsIO::CreateDummySettingsIO(sideName)) {}

// Members go in reverse order: the channels disconnect their graphs on the
// dispatcher, then the sockets go, the dispatcher last.
LoopbackCall::Side::~Side() = default;

LoopbackCall::LoopbackCall() {
    m_sides[0] = std::make_unique<Side>("a");
    m_sides[1] = std::make_unique<Side>("b");
}

LoopbackCall::~LoopbackCall() = default;

std::unique_ptr<UdpRtpGraph> LoopbackCall::MakeUdpGraph(int i, const std::string& kind,
                                                        zor::medialib::MediaStreamType type,
                                                        int index) {
    auto graph = std::make_unique<UdpRtpGraph>("udp." + kind, type, index);
    graph->set_bandwidth_estimator_holder(side(i).estimators);
    return graph;
}

void LoopbackCall::Negotiate(RTPGraph& graph, const StreamOptions& options) {
    graph.rtcp_feedback_type(options.feedback);
    graph.set_rtp_header_extensions(std::make_unique<RTPGraph::HeaderExtensionMap>(options.extmap));
}

bool LoopbackCall::Connect(RTPGraph& a, RTPGraph& b, const StreamOptions& options,
                           const std::vector<Codec>& codecs) {
    RTPGraph* graphs[2] = {&a, &b};
    LoopbackRtpPair pairs[2];
    for (int i = 0; i < 2; ++i) {
        RTPGraph& graph = *graphs[i];
        Side& s = side(i);
        pairs[i] =
            BindLoopbackRtpPair(s.dispatcher, s.name + "." + graph.GetName(), options.rtcpMux);
        s.sockets.push_back(pairs[i]);
        const Error connected = graph.ConnectChannels(pairs[i].rtp, pairs[i].rtcp, s.dispatcher);
        EXPECT_EQ(connected, Error::Success) << s.name << " " << graph.GetName();
        if (connected != Error::Success) {
            return false;
        }
        graph.nack_ptypes(codecs);
    }
    for (int i = 0; i < 2; ++i) {
        const LoopbackRtpPair& own = pairs[i];
        const LoopbackRtpPair& far = pairs[1 - i];
        // On the graph's dispatcher: the RTCP transceiver's destination is
        // bound to the thread that sends the reports.
        side(i).dispatcher->SyncCall([&] {
            graphs[i]->SetTransportAddresses(own.RtpAddress(), own.RtcpAddress(), far.RtpAddress(),
                                             far.RtcpAddress());
        });
    }
    if (options.protection == MediaProtection::Sdes) {
        // What side i sends with, side 1 - i receives with.
        const SrtpProfilePair keys[2] = {MakeSdesProfiles(m_keySeed, !options.rtcpMux),
                                         MakeSdesProfiles(m_keySeed + 2, !options.rtcpMux)};
        m_keySeed += 4;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(graphs[i]->SetTransmitSRTPProfile(keys[i]), Error::Success);
            EXPECT_EQ(graphs[i]->SetReceiveSRTPProfile(keys[1 - i]), Error::Success);
        }
    }
    return true;
}

Codec G722Codec(std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = PayloadClass::G722;
    codec.clock_rate = 8000;
    codec.bitrate = 64000;
    codec.payload_type = payloadType;
    return codec;
}

Codec OpusCodec(std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = PayloadClass::OPUS;
    codec.clock_rate = 48000;
    codec.bitrate = 32000;
    codec.payload_type = payloadType;
    return codec;
}

}  // namespace FilterGraphs::test
