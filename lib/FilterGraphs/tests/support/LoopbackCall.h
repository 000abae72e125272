#pragma once

// Two sides of a call in one test process, built the way the media session
// controller builds a call's channels, joined over 127.0.0.1.
//
// Per stream and side: the UDP graph ("udp.audio", ...) gets the side's
// shared bandwidth-estimator holder, the channel is made on it and kept in
// the side's MediaChannelHolder, then watchdog manager, settings and error
// listener; the test device graph is attached and the codecs are set; then
// the stream is connected: feedback types and header extensions, the graph
// on its own socket pair, NACK payload types, the far side's addresses (as
// signalled, or from ICE checks, one side possibly relayed through a TURN
// server), SRTP keys (SDES, or key-less until CompleteDtls); finally both
// directions start and RTCP is enabled.
//
// Destroy what the call returns (links, channels) before the call: the
// sides' dispatchers go last.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FilterGraphs/MediaChannelHolder.h"
#include "LoopbackNetworking.h"
#include "LoopbackSockets.h"
#include "SdesKeys.h"
#include "zor/base/SettingsIO.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaStreamType.h"

namespace zor::medialib {
class WatchdogManager;
class bandwidth_estimator_holder;
}  // namespace zor::medialib
namespace zor::net {
class IOChannelDispatcher;
}
namespace zor::fwt {
struct MediaRelayInfo;
}

namespace FilterGraphs {
class AudioChannel;
class FECCChannel;
class RTPGraph;
class TextChannel;
class UdpRtpGraph;
class UdpVideoChannel;
}  // namespace FilterGraphs

namespace FilterGraphs::test {

class LossyRelay;
class TestAudioIOGraph;
class TestFECCIOGraph;
class TestVideoIOGraph;
class TextEventLog;

// SdesKeysLater: both send with SDES keys, but receive with key-less
// profiles (DTLS not finished: media pending) until DeliverReceiveKeys.
// Dtls: key-less profiles both ways (nothing sent or played) until
// CompleteDtls shakes hands on the stream's own ports and applies the keys.
enum class MediaProtection { Plain, Sdes, SdesKeysLater, Dtls };

// What the two sides negotiated for one stream (the same on both sides).
struct StreamOptions {
    bool rtcpMux = true;
    MediaProtection protection = MediaProtection::Plain;
    // zor::sip::SdpMediaChannel::SdpFeedbackType bits.
    std::uint32_t feedback = 0;
    // Negotiated extmap: id to extension kind.
    std::map<std::uint8_t, std::uint8_t> extmap;
    // The far addresses from ICE instead of signalling: side 0 controls,
    // checks each component's host pair through its check list against the
    // far graph's STUN filter and nominates; both apply the nominated pair.
    bool ice = false;
    // With ice: side 0 allocates a relayed address per component at these
    // TURN servers and checks (and sends) from it: side 1 only ever sees
    // the relay.
    std::shared_ptr<const std::vector<zor::fwt::MediaRelayInfo>> turnRelays;
    // Not owned; when set, the stream's packets go through it both ways:
    // media, RTCP, ICE checks and DTLS (not with turnRelays).
    LossyRelay* relay = nullptr;
    // Video: "x-ulpfecuc" in this payload type both ways (0: none), sent at
    // this level once transmitting.
    std::uint8_t fecPayloadType = 0;
    unsigned fecLevel = 0;
    // Video: the largest RTP payload the encoder chain makes.
    std::uint32_t maxPayloadSize = 1400;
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
        // Registered with, not started: no test runs long enough to matter.
        std::shared_ptr<zor::medialib::WatchdogManager> watchdogs;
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
    struct VideoLink {
        std::shared_ptr<UdpVideoChannel> channel[2];
        std::shared_ptr<TestVideoIOGraph> io[2];
    };
    struct FeccLink {
        std::shared_ptr<FECCChannel> channel[2];
        std::shared_ptr<TestFECCIOGraph> io[2];
    };
    struct TextLink {
        std::shared_ptr<TextChannel> channel[2];
        // What each side's subscribers saw.
        std::shared_ptr<TextEventLog> events[2];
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

    // Side `i` takes `channel` as the media session controller does: into
    // its channel holder, then its watchdog manager, settings and error
    // listener.
    void Adopt(int i, const std::shared_ptr<MediaChannel>& channel);
    // Side `i`'s `channel` receiving and transmitting (failing the test on a
    // refusal), then RTCP on its `graph`.
    void Start(int i, MediaChannel& channel, RTPGraph& graph);

    // What was negotiated for the stream, on a graph without a channel
    // (channels take it through their own forwarders): feedback types, then
    // the extmap. Before Connect, whose NACK step reads the feedback.
    static void Negotiate(RTPGraph& graph, const StreamOptions& options);
    static void Negotiate(MediaChannel& channel, const StreamOptions& options);

    // The transport steps for one stream whose graphs both sides have set
    // up: sockets on 127.0.0.1, the graph connected on them, NACK payload
    // types of `codecs`, each graph pointed at the other side's addresses
    // (on the graph's dispatcher, which the RTCP transceiver's destination
    // belongs to) or at the options' relay, SDES keys crossed. Fails the test (and returns false)
    // when a graph does not connect.
    bool Connect(RTPGraph& a, RTPGraph& b, const StreamOptions& options,
                 const std::vector<zor::medialib::Codec>& codecs);

    // The RTCP controller's average round trip on side `i`'s graph, read on
    // its dispatcher; 0 before a receiver report answered a sender report.
    int AverageRoundTripMs(int i, RTPGraph& graph);
    // Until both graphs measured a round trip, or `timeout` (real time:
    // reports go every half second or more); whether they did.
    bool WaitForRoundTrips(RTPGraph& a, RTPGraph& b, std::chrono::milliseconds timeout);

    // The receive keys SdesKeysLater held back from side `i`'s graphs.
    void DeliverReceiveKeys(int i);

    // Audio both ways in `codec` (the same on both sides): side 0 sends a
    // tone of toneHz[0], side 1 of toneHz[1]. Started, RTCP enabled.
    AudioLink AddAudio(const zor::medialib::Codec& codec, const StreamOptions& options,
                       const double (&toneHz)[2], int index = 0);
    // The same with side i's device graph capturing the sound file paths[i].
    AudioLink AddFileAudio(const zor::medialib::Codec& codec, const StreamOptions& options,
                           const std::string (&paths)[2], int index = 0);
    // Main video both ways in `codec` (H.264) at `size` and at most `fps`,
    // `bitrate` negotiated. The codec kit the encoder chain opens must be
    // loaded (zor::medialib::Codecs) by the test. Started, RTCP enabled.
    VideoLink AddVideo(const zor::medialib::Codec& codec, const StreamOptions& options,
                       const zor::mediadescription::VideoResolution& size, std::uint32_t fps,
                       std::uint32_t bitrate, int index = 0);
    // Camera control both ways in `codec` (H.224). Started, RTCP enabled.
    FeccLink AddFecc(const zor::medialib::Codec& codec, const StreamOptions& options,
                     int index = 0);
    // Real-time text both ways in `codec` (t140); side i writes as
    // authors[i]. Plain or SDES only: the text graph has no DTLS filters.
    // Started, RTCP enabled.
    TextLink AddText(const zor::medialib::Codec& codec, const StreamOptions& options,
                     const std::string (&authors)[2]);

    // DTLS on every stream connected with MediaProtection::Dtls since the
    // last call: side 0 the client, each component (RTCP apart without
    // rtcp-mux) on its own ports, test certificates both sides; the keys
    // then become the streams' SRTP profiles (the component-2 keys the RTCP
    // ones). Whether every handshake succeeded within `timeout` (real
    // time); fails the test otherwise.
    bool CompleteDtls(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    struct DtlsStream;

    // AddAudio with side i's device graph made by device(i, name).
    AudioLink AddAudioWith(
        const zor::medialib::Codec& codec, const StreamOptions& options, int index,
        const std::function<std::shared_ptr<TestAudioIOGraph>(int, const std::string&)>& device);

    // The ICE steps of Connect; fails the test when no pair completes.
    // `seen`: each side's own RTP and RTCP address (a relayed one for a
    // relayed side); `dial`: where each side reaches the far side (the far
    // candidates, or the lossy relay's ends).
    bool RunIce(RTPGraph* (&graphs)[2], const LoopbackRtpPair (&pairs)[2],
                const StreamOptions& options, zor::net::inet_address (&seen)[2][2],
                zor::net::inet_address (&dial)[2][2]);

    ScopedLoopbackNetworking m_networking;
    // The call's own thread, where the DTLS handlers live; it outlives the
    // sides.
    std::shared_ptr<zor::net::IOChannelDispatcher> m_calls;
    std::unique_ptr<Side> m_sides[2];
    std::vector<std::unique_ptr<DtlsStream>> m_dtls;

    unsigned m_keySeed = 1;
    std::vector<std::pair<RTPGraph*, SrtpProfilePair>> m_heldKeys[2];
};

// The tone side `i` of `audio` plays from sample `from` on: 0.3 s to settle,
// then half a second analysed (real time: the runs go over real sockets).
// Fails the test (and gives 0) when that much does not play within 15 s.
double PlayedTone(const LoopbackCall::AudioLink& audio, int i, std::size_t from = 0);

// Codec records as signalling gives them.
zor::medialib::Codec G722Codec(std::uint8_t payloadType = 9);
zor::medialib::Codec OpusCodec(std::uint8_t payloadType = 111);
zor::medialib::Codec H224Codec(std::uint8_t payloadType = 100);
zor::medialib::Codec T140Codec(std::uint8_t payloadType = 98);
// Packetization mode 1, level 3.1, feedback flags `feedback`.
zor::medialib::Codec H264Codec(std::uint8_t payloadType = 109, std::uint32_t feedback = 0);
// "x-ulpfecuc" at 90 kHz.
zor::medialib::Codec UlpFecCodec(std::uint8_t payloadType = 122);

}  // namespace FilterGraphs::test
