#pragma once

// Two sides of a call in one test process, built the way the media session
// controller builds a call's channels, joined over 127.0.0.1.
//
// Per stream and side: the UDP graph ("udp.audio", ...) gets the side's
// shared bandwidth-estimator holder, the channel is made on it and kept in
// the side's MediaChannelHolder, then watchdog manager, settings and error
// listener; the test device graph is attached and the codecs are set; then
// the stream is connected: feedback types and header extensions, the graph
// on its own socket pair, NACK payload types, the far side's addresses, SRTP
// keys; finally both directions start and RTCP is enabled.
//
// Destroy what the call returns (links, channels) before the call: the
// sides' dispatchers go last.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FilterGraphs/MediaChannelHolder.h"
#include "LoopbackNetworking.h"
#include "LoopbackSockets.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaStreamType.h"

namespace zor::medialib {
class bandwidth_estimator_holder;
}
namespace zor::net {
class IOChannelDispatcher;
}

namespace FilterGraphs {
class AudioChannel;
class RTPGraph;
class UdpRtpGraph;
}  // namespace FilterGraphs

namespace FilterGraphs::test {

class TestAudioIOGraph;

enum class MediaProtection { Plain, Sdes };

// What the two sides negotiated for one stream (the same on both sides).
struct StreamOptions {
    bool rtcpMux = true;
    MediaProtection protection = MediaProtection::Plain;
    // zor::sip::SdpMediaChannel::SdpFeedbackType bits.
    std::uint32_t feedback = 0;
    // Negotiated extmap: id to extension kind.
    std::map<std::uint8_t, std::uint8_t> extmap;
};

// Keeps every error a graph reports.
class RecordingErrorListener : public zor::medialib::ErrorListener {
public:
    void OnMediaLibError(const zor::medialib::Error& error) override;
    std::vector<zor::medialib::Error> Errors() const;

private:
    mutable std::mutex m_mutex;
    std::vector<zor::medialib::Error> m_errors;
};

class LoopbackCall {
public:
    // One party: a socket dispatcher, the call's estimator holder, settings,
    // error listener and channel holder.
    struct Side {
        explicit Side(const std::string& name);
        ~Side();
        Side(const Side&) = delete;
        Side& operator=(const Side&) = delete;

        const std::string name;
        std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
        std::shared_ptr<zor::medialib::bandwidth_estimator_holder> estimators;
        zor::base::SettingsIO settings;
        RecordingErrorListener errors;
        // Destroyed on the dispatcher after the channels let go.
        std::vector<LoopbackRtpPair> sockets;
        MediaChannelHolder channels;
    };

    struct AudioLink {
        std::shared_ptr<AudioChannel> channel[2];
        std::shared_ptr<TestAudioIOGraph> io[2];
    };

    LoopbackCall();
    ~LoopbackCall();
    LoopbackCall(const LoopbackCall&) = delete;
    LoopbackCall& operator=(const LoopbackCall&) = delete;

    Side& side(int i) { return *m_sides[i]; }

    // A UDP graph of side `i` named "udp.<kind>" with the side's estimator
    // holder; the caller makes the channel on it.
    std::unique_ptr<UdpRtpGraph> MakeUdpGraph(int i, const std::string& kind,
                                              zor::medialib::MediaStreamType type, int index = 0);

    // What was negotiated for the stream, on a graph without a channel
    // (channels take it through their own forwarders): feedback types, then
    // the extmap. Before Connect, whose NACK step reads the feedback.
    static void Negotiate(RTPGraph& graph, const StreamOptions& options);
    static void Negotiate(MediaChannel& channel, const StreamOptions& options);

    // The transport steps for one stream whose graphs both sides have set
    // up: sockets on 127.0.0.1, the graph connected on them, NACK payload
    // types of `codecs`, each graph pointed at the other side's addresses,
    // SDES keys crossed. Fails the test (and returns false) when a graph
    // does not connect.
    bool Connect(RTPGraph& a, RTPGraph& b, const StreamOptions& options,
                 const std::vector<zor::medialib::Codec>& codecs);

    // Audio both ways in `codec` (the same on both sides): side 0 sends a
    // tone of toneHz[0], side 1 of toneHz[1]. Started, RTCP enabled.
    AudioLink AddAudio(const zor::medialib::Codec& codec, const StreamOptions& options,
                       const double (&toneHz)[2], int index = 0);

private:
    ScopedLoopbackNetworking m_networking;
    std::unique_ptr<Side> m_sides[2];
    unsigned m_keySeed = 1;
};

// Codec records as signalling gives them.
zor::medialib::Codec G722Codec(std::uint8_t payloadType = 9);
zor::medialib::Codec OpusCodec(std::uint8_t payloadType = 111);

}  // namespace FilterGraphs::test
