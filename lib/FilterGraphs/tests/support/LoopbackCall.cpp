#include "LoopbackCall.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "LossyRelay.h"
#include "SdesKeys.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/WatchdogManager.h"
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
      watchdogs(std::make_shared<zor::medialib::WatchdogManager>()),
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

void LoopbackCall::Negotiate(MediaChannel& channel, const StreamOptions& options) {
    channel.rtcp_feedback_type(
        static_cast<zor::sip::SdpMediaChannel::SdpFeedbackType>(options.feedback));
    channel.rtp_header_extensions(
        std::make_unique<MediaChannel::HeaderExtensionMap>(options.extmap));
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
        // The CNAME: without it the controller sends no feedback compound
        // (NACK, PLI).
        graph.SetEndpointURL("sip:" + s.name + "@127.0.0.1");
    }
    zor::net::inet_address farRtp[2] = {pairs[1].RtpAddress(), pairs[0].RtpAddress()};
    zor::net::inet_address farRtcp[2] = {pairs[1].RtcpAddress(), pairs[0].RtcpAddress()};
    if (options.relay != nullptr) {
        const auto rtp =
            options.relay->AddComponent(pairs[0].RtpAddress(), pairs[1].RtpAddress(), false);
        farRtp[0] = farRtcp[0] = rtp.toward[0];
        farRtp[1] = farRtcp[1] = rtp.toward[1];
        if (!options.rtcpMux) {
            const auto rtcp =
                options.relay->AddComponent(pairs[0].RtcpAddress(), pairs[1].RtcpAddress(), true);
            farRtcp[0] = rtcp.toward[0];
            farRtcp[1] = rtcp.toward[1];
        }
    }
    for (int i = 0; i < 2; ++i) {
        const LoopbackRtpPair& own = pairs[i];
        // On the graph's dispatcher: the RTCP transceiver's destination is
        // bound to the thread that sends the reports.
        side(i).dispatcher->SyncCall([&] {
            graphs[i]->SetTransportAddresses(own.RtpAddress(), own.RtcpAddress(), farRtp[i],
                                             farRtcp[i]);
        });
    }
    if (options.protection != MediaProtection::Plain) {
        // What side i sends with, side 1 - i receives with.
        const SrtpProfilePair keys[2] = {MakeSdesProfiles(m_keySeed, !options.rtcpMux),
                                         MakeSdesProfiles(m_keySeed + 2, !options.rtcpMux)};
        m_keySeed += 4;
        const bool later = options.protection == MediaProtection::SdesKeysLater;
        const SrtpProfilePair pending = {MakeKeylessProfile(), nullptr};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(graphs[i]->SetTransmitSRTPProfile(keys[i]), Error::Success);
            EXPECT_EQ(graphs[i]->SetReceiveSRTPProfile(later ? pending : keys[1 - i]),
                      Error::Success);
            if (later) {
                m_heldKeys[i].emplace_back(graphs[i], keys[1 - i]);
            }
        }
    }
    return true;
}

int LoopbackCall::AverageRoundTripMs(int i, RTPGraph& graph) {
    return side(i).dispatcher->SyncCall(
        [&graph] { return graph.rtcp_controller().average_roundtrip_ms(); });
}

bool LoopbackCall::WaitForRoundTrips(RTPGraph& a, RTPGraph& b, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (AverageRoundTripMs(0, a) <= 0 || AverageRoundTripMs(1, b) <= 0) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void LoopbackCall::DeliverReceiveKeys(int i) {
    for (const auto& [graph, keys] : m_heldKeys[i]) {
        EXPECT_EQ(graph->SetReceiveSRTPProfile(keys), Error::Success);
    }
    m_heldKeys[i].clear();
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

Codec H224Codec(std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = PayloadClass::H224;
    codec.clock_rate = 4800;
    codec.payload_type = payloadType;
    return codec;
}

Codec H264Codec(std::uint8_t payloadType, std::uint32_t feedback) {
    Codec codec;
    codec.payload_class = PayloadClass::H264;
    codec.clock_rate = 90000;
    codec.bitrate = 1000000;
    codec.payload_type = payloadType;
    codec.flags = feedback;
    auto option = std::make_shared<zor::medialib::H264Option>();
    option->parameters.set_level(zor::sip::SdpH264Parameters::LEVEL_3_1);
    option->parameters.set_packetization_mode(1);
    codec.options = option;
    return codec;
}

Codec UlpFecCodec(std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = PayloadClass::ULPFEC;
    codec.clock_rate = 90000;
    codec.payload_type = payloadType;
    return codec;
}

}  // namespace FilterGraphs::test
