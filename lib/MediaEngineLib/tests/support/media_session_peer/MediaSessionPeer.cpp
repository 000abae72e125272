// media_session_peer: one side of a call for two-process tests. It runs its
// own DesktopSWEPHandler over the endpoint and call fakes, with the streams
// of an endpoint::Session on real 127.0.0.1 sockets, and drives the handler
// in the call layer's order: HardwareInit, SetCurrentCall, MediaInit,
// MediaActive, OnUpdatedMediaSession after every later negotiation,
// OnMediaAcknowledged when the peer's ACK arrives, SetCurrentCall(null).
//
// Standard input is not used: the two sides talk through files in one
// folder (--dir), each written whole under a temporary name and renamed:
//   <n>.<side>.offer, <n>.<side>.answer   SDP of the n-th exchange (from 1)
//   <n>.<side>.ack                        the offerer took the n-th answer
//   <side>.control                        written by the test: one command
//                                         a line ("hold", "resume", "stop")
//   <side>.status                         rewritten every 200 ms: key=value
//                                         lines (state, exchanges, packets)
//   <side>.stats                          one line per statistics collection
//                                         (every 5 s), see StatisticsLine
// Every wait is bounded by --seconds; the process ends on "stop" or then.
//
// Main video: --camera-file F plays the movie F (any file libavformat reads,
// e.g. a YUV4MPEG2 file from `ffmpeg -f lavfi -i testsrc`) as the camera;
// --camera WxH@FPS forces the capture size and rate (the simulated camera
// otherwise). --frames F.y4m sets a consumer video target on the handler at
// every start of receiving video and writes each decoded picture to F.y4m as
// YUV4MPEG2 (the first picture's size makes the header; pictures of another
// size are left out and counted). Status keys: video_frames_written,
// video_frames_skipped, video_rx_width, video_rx_height.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "CallFakes.h"
#include "EndpointFakes.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/VideoChannel.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "TwoPartyTranslator.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/log/Category.h"
#include "zor/log/ConsoleSTAppender.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoFrameConsumer.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpSession.h"

namespace {

namespace zm = zor::medialib;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeMediaControls;
using zor::net::IOChannelDispatcher;

struct Options {
    std::string dir;
    std::string side;  // this side's name in file names
    std::string peer;  // the other side's name
    bool offerer = false;
    std::string audio = "opus";  // "opus" or "pcmu"
    bool srtp = false;
    bool rtcpMux = false;
    int seconds = 30;
    std::string microphone = "sine";
    std::string speaker = "spk";
    // When set, the audio graph writes its capture dumps there.
    std::string dumps;
    // Main video (H.264) from the simulated camera, with the codec kit in
    // this folder.
    bool video = false;
    std::string codecs;
    // The decoded main video written as YUV4MPEG2.
    std::string frames;
    // A movie file played as the camera.
    std::string cameraFile;
    // The forced capture size and rate; 0 for none.
    unsigned cameraWidth = 0;
    unsigned cameraHeight = 0;
    unsigned cameraFps = 0;
};

void Usage() {
    std::cerr << "usage: media_session_peer --dir D --side NAME --peer NAME (--offer|--answer)\n"
                 "       [--audio opus|pcmu] [--srtp] [--rtcp-mux] [--seconds N]\n"
                 "       [--microphone SOURCE] [--speaker SINK] [--video CODECS_DIR]\n"
                 "       [--frames FILE.y4m] [--camera-file FILE] [--camera WxH@FPS]\n";
}

bool Parse(int argc, char** argv, Options& o) {
    bool role = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string number;
        if (a == "--dir") {
            if (!value(o.dir))
                return false;
        } else if (a == "--side") {
            if (!value(o.side))
                return false;
        } else if (a == "--peer") {
            if (!value(o.peer))
                return false;
        } else if (a == "--offer" || a == "--answer") {
            o.offerer = a == "--offer";
            role = true;
        } else if (a == "--audio") {
            if (!value(o.audio))
                return false;
        } else if (a == "--srtp") {
            o.srtp = true;
        } else if (a == "--rtcp-mux") {
            o.rtcpMux = true;
        } else if (a == "--seconds") {
            if (!value(number))
                return false;
            o.seconds = std::atoi(number.c_str());
        } else if (a == "--microphone") {
            if (!value(o.microphone))
                return false;
        } else if (a == "--speaker") {
            if (!value(o.speaker))
                return false;
        } else if (a == "--video") {
            if (!value(o.codecs))
                return false;
            o.video = true;
        } else if (a == "--dumps") {
            if (!value(o.dumps))
                return false;
        } else if (a == "--frames") {
            if (!value(o.frames))
                return false;
        } else if (a == "--camera-file") {
            if (!value(o.cameraFile))
                return false;
        } else if (a == "--camera") {
            char rest = 0;
            if (!value(number) ||
                std::sscanf(number.c_str(), "%ux%u@%u%c", &o.cameraWidth, &o.cameraHeight,
                            &o.cameraFps, &rest) != 3 ||
                o.cameraWidth == 0 || o.cameraHeight == 0 || o.cameraFps == 0 ||
                o.cameraWidth > 4096 || o.cameraHeight > 4096 || o.cameraFps > 120)
                return false;
        } else {
            return false;
        }
    }
    const bool known = o.audio == "opus" || o.audio == "pcmu";
    return role && known && !o.dir.empty() && !o.side.empty() && !o.peer.empty() && o.seconds > 0 &&
           o.seconds <= 600;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Whole or not at all: the reader never sees half a file.
bool WriteWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out << text;
        if (!out.flush()) {
            return false;
        }
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

const zor::net::inet_address kLoopback = zor::net::inet_address::from_string("127.0.0.1:0");

// The desktop handler of this side. Where the desktop hooks leave the audio
// channel without a device graph, or its graph without this side's
// microphone and speaker, they are supplied here, so that the call has sound.
class PeerHandler : public DesktopSWEPHandler {
public:
    PeerHandler(const zor::base::SettingsIO& settings)
        : DesktopSWEPHandler(DesktopSWEPHandler::kName, settings) {}

    using DesktopSWEPHandler::on_init_channel;
    using DesktopSWEPHandler::on_start_channel;

    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& channel) override {
        const KDTError e = DesktopSWEPHandler::on_init_channel(channel);
        if (e != KDTError::OK) {
            return e;
        }
        auto graph = std::dynamic_pointer_cast<DesktopAudioIOGraph>(channel->GetAudioIOGraph());
        if (!graph) {
            graph = std::make_shared<DesktopAudioIOGraph>(GetAudioLevelFilter());
            graph->UseSettingsIO(&Settings());
            zm::AudioSettings off;
            off.AEC = off.MicGainCtrl = off.EchoSuppression = off.NoiseSuppression =
                off.AutoGainCtrl = false;
            graph->SetSettings(off);
            channel->SetAudioIOGraph(graph);
            m_ownAudioGraph = graph;
        }
        auto microphone = get_media_device(KDDeviceType_AudioCapture);
        auto speaker = get_media_device(KDDeviceType_AudioRender);
        if (graph->capture_device_id().empty() &&
            (!microphone || !graph->set_audio_capturer_device(microphone))) {
            return KDTError(20007);
        }
        // Setting the same device again changes nothing.
        if (!speaker || !graph->set_audio_renderer_device(speaker)) {
            return KDTError(20007);
        }
        return e;
    }

    int on_start_channel(bool receive, const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                         const SessionPtr& session) override {
        if (!receive && m_ownAudioGraph && channel->GetAudioIOGraph() == m_ownAudioGraph) {
            m_ownAudioGraph->ConfigureCaptureForCodec(session->audio.transmit_codec);
        }
        return DesktopSWEPHandler::on_start_channel(receive, channel, session);
    }

    void on_deinit_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                           std::uint32_t options) override {
        DesktopSWEPHandler::on_deinit_channel(channel, options);
        m_ownAudioGraph.reset();
    }
    using DesktopSWEPHandler::on_deinit_channel;

private:
    std::shared_ptr<DesktopAudioIOGraph> m_ownAudioGraph;

    // --- stats: what each statistics collection read ---
public:
    // One stream as the last collection found it. The span is the wall
    // clock (system clock, microseconds since the epoch) around the reading
    // of the channel's statistics, to set them against capture times.
    struct CollectedStream {
        std::int64_t fromUs = 0;
        std::int64_t toUs = 0;
        zm::Stat rx{true};
        zm::Stat tx{false};
        std::uint32_t rxSsrc = 0;  // lowest SSRC received lately
        std::uint32_t txSsrc = 0;
        std::uint32_t senderReports = 0;  // the far side's RTCP SRs
        std::uint32_t senderReportSsrc = 0;
    };

    using DesktopSWEPHandler::OnCollectStatistics;
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                             zm::CombinedStatistics& statistics,
                             EndpointObject::MediaInfo& info) override {
        Collect(zm::MEDIA_STREAM_AUDIO, channel.get(), statistics,
                [&] { DesktopSWEPHandler::OnCollectStatistics(channel, statistics, info); });
    }
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                             zm::CombinedStatistics& statistics,
                             EndpointObject::MediaInfo& info) override {
        Collect(zm::MEDIA_STREAM_VIDEO, channel.get(), statistics,
                [&] { DesktopSWEPHandler::OnCollectStatistics(channel, statistics, info); });
    }

    // The streams that had a channel at the last collection.
    const std::map<zm::MediaStreamType, CollectedStream>& Collected() const { return m_collected; }

    // A new received video format makes the next collection come at once.
    void forwardOnMediaChanged(const zm::VideoMedia& media) override {
        m_mediaChanged = true;
        DesktopSWEPHandler::forwardOnMediaChanged(media);
    }
    // Whether a media change came since the last call.
    bool TakeMediaChange() { return std::exchange(m_mediaChanged, false); }

private:
    static std::int64_t WallMicroseconds() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    template <class Hook>
    void Collect(zm::MediaStreamType kind, FilterGraphs::MediaChannel* channel,
                 zm::CombinedStatistics& statistics, Hook&& hook) {
        if (channel == nullptr) {
            m_collected.erase(kind);
            hook();
            return;
        }
        CollectedStream stream;
        stream.fromUs = WallMicroseconds();
        hook();
        stream.toUs = WallMicroseconds();
        if (const auto* r = statistics.getChannelStat(true, kind, 0)) {
            stream.rx = r->total;
        }
        if (const auto* t = statistics.getChannelStat(false, kind, 0)) {
            stream.tx = t->total;
        }
        // These read under the filters' own locks or atomics.
        FilterGraphs::RTPGraph* graph = channel->GetRTPGraph();
        const auto received = graph->rtp_input().get_active_ssrc_set(true);
        stream.rxSsrc = received.empty() ? 0 : *received.begin();
        stream.txSsrc = graph->rtp_output().get_ssrc();
        stream.senderReports = graph->rtcp_controller().sender_reports_received();
        stream.senderReportSsrc = graph->rtcp_controller().last_sender_report_ssrc();
        m_collected[kind] = stream;
    }

    std::map<zm::MediaStreamType, CollectedStream> m_collected;
    bool m_mediaChanged = false;
};

// Writes the decoded pictures as YUV4MPEG2, on the renderer's thread; the
// counts are read from the status writer.
class Y4mFrameWriter : public zm::VideoFrameConsumer {
public:
    explicit Y4mFrameWriter(std::string path) : m_path(std::move(path)) {}

    void OnVideoFrame(const YUV420Block& picture) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (picture.y == nullptr || picture.u == nullptr || picture.v == nullptr ||
            picture.width == 0 || picture.height == 0) {
            ++m_skipped;
            return;
        }
        if (m_width == 0) {
            m_out.open(m_path, std::ios::binary | std::ios::trunc);
            m_width = picture.width;
            m_height = picture.height;
            // The rate is nominal: pictures come as they were decoded.
            m_out << "YUV4MPEG2 W" << m_width << " H" << m_height << " F30:1 Ip A1:1 C420jpeg\n";
        }
        if (picture.width != m_width || picture.height != m_height || !m_out) {
            ++m_skipped;
            return;
        }
        m_out << "FRAME\n";
        const std::uint32_t cw = (m_width + 1) / 2;
        const std::uint32_t ch = (m_height + 1) / 2;
        Plane(picture.y, picture.y_pitch, m_width, m_height);
        Plane(picture.u, picture.u_pitch, cw, ch);
        Plane(picture.v, picture.v_pitch, cw, ch);
        // Whole pictures on disk, for a reader while the call runs.
        m_out.flush();
        ++m_written;
    }

    struct Counts {
        std::uint64_t written = 0;
        std::uint64_t skipped = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    Counts Get() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {m_written, m_skipped, m_width, m_height};
    }

private:
    void Plane(const std::uint8_t* p, std::uint32_t pitch, std::uint32_t w, std::uint32_t h) {
        for (std::uint32_t row = 0; row < h; ++row) {
            m_out.write(reinterpret_cast<const char*>(p + std::size_t(row) * pitch), w);
        }
    }

    std::mutex m_mutex;
    const std::string m_path;
    std::ofstream m_out;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint64_t m_written = 0;
    std::uint64_t m_skipped = 0;
};

// The settings' forced capture size and rate (--camera).
class ForcedCameraControls : public FakeMediaControls {
public:
    ForcedCameraControls(unsigned width, unsigned height, unsigned fps)
        : m_size(width, height), m_fps(fps) {}
    bool GetForcedCaptureFrameSize(zor::mediadescription::VideoResolution& size) const override {
        size = m_size;
        return true;
    }
    bool GetForcedTransmitFrameSize(zor::mediadescription::VideoResolution& size) const override {
        size = m_size;
        return true;
    }
    bool GetForcedFrameRate(std::uint32_t& fps) const override {
        fps = m_fps;
        return true;
    }

private:
    zor::mediadescription::VideoResolution m_size;
    unsigned m_fps;
};

class Peer {
public:
    explicit Peer(Options options) : m_o(std::move(options)) {}

    int Run();

private:
    std::string Path(const std::string& name) const { return m_o.dir + "/" + name; }
    std::string Numbered(int n, const std::string& side, const char* what) const {
        return Path(std::to_string(n) + "." + side + "." + what);
    }

    std::shared_ptr<zor::net::RTPacketIO> Socket(const std::string& name,
                                                 const zor::net::inet_address& address);
    std::shared_ptr<endpoint::StreamTransportChannels> Channels();
    void BuildSession();
    // This side's SRTP offer and rtcp-mux wish on a stream.
    void Secure(endpoint::Stream& stream) const;
    // Our offer of exchange n, written for the peer.
    bool WriteOffer(int n);
    // The peer's offer of exchange n read and answered.
    bool AnswerOffer(int n, const std::string& text);
    bool TakeAnswer(int n, const std::string& text);
    // The negotiated session reaches the handler.
    bool Apply();
    void Poll();
    void WriteStatus();
    bool Before(Clock::time_point deadline) const { return Clock::now() < deadline; }
    template <class F>
    auto OnEngine(F&& f) {
        return m_engine->SyncCall(std::forward<F>(f));
    }

    Options m_o;
    Clock::time_point m_end;
    std::unique_ptr<zm::AudioUnitController> m_audioUnits;
    std::unique_ptr<IOChannelDispatcher> m_engine;
    std::shared_ptr<IOChannelDispatcher> m_network;
    FakeEndpointBase m_endpoint;
    FakeEndpointCall m_call{zor::sip::ESTABLISHED};
    std::unique_ptr<PeerHandler> m_handler;
    std::shared_ptr<endpoint::Session> m_session;
    std::shared_ptr<endpoint::AudioStream> m_audio;
    std::shared_ptr<endpoint::VideoStream> m_video;
    std::unique_ptr<endpoint::test::TwoPartyTranslator> m_translator;

    int m_exchanges = 0;     // completed offer/answer exchanges
    int m_pendingOffer = 0;  // our offer waiting for its answer
    int m_acknowledged = 0;  // exchanges whose ACK reached us
    int m_applied = 0;       // sessions applied
    int m_applyFailures = 0;
    std::size_t m_controlDone = 0;  // control lines acted on
    bool m_stop = false;
    bool m_mediaActive = false;
    std::string m_lastError;

    // The camera options and the frames target, before media initialisation.
    bool SetUpVideo();
    std::shared_ptr<Y4mFrameWriter> m_frames;
    boost::signals2::scoped_connection m_framesTarget;

    // --- stats: statistics lines ---
    // Called on the engine thread, with the handler.
    void SubscribeStatistics();
    void OnStatisticsCollected();
    std::string StatisticsLine();
    const zor::net::EngineClock::time_point m_startedOnEngineClock = zor::net::EngineClock::now();
    std::string m_statistics;  // every line so far
    int m_collections = 0;
};

std::shared_ptr<zor::net::RTPacketIO> Peer::Socket(const std::string& name,
                                                   const zor::net::inet_address& address) {
    return m_network->SyncCall([&]() -> std::shared_ptr<zor::net::RTPacketIO> {
        auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_network);
        if (!zor::net::configure_socket(*socket, AF_INET) ||
            !zor::net::bind(*socket, address, false)) {
            return nullptr;
        }
        auto channel = std::make_unique<zor::net::UdpIOChannel>(name, socket, AF_INET, 2048);
        return std::make_shared<zor::net::UdpPacketIO>(std::move(channel), nullptr,
                                                       m_network.get());
    });
}

// RTP on a free port and RTCP on the next one, as a description without
// an rtcp attribute announces them.
std::shared_ptr<endpoint::StreamTransportChannels> Peer::Channels() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto rtp = Socket("rtp", kLoopback);
        if (!rtp) {
            return nullptr;
        }
        const std::uint16_t port = rtp->getLocalIPv4Address().port();
        if (port == 0 || port == 65535) {
            continue;
        }
        zor::net::inet_address next = kLoopback;
        next.port(static_cast<std::uint16_t>(port + 1));
        if (auto rtcp = Socket("rtcp", next)) {
            return std::make_shared<endpoint::StreamTransportChannels>(zor::net::ITT_UDP, m_network,
                                                                       rtp, rtcp);
        }
        m_network->SyncCall([&] { rtp.reset(); });
    }
    return nullptr;
}

void Peer::BuildSession() {
    auto codecs = std::make_shared<endpoint::CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(endpoint::CodecSettings::SETTINGS_KEY));
    auto channels = Channels();
    auto videoChannels = m_o.video ? Channels() : nullptr;
    if (!channels || (m_o.video && !videoChannels)) {
        m_lastError = "no socket pair";
    }
    OnEngine([&] {
        m_session = std::make_shared<endpoint::Session>();
        m_audio = std::make_shared<endpoint::AudioStream>(codecs, channels, KDMM_ALL);
        using endpoint::CodecSettings;
        m_audio->GetOfferedCodecs() = {
            m_o.audio == "pcmu" ? endpoint::Codec{"PCMU", CodecSettings::AUDIO_PCMU, true}
                                : endpoint::Codec{"opus", CodecSettings::AUDIO_OPUS, true},
            endpoint::Codec{"telephone-event", CodecSettings::AUDIO_TELEPHONE_EVENT, true}};
        Secure(*m_audio);
        m_audio->make_payload_list();
        m_session->AddStream(m_audio);
        if (m_o.video) {
            m_video = std::make_shared<endpoint::VideoStream>(
                zm::MEDIA_STREAM_VIDEO, 0, codecs, videoChannels, KDMM_ALL,
                std::make_shared<endpoint::MaxPerformanceInfo>());
            m_video->GetOfferedCodecs() = {
                endpoint::Codec{"H264", CodecSettings::VIDEO_H264, true}};
            Secure(*m_video);
            m_video->make_payload_list();
            m_session->AddStream(m_video);
        }
    });
}

void Peer::Secure(endpoint::Stream& stream) const {
    if (m_o.srtp) {
        stream.SetEncryptionPolicy(1);
        stream.SetTransport("RTP/SAVP");
        auto profile = std::make_shared<zor::sip::SRTPProfile>();
        profile->suite = "AES_CM_128_HMAC_SHA1_80";
        profile->tag = 1;
        profile->key = std::make_shared<zor::sip::SRTPKey>();
        profile->key->generateRandomKey(zor::sip::SRTPKey::kDefaultKeyLength);
        stream.GetOfferedSrtpProfiles().push_back(profile);
    } else {
        stream.SetEncryptionPolicy(0);
    }
    stream.SetRtcpMuxWanted(m_o.rtcpMux);
}

bool Peer::WriteOffer(int n) {
    std::string text;
    const bool ok = OnEngine([&] {
        if (n == 1) {
            m_session->on_create_offer();
        }
        auto offer = m_translator->CreateOffer(*m_session);
        return offer && endpoint::test::TwoPartyTranslator::ThroughText(*offer, &text) != nullptr;
    });
    if (!ok || !WriteWhole(Numbered(n, m_o.side, "offer"), text)) {
        m_lastError = "offer " + std::to_string(n) + " not written";
        return false;
    }
    m_pendingOffer = n;
    return true;
}

bool Peer::AnswerOffer(int n, const std::string& offerText) {
    std::string text;
    int code = -1;
    const bool ok = OnEngine([&] {
        std::unique_ptr<zor::sip::SdpSession> offer(zor::sip::SdpSession::Scan(offerText));
        if (!offer) {
            return false;
        }
        code = m_translator->ProcessRemote(*offer, *m_session, true);
        auto answer = m_translator->CreateAnswer(*m_session);
        return answer && endpoint::test::TwoPartyTranslator::ThroughText(*answer, &text) != nullptr;
    });
    if (!ok || code != 0 || !WriteWhole(Numbered(n, m_o.side, "answer"), text)) {
        m_lastError = "offer " + std::to_string(n) + " not answered (" + std::to_string(code) + ")";
        return false;
    }
    m_exchanges = n;
    return true;
}

bool Peer::TakeAnswer(int n, const std::string& answerText) {
    int code = -1;
    OnEngine([&] {
        std::unique_ptr<zor::sip::SdpSession> answer(zor::sip::SdpSession::Scan(answerText));
        if (answer) {
            code = m_translator->ProcessRemote(*answer, *m_session, false);
        }
    });
    if (code != 0) {
        m_lastError = "answer " + std::to_string(n) + " refused (" + std::to_string(code) + ")";
        return false;
    }
    m_exchanges = n;
    m_pendingOffer = 0;
    // The ACK goes out once the answer is taken.
    return WriteWhole(Numbered(n, m_o.side, "ack"), "ack\n");
}

bool Peer::Apply() {
    if (m_mediaActive) {
        const int r = OnEngine([&] { return m_handler->OnUpdatedMediaSession(); });
        ++m_applied;
        if (r != 0) {
            ++m_applyFailures;
            m_lastError = "session application failed: " + std::to_string(r);
        }
        return r == 0;
    }
    // The call becomes the active one, then media as the handler gets ready.
    OnEngine([&] {
        m_handler->SetRtpPayloadMaxSize(1400);
        m_handler->SetCurrentCall(&m_call);
        m_handler->MediaInit();
    });
    // Media initialisation runs from the handler's low-priority queue.
    const auto deadline = Clock::now() + 10s;
    HardwareHandler::State state = HardwareHandler::State::MediaInitializing;
    while (Before(deadline) && Before(m_end)) {
        state = OnEngine([&] { return m_handler->GetState(); });
        if (state != HardwareHandler::State::MediaInitializing) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (state != HardwareHandler::State::MediaReady) {
        m_lastError =
            std::string("media initialisation ended in ") + HardwareHandler::GetStateName(state);
        return false;
    }
    const KDTError r = OnEngine([&] { return m_handler->MediaActive(); });
    ++m_applied;
    if (r != KDTError::OK) {
        ++m_applyFailures;
        m_lastError = "MediaActive failed: " + std::to_string(r.GetCode());
        return false;
    }
    m_mediaActive = true;
    return true;
}

void Peer::Poll() {
    // The test's commands.
    const std::string control = ReadFile(Path(m_o.side + ".control"));
    std::vector<std::string> lines;
    {
        std::istringstream in(control);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                lines.push_back(line);
            }
        }
    }
    // A command waits while an exchange is under way.
    if (m_controlDone < lines.size() && m_pendingOffer == 0) {
        const std::string command = lines[m_controlDone++];
        if (command == "stop") {
            m_stop = true;
            return;
        }
        if (command == "hold" || command == "resume") {
            OnEngine([&] {
                if (command == "hold") {
                    m_session->ApplyLocalHold(false);
                } else {
                    m_session->ApplyLocalResume();
                }
            });
            WriteOffer(m_exchanges + 1);
        } else {
            m_lastError = "unknown command " + command;
        }
    }
    const int next = m_exchanges + 1;
    if (m_pendingOffer != 0) {
        const std::string answer = ReadFile(Numbered(m_pendingOffer, m_o.peer, "answer"));
        if (!answer.empty() && TakeAnswer(m_pendingOffer, answer)) {
            Apply();
        }
    } else if (const std::string offer = ReadFile(Numbered(next, m_o.peer, "offer"));
               !offer.empty()) {
        if (AnswerOffer(next, offer)) {
            Apply();
        }
    }
    // The ACK of the peer's offers we answered.
    for (int n = m_acknowledged + 1; n <= m_exchanges; ++n) {
        if (!Exists(Numbered(n, m_o.peer, "ack"))) {
            break;
        }
        m_acknowledged = n;
        if (m_mediaActive) {
            OnEngine([&] { m_handler->OnMediaAcknowledged(); });
        }
    }
}

void Peer::WriteStatus() {
    std::ostringstream out;
    OnEngine([&] {
        out << "state=" << HardwareHandler::GetStateName(m_handler->GetState()) << "\n";
        for (auto [kind, name] : {std::pair{zm::MEDIA_STREAM_AUDIO, "audio"},
                                  std::pair{zm::MEDIA_STREAM_VIDEO, "video"}}) {
            std::uint32_t rx = 0;
            std::uint32_t tx = 0;
            std::uint32_t rxEncrypted = 0;
            std::uint32_t frames = 0;
            if (auto channel = m_handler->GetMediaChannel(kind, 0)) {
                zm::CombinedStatistics statistics(m_endpoint.policy);
                channel->get_statistics(statistics);
                if (const auto* r = statistics.getChannelStat(true, kind, 0)) {
                    rx = r->total.packets;
                    rxEncrypted = r->total.dropped_encrypted_packets;
                    frames = r->total.frames;
                }
                if (const auto* t = statistics.getChannelStat(false, kind, 0)) {
                    tx = t->total.packets;
                }
            }
            out << name << "_rx_packets=" << rx << "\n";
            out << name << "_tx_packets=" << tx << "\n";
            out << name << "_rx_undecryptable=" << rxEncrypted << "\n";
            out << name << "_rx_frames=" << frames << "\n";
        }
        out << "local_hold=" << (m_session && m_session->IsInLocalHold() ? 1 : 0) << "\n";
        out << "srtp=" << (m_audio && m_audio->IsEncrypted() ? 1 : 0) << "\n";
        out << "rtcp_mux=" << (m_audio && m_audio->IsRtcpMuxInUse() ? 1 : 0) << "\n";
        if (m_frames) {
            const auto c = m_frames->Get();
            out << "video_frames_written=" << c.written << "\n";
            out << "video_frames_skipped=" << c.skipped << "\n";
            out << "video_rx_width=" << c.width << "\n";
            out << "video_rx_height=" << c.height << "\n";
        }
    });
    out << "exchanges=" << m_exchanges << "\n";
    out << "acknowledged=" << m_acknowledged << "\n";
    out << "applied=" << m_applied << "\n";
    out << "apply_failures=" << m_applyFailures << "\n";
    out << "controls_done=" << m_controlDone << "\n";
    out << "error=" << m_lastError << "\n";
    WriteWhole(Path(m_o.side + ".status"), out.str());
}

int Peer::Run() {
    m_end = Clock::now() + std::chrono::seconds(m_o.seconds);

    auto& root = zor::log::Category::GetRoot();
    root.AddAppender(
        std::make_unique<zor::log::ConsoleSTAppender>(zor::log::Priority::Trace, true));
    root.SetPriority(std::getenv("MEDIA_SESSION_PEER_TRACE") ? zor::log::Priority::Trace
                                                             : zor::log::Priority::Debug);

    // The microphone and speaker of this side's PulseAudio daemon (PULSE_SERVER).
    m_audioUnits =
        std::make_unique<zm::AudioUnitController>(zm::AudioUnitPlatform::MakePulseAudio());
    m_audioUnits->set_voice_processing_sync(false, false);
    zm::AudioDeviceFactory::SetInstance(
        std::make_shared<zm::AudioUnitDeviceFactory>(m_audioUnits.get()));

    m_engine = IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    m_network = IOChannelDispatcher::Create("network", zor::base::Thread::Normal);
    m_translator = std::make_unique<endpoint::test::TwoPartyTranslator>(m_o.side, kLoopback);
    m_endpoint.policy.audio = true;
    m_endpoint.policy.video = m_o.video;
    if (m_o.video && !zm::Codecs::load(m_o.codecs)) {
        std::cerr << "media_session_peer: no codec kit in " << m_o.codecs << std::endl;
        return 2;
    }
    m_endpoint.ipv4 = zor::net::inet_address::from_string("127.0.0.1");
    m_call.networkDispatcher = m_network;

    BuildSession();
    bool ready = OnEngine([&] {
        auto settings = zor::base::SettingsIO::CreateDummySettingsIO("peer");
        if (!m_o.dumps.empty()) {
            long error = 0;
            settings.WriteString(settingkeys::MEDIA_DUMP_FOLDER, m_o.dumps, error);
            settings.WriteBoolean(settingkeys::DUMP_CAPTURED_PREPROCESSED_AUDIO, true, error);
            settings.WriteBoolean(settingkeys::DUMP_CAPTURED_POSTPROCESSED_AUDIO, true, error);
        }
        m_handler = std::make_unique<PeerHandler>(settings);
        m_handler->SetEndpoint(&m_endpoint);
        SubscribeStatistics();
        m_handler->set_media_device(KDDeviceType_AudioCapture,
                                    std::make_shared<ZvMediaDevice>(m_o.microphone, "microphone"));
        std::shared_ptr<ZvDevice> speaker;
        if (m_o.speaker == "simulated") {
            speaker = std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_RENDER);
        } else {
            speaker = std::make_shared<ZvMediaDevice>(m_o.speaker, "speaker");
        }
        m_handler->set_media_device(KDDeviceType_AudioRender, speaker);
        m_handler->HardwareInit(false);
        if (m_handler->GetState() != HardwareHandler::State::HardwareReady) {
            return false;
        }
        m_call.channelHolder = m_handler->CreateCallMediaHolder(&m_call);
        m_call.session = m_session;
        return true;
    });
    if (!ready) {
        m_lastError = "hardware initialisation failed";
    }
    if (ready) {
        ready = OnEngine([&] { return SetUpVideo(); });
    }
    if (ready && m_o.offerer) {
        ready = WriteOffer(1);
    }
    auto nextStatus = Clock::now();
    while (ready && !m_stop && Before(m_end)) {
        Poll();
        if (Clock::now() >= nextStatus) {
            WriteStatus();
            nextStatus = Clock::now() + 200ms;
        }
        std::this_thread::sleep_for(20ms);
    }
    const bool stopped = m_stop;
    WriteStatus();

    // The call leaves its active state: media cleanup, then everything goes
    // on the thread it belongs to.
    OnEngine([&] {
        m_handler->SetCurrentCall(nullptr);
        m_call.channelHolder.reset();
        m_call.session.reset();
        m_handler.reset();
    });
    m_network->SyncCall([&] {
        m_video.reset();
        m_audio.reset();
        m_session.reset();
    });
    m_engine.reset();
    m_network.reset();
    zm::AudioDeviceFactory::SetInstance(nullptr);
    m_audioUnits.reset();
    std::cerr << "media_session_peer " << m_o.side << ": "
              << (stopped ? "stopped"
                  : ready ? "time is up"
                          : "failed")
              << " " << m_lastError << std::endl;
    return stopped && m_applyFailures == 0 ? 0 : 1;
}

bool Peer::SetUpVideo() {
    if (!m_o.cameraFile.empty()) {
        try {
            m_handler->set_media_device(
                KDDeviceType_VideoCapture,
                std::make_shared<ZvFileSourceDevice>(ZvDevice::VIDEO_CAPTURE, m_o.cameraFile));
        } catch (const std::exception& e) {
            m_lastError = std::string("camera file: ") + e.what();
            return false;
        }
    }
    if (m_o.cameraFps != 0) {
        m_endpoint.mediaControls = std::make_shared<ForcedCameraControls>(
            m_o.cameraWidth, m_o.cameraHeight, m_o.cameraFps);
    }
    if (!m_o.frames.empty()) {
        m_frames = std::make_shared<Y4mFrameWriter>(m_o.frames);
        // As the application's window holder does: the target again at every
        // start of the receiving video (a stop resets it).
        const VideoTarget target = zm::MakeConsumerTarget(m_frames);
        m_framesTarget = m_handler->video_channel_started.connect([this, target](bool rx) {
            if (rx) {
                m_handler->set_video_target(target);
            }
        });
    }
    return true;
}

void Peer::SubscribeStatistics() {
    // The handler and its signal end before this object.
    m_handler->statistics_collected.connect(
        [this](endpoint::IEndpointCall*) { OnStatisticsCollected(); });
}

void Peer::OnStatisticsCollected() {
    ++m_collections;
    m_statistics += StatisticsLine() + "\n";
    // The whole file anew, so a reader sees whole lines only.
    WriteWhole(Path(m_o.side + ".stats"), m_statistics);
}

// One line of space-separated key=value: t_ms (engine clock since this
// process started), n (the collection's number from 1), media_change (1:
// brought forward by a new received video format), then for each stream
// with a channel (audio, video):
//   <s>_from_us, <s>_to_us        wall clock (µs since the epoch) around the
//                                 reading of the stream's statistics
//   <s>_<rx|tx>_packets, _lost, _bytes (RTP header and payload),
//   _jitter_ms, _ssrc             totals since the channel's start; tx loss
//                                 and jitter as the far side reports them
//   <s>_rtt_ms                    round trip from the far side's receiver
//                                 reports (0: none measured yet)
//   <s>_tx_rr                     receiver reports on what we send
//   <s>_rx_sr, <s>_rx_sr_ssrc     RTCP sender reports from the far side,
//                                 and the last one's SSRC
std::string Peer::StatisticsLine() {
    std::ostringstream out;
    const auto since = zor::net::EngineClock::now() - m_startedOnEngineClock;
    out << "t_ms=" << std::chrono::duration_cast<std::chrono::milliseconds>(since).count()
        << " n=" << m_collections << " media_change=" << (m_handler->TakeMediaChange() ? 1 : 0);
    for (auto [kind, name] :
         {std::pair{zm::MEDIA_STREAM_AUDIO, "audio"}, std::pair{zm::MEDIA_STREAM_VIDEO, "video"}}) {
        const auto it = m_handler->Collected().find(kind);
        if (it == m_handler->Collected().end()) {
            continue;
        }
        const PeerHandler::CollectedStream& c = it->second;
        const std::string s = name;
        out << " " << s << "_from_us=" << c.fromUs << " " << s << "_to_us=" << c.toUs;
        for (const zm::Stat* stat : {&c.rx, &c.tx}) {
            const std::string d = s + (stat->incoming ? "_rx" : "_tx");
            out << " " << d << "_packets=" << stat->packets << " " << d
                << "_lost=" << stat->cumulative_lost << " " << d << "_bytes=" << stat->octets << " "
                << d << "_jitter_ms=" << std::fixed << std::setprecision(3)
                << stat->last_jitter * 1000 << " " << d
                << "_ssrc=" << (stat->incoming ? c.rxSsrc : c.txSsrc);
        }
        out << " " << s << "_rtt_ms=" << c.tx.round_trip_ms << " " << s
            << "_tx_rr=" << c.tx.receiver_reports << " " << s << "_rx_sr=" << c.senderReports << " "
            << s << "_rx_sr_ssrc=" << c.senderReportSsrc;
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage();
        return 2;
    }
    return Peer(std::move(options)).Run();
}
