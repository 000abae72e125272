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
//                                         a line ("hold", "resume", "stop",
//                                         "dtmf-mode automatic|in-band",
//                                         "dtmf DIGITS", "reapply", "reoffer",
//                                         "video-port", "handshake", "keys",
//                                         "request-iframe", "send-iframe",
//                                         "iframe-needed T1,T2...", "aec on",
//                                         "aec off"; each explained below)
//   <side>.status                         rewritten every 200 ms: key=value
//                                         lines (state, exchanges, packets)
//   <side>.stats                          one line per statistics collection
//                                         (every 5 s), see StatisticsLine
// Every wait is bounded by --seconds; the process ends on "stop" or then.
//
// DTMF: "dtmf-mode" sets the handler's transmit mode (automatic: telephone
// events when negotiated, else tones; in-band: tones only). "dtmf DIGITS"
// (0-9, *, #, A-D) queues digits that the main loop hands to SendDTMFTone
// one every --dtmf-spacing ms (default 200), so each digit's tone or event
// ends before the next starts. Status: dtmf_mode, dtmf_type ("rfc2833" or
// "inband", what the codec graph sends), dtmf_sent, dtmf_waiting.
// --dtls keys the streams by DTLS-SRTP (UDP/TLS/RTP/SAVPF, a=fingerprint of a
// test certificate, a=setup: the answerer is the DTLS client) instead of
// --srtp. --ice gathers host candidates from the loopback-only networking of
// the filter graphs' harness (127.0.0.1 only) into the SDP, and the peer
// plays the call's ICE manager: the offerer controls and nominates, each
// side stores its nominated pairs in its streams once every component has
// one and applies the session again (as on ICE completion). DTLS (which
// needs --ice: it runs on the nominated pairs) starts after ICE; when every
// stream has its keys the session is applied again (as on DTLS completion);
// until then the streams' media is held back. With --dtls-on-command the
// handshake waits for the control command "handshake"; with
// --dtls-keys-on-command its completion reaches the handler only on the
// command "keys" (a call layer that is late with it). --keys-file FILE
// writes the DTLS-derived keys there (base64, for a test to look for them in
// the logs). Status keys: dtls, dtls_role, dtls_state, ice_state,
// ice_candidates, ice_pair, media_active_at_ms, ice_completed_at_ms,
// srtp_keys_at_ms (ms since start; -1 before), audio_tx_starts,
// audio_rx_starts, video_tx_starts, video_rx_starts, audio_tx_held_back and
// audio_rx_held_back (packets the SRTP filters dropped for want of keys),
// video_tx_held_back, video_rx_held_back.
// I-frames and video source requests (with --video):
//   --xart                 offer and accept X-ART (the [MS-RTP] video source
//                          request feedback) on the main video; both sides
//                          need it
//   request-iframe         this side, as the far end, asks the other for a
//                          refresh: a picture-loss report through the video
//                          RTCP (PLI or FIR, as negotiated)
//   send-iframe            the call asks the handler for an I-frame, as on the
//                          far end's picture_fast_update (send_video_iframe)
//   iframe-needed T1,T2..  raises on_iframe_needed at T1, T2... ms from now;
//                          the handler's spaced requests to the far end go
//                          out as picture-loss reports through the RTCP
//   status: iframe_request_us, iframe_send_us (the last command's time),
//   iframe_needed_us, iframe_refresh_us (comma lists: the needs raised, the
//   handler's requests to the far end), iframe_last_request_us (the
//   requester's last request, at first its construction), all times in
//   CLOCK_REALTIME microseconds; iframe_loss_reports (reports handed to the
//   RTCP); video_tx_pt, xart (0/1), xart_source (the source entry the
//   handler made at the video transmit start) and vsr_request (the request
//   in force), entries as "pt:width:height:pixels:frame rate mask:min
//   bitrate:aspect bits" joined by ";".
// Session-change commands: "reapply" hands the negotiated session to the
// handler again (OnUpdatedMediaSession, no exchange); "reoffer" offers the
// unchanged session again; "video-port" moves main video to a new local
// RTP/RTCP socket pair and offers that. For timing checks the status holds
// wall-clock times (CLOCK_REALTIME, microseconds, as in pcap files):
// apply_<n>_start_us/apply_<n>_end_us around the n-th session application;
// <audio|video>_<rx|tx>_<starts|stops> and _<start|stop>_us (the last) of
// the handler's channel start and stop signals; gate_srtp_<k>_us and
// gate_timer_<k>_us when the transmit gate logged its release by the
// peer's first decrypted SRTP packet or by its delay timer.
// Main video: --camera-file F plays the movie F (any file libavformat reads,
// e.g. a YUV4MPEG2 file from `ffmpeg -f lavfi -i testsrc`) as the camera;
// --camera WxH@FPS forces the capture size and rate (the simulated camera
// otherwise). --frames F.y4m sets a consumer video target on the handler at
// every start of receiving video and writes each decoded picture to F.y4m as
// YUV4MPEG2 (the first picture's size makes the header; pictures of another
// size are left out and counted). Status keys: video_frames_written,
// video_frames_skipped, video_rx_width, video_rx_height.
// --aec on|off (off by default) is the application's echo-cancellation
// setting: the handler's audio settings get it (gain control off) and hand
// it to this side's audio unit, the one echo canceller; "aec on|off" changes
// it during the call; the status lines "aec" and "aec_unit" are what the
// handler keeps and what the audio unit last took.

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "CallFakes.h"
#include "DtlsTestSupport.h"
#include "EndpointFakes.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/DtlsChannelHolderView.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/RtpGraphChannelView.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/VideoChannel.h"
#include "LoopbackNetworking.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "TwoPartyTranslator.h"
#include "zor/base/Clock.h"
#include "zor/base/SettingsIO.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/endpoint/WebRTCAudioStream.h"
#include "zor/endpoint/WebRTCVideoStream.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/log/Appender.h"
#include "zor/log/Category.h"
#include "zor/log/ConsoleSTAppender.h"
#include "zor/log/Event.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/DTMFTone.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/SoundException.h"
#include "zor/medialib/UdpRtpInput.h"
#include "zor/medialib/VideoFrameConsumer.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/TLSProfile.h"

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
    // Between the starts of two DTMF digits.
    int dtmfSpacingMs = 200;
    // DTLS-SRTP instead of SDES; ICE over the loopback-only networking.
    bool dtls = false;
    bool ice = false;
    // The handshake waits for the "handshake" command.
    bool dtlsOnCommand = false;
    // Where the DTLS-derived keys are written for the test.
    std::string keysFile;
    // The handshake's keys reach the session on the "keys" command only.
    bool keysOnCommand = false;
    // X-ART on the main video.
    bool xart = false;
    // The decoded main video written as YUV4MPEG2.
    std::string frames;
    // A movie file played as the camera.
    std::string cameraFile;
    // The forced capture size and rate; 0 for none.
    unsigned cameraWidth = 0;
    unsigned cameraHeight = 0;
    unsigned cameraFps = 0;
    // Echo cancellation in the audio unit, through the handler's settings.
    bool aec = false;
};

void Usage() {
    std::cerr << "usage: media_session_peer --dir D --side NAME --peer NAME (--offer|--answer)\n"
                 "       [--audio opus|pcmu] [--srtp] [--rtcp-mux] [--seconds N]\n"
                 "       [--microphone SOURCE] [--speaker SINK] [--video CODECS_DIR]\n"
                 "       [--dtmf-spacing MS]\n"
                 "       [--dtls [--dtls-on-command] [--dtls-keys-on-command] [--keys-file FILE]]\n"
                 "       [--ice]\n"
                 "       [--xart]\n"
                 "control commands: hold, resume, stop, reapply, reoffer, video-port\n"
                 "       [--frames FILE.y4m] [--camera-file FILE] [--camera WxH@FPS]\n"
                 "       [--aec on|off]\n";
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
        } else if (a == "--dtmf-spacing") {
            if (!value(number))
                return false;
            o.dtmfSpacingMs = std::atoi(number.c_str());
            if (o.dtmfSpacingMs < 20 || o.dtmfSpacingMs > 5000)
                return false;
        } else if (a == "--dtls") {
            o.dtls = true;
        } else if (a == "--ice") {
            o.ice = true;
        } else if (a == "--dtls-on-command") {
            o.dtlsOnCommand = true;
        } else if (a == "--keys-file") {
            if (!value(o.keysFile))
                return false;
        } else if (a == "--dtls-keys-on-command") {
            o.keysOnCommand = true;
        } else if (a == "--xart") {
            o.xart = true;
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
        } else if (a == "--aec") {
            std::string onOff;
            if (!value(onOff) || (onOff != "on" && onOff != "off"))
                return false;
            o.aec = onOff == "on";
        } else {
            return false;
        }
    }
    const bool known = o.audio == "opus" || o.audio == "pcmu";
    // One key exchange; the DTLS options only with DTLS.
    // The DTLS manager takes its paths from completed ICE pairs.
    if ((o.dtls && (o.srtp || !o.ice)) ||
        (!o.dtls && (o.dtlsOnCommand || o.keysOnCommand || !o.keysFile.empty()))) {
        return false;
    }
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

// CLOCK_REALTIME in microseconds: the clock of pcap time stamps.
long long RealtimeUs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Keeps the times (from the log events) at which the transmit gate logged
// a release; log events come from any thread.
class GateLog : public zor::log::Appender {
public:
    GateLog() : zor::log::Appender(zor::log::Priority::NotSet) {}
    const char* getType() const override { return "gate"; }
    void DoAppend(const zor::log::EventPtr& event) override {
        if (event->isBinaryData()) {
            return;
        }
        const std::string_view text(event->data(), event->size());
        const long long us = event->GetTime().time_since_epoch().count();
        std::lock_guard lock(m_mutex);
        if (text.starts_with("Incoming (first) SRTP packet.")) {
            m_srtp.push_back(us);
        } else if (text.starts_with("Delay timer expired and not received the remote")) {
            m_timer.push_back(us);
        }
    }
    void Write(std::ostream& out) const {
        std::lock_guard lock(m_mutex);
        for (std::size_t k = 0; k < m_srtp.size(); ++k) {
            out << "gate_srtp_" << k + 1 << "_us=" << m_srtp[k] << "\n";
        }
        for (std::size_t k = 0; k < m_timer.size(); ++k) {
            out << "gate_timer_" << k + 1 << "_us=" << m_timer[k] << "\n";
        }
    }

private:
    mutable std::mutex m_mutex;
    std::vector<long long> m_srtp;
    std::vector<long long> m_timer;
};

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

    // --- iframe ---
public:
    int on_start_channel(bool receive, const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                         const SessionPtr& session) override {
        const int r = DesktopSWEPHandler::on_start_channel(receive, channel, session);
        // The X-ART source description the transmit start just made.
        if (!receive && r == 0 && GetVsrState()) {
            xartSource = GetVsrState()->request;
        }
        return r;
    }
    zm::MSVideoSourceRequest xartSource;

public:
    // The handler's echo cancellation and gain control reach this side's
    // audio unit (whose state starts as `aec`, `agc`) instead of the
    // process-wide one, which drives no device here.
    void UseVoiceProcessing(zm::AudioUnitController* units, bool aec, bool agc) {
        m_voiceUnits = units;
        m_voiceAec = aec;
        m_voiceAgc = agc;
    }
    // Echo cancellation as the audio unit last took it.
    bool UnitAec() const { return m_voiceAec; }

protected:
    void set_voice_processing(bool aec, bool agc) override {
        // The unit restarts on every switch: only a change reaches it.
        if (m_voiceUnits == nullptr || (aec == m_voiceAec && agc == m_voiceAgc)) {
            return;
        }
        try {
            m_voiceUnits->set_voice_processing_sync(aec, agc);
            m_voiceAec = aec;
            m_voiceAgc = agc;
        } catch (const zm::SoundException&) {
            // Logged by the controller, dropped as the process-wide call does.
        }
    }

private:
    zm::AudioUnitController* m_voiceUnits = nullptr;
    bool m_voiceAec = false;
    bool m_voiceAgc = false;
};

// The ICE outcomes of one stream, kept for the peer's ICE driver; made and
// called on the engine thread, where every outcome arrives.
class PeerIceHandlers : public zor::fwt::IceCandidateHandlers {
public:
    using IceCandidateHandlers::IceCandidateHandlers;

    void OnCandidateQuerySucceeded(
        std::vector<zor::fwt::IceCandidate>&,
        std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse>) override {}
    void OnCandidateQueryFailed(zor::fwt::ICEError) override {}
    void OnProbed(const zor::fwt::IceCandidatePair& probe) override { probes.push_back(probe); }
    void OnProbeSucceded(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                         const zor::fwt::IceInetAddress&) override {
        outcomes.emplace_back(std::move(pair), zor::fwt::ICE_SUCCEEDED);
    }
    void OnProbeFailed(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                       zor::fwt::ICEError error) override {
        outcomes.emplace_back(std::move(pair), error);
    }
    bool isApplicationSharing() const override { return false; }

    std::vector<zor::fwt::IceCandidatePair> probes;
    std::vector<std::pair<std::shared_ptr<zor::fwt::IceCandidatePair>, zor::fwt::ICEError>>
        outcomes;
};

// The call as the DTLS manager sees it; on the engine thread.
class PeerDtlsCall : public zor::dtls::DtlsCall {
public:
    explicit PeerDtlsCall(const FilterGraphs::MediaChannelHolder& holder) : m_view(holder) {}
    bool HasEndpoint() const override { return true; }
    zor::dtls::DtlsMediaChannelHolder& GetMediaChannelHolder() override { return m_view; }
    void OnDtlsHandshakeCompleted() override { completed = true; }
    void OnDtlsHandshakingFailure(zor::dtls::DtlsError e) override {
        failed = true;
        error = e;
    }

    bool completed = false;
    bool failed = false;
    zor::dtls::DtlsError error = zor::dtls::DTLS_NOT_COMPLETED;

private:
    FilterGraphs::DtlsChannelHolderView m_view;
};

// A request's entries as "pt:width:height:pixels:mask:min bitrate:aspect"
// joined by ";".
std::string EntriesText(const zm::MSVideoSourceRequest& request) {
    std::string text;
    for (const auto& e : request.entries) {
        if (!text.empty()) {
            text += ";";
        }
        text += std::to_string(e.payload_type) + ":" + std::to_string(e.max_width) + ":" +
                std::to_string(e.max_height) + ":" + std::to_string(e.max_number_of_pixels) + ":" +
                std::to_string(e.framerate_bitmask) + ":" + std::to_string(e.min_bitrate) + ":" +
                std::to_string(e.aspect_ratio_bitmask);
    }
    return text;
}

std::string Joined(const std::vector<long long>& values) {
    std::string text;
    for (long long v : values) {
        text += (text.empty() ? "" : ",") + std::to_string(v);
    }
    return text;
}

// CLOCK_REALTIME in microseconds, as pcap times are.
long long WallMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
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

    // --- DTMF ---
    void SetDtmfMode(const std::string& mode);
    void QueueDigits(const std::string& digits);
    // The next waiting digit, once its time has come.
    void SendDueDigit();
    // On the engine thread.
    void WriteDtmfStatus(std::ostream& out);
    std::vector<zm::DTMFTone> m_dtmfWaiting;
    std::size_t m_dtmfNext = 0;
    Clock::time_point m_dtmfDue;
    int m_dtmfSent = 0;
    // --- stats: statistics lines ---
    // Called on the engine thread, with the handler.
    void SubscribeStatistics();
    void OnStatisticsCollected();
    std::string StatisticsLine();
    const zor::net::EngineClock::time_point m_startedOnEngineClock = zor::net::EngineClock::now();
    std::string m_statistics;  // every line so far
    int m_collections = 0;
    // --- DTLS and ICE ---
    // One stream's ICE: its handlers on the channel's graph and its check
    // list; on the engine thread.
    struct IceLeg {
        std::shared_ptr<endpoint::Stream> stream;
        std::shared_ptr<FilterGraphs::RtpGraphChannelView> view;
        std::shared_ptr<PeerIceHandlers> handlers;
        std::unique_ptr<zor::fwt::IceCheckList> list;
        // The listed pair whose check is out, and the copy it runs on.
        std::shared_ptr<zor::fwt::IceCandidatePair> listed;
        std::shared_ptr<zor::fwt::IceCandidatePair> probe;
        // Nominated pairs by component (RTP 1, RTCP 2).
        std::map<int, zor::fwt::IceCandidatePair> nominated;
        // Controlling: the nomination rounds; controlled: the incoming
        // checks taken.
        int rounds = 0;
        bool done = false;
    };
    static long Since(Clock::time_point start, Clock::time_point at) {
        return at == Clock::time_point{}
                   ? -1
                   : static_cast<long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
    }
    std::vector<std::shared_ptr<endpoint::Stream>> Streams() const;
    // On the engine: host candidates, credentials and checks of every stream.
    bool PrepareIce();
    // On the engine: the peer's credentials and candidates into the check
    // lists.
    void TakeRemoteIce();
    // On the engine: one step of the checks; true once every stream has its
    // pairs.
    bool StepIce();
    void StartDtls();
    // ICE, then DTLS, each completion applied as the call applies it.
    void DriveSecurity();
    void WriteKeys();
    void EndSecurity();

    std::unique_ptr<FilterGraphs::test::ScopedLoopbackNetworking> m_loopbackNetworking;
    std::unique_ptr<FilterGraphs::test::ScopedLoopbackHostAddresses> m_loopbackHosts;
    std::shared_ptr<zor::sip::TLSProfile> m_credentials;
    std::vector<IceLeg> m_ice;
    std::string m_iceState = "off";
    std::string m_icePair;
    std::unique_ptr<PeerDtlsCall> m_dtlsCall;
    std::shared_ptr<zor::dtls::DtlsManager> m_dtls;
    bool m_handshakeAsked = false;
    bool m_keysAsked = false;
    bool m_keysApplied = false;
    Clock::time_point m_start;
    Clock::time_point m_mediaActiveAt;
    Clock::time_point m_iceCompletedAt;
    Clock::time_point m_keysAt;
    // --- iframe ---
    // Engine thread: a picture-loss report for the received main video
    // through its RTCP; false when the negotiated feedback has none.
    bool SendPictureLoss();
    // Raises the scheduled needs that are due.
    void RaiseDueNeeds();
    std::vector<Clock::time_point> m_needsDue;
    std::vector<long long> m_neededUs;
    std::vector<long long> m_refreshUs;  // engine thread
    long long m_requestUs = 0;
    long long m_sendUs = 0;
    int m_lossReports = 0;  // engine thread
    // Main video on a new local socket pair; the old pair stays open until
    // the end.
    bool MoveVideo();
    // Counts and times the handler's channel start and stop signals.
    void ObserveChannels();
    struct ChannelEvent {
        long count = 0;
        long long lastUs = 0;
    };
    std::map<int, std::pair<long long, long long>> m_applyTimes;  // n: start, end
    std::map<std::string, ChannelEvent> m_channelEvents;          // engine thread
    std::vector<boost::signals2::scoped_connection> m_channelSignals;
    std::vector<std::shared_ptr<endpoint::StreamTransportChannels>> m_retiredChannels;
    GateLog* m_gateLog = nullptr;  // owned by the root log category
    // The camera options and the frames target, before media initialisation.
    bool SetUpVideo();
    std::shared_ptr<Y4mFrameWriter> m_frames;
    boost::signals2::scoped_connection m_framesTarget;
};

void Peer::SetDtmfMode(const std::string& mode) {
    zm::DTMFTransmissionMode value;
    if (mode == "automatic") {
        value = zm::DTMF_TRANSMIT_AUTOMATIC;
    } else if (mode == "in-band") {
        value = zm::DTMF_TRANSMIT_INBAND_ONLY;
    } else {
        m_lastError = "unknown DTMF mode " + mode;
        return;
    }
    OnEngine([&] { m_handler->SetDTMFTransmitMode(value); });
}

void Peer::QueueDigits(const std::string& digits) {
    static const std::string kKeys = "0123456789*#ABCD";
    std::vector<zm::DTMFTone> tones;
    for (char c : digits) {
        const auto at = kKeys.find(c);
        if (at == std::string::npos) {
            m_lastError = "not a DTMF digit: " + digits;
            return;
        }
        tones.push_back(static_cast<zm::DTMFTone>(at));
    }
    m_dtmfWaiting.insert(m_dtmfWaiting.end(), tones.begin(), tones.end());
}

void Peer::SendDueDigit() {
    const auto now = Clock::now();
    if (m_dtmfNext >= m_dtmfWaiting.size() || now < m_dtmfDue) {
        return;
    }
    const zm::DTMFTone tone = m_dtmfWaiting[m_dtmfNext++];
    // Only queued in the codec graph: the media thread plays it.
    OnEngine([&] { m_handler->SendDTMFTone(tone, false); });
    ++m_dtmfSent;
    m_dtmfDue = now + std::chrono::milliseconds(m_o.dtmfSpacingMs);
}

void Peer::WriteDtmfStatus(std::ostream& out) {
    out << "dtmf_mode="
        << (m_handler->GetDTMFTransmitMode() == zm::DTMF_TRANSMIT_INBAND_ONLY ? "in-band"
                                                                              : "automatic")
        << "\n";
    std::string type;
    if (auto audio = std::dynamic_pointer_cast<FilterGraphs::AudioChannel>(
            m_handler->GetMediaChannel(zm::MEDIA_STREAM_AUDIO, 0))) {
        type = zm::ToString(audio->GetCodecGraph().get_dtmf_transmission_type());
    }
    out << "dtmf_type=" << type << "\n";
    out << "dtmf_sent=" << m_dtmfSent << "\n";
    out << "dtmf_waiting=" << m_dtmfWaiting.size() - m_dtmfNext << "\n";
}

bool Peer::MoveVideo() {
    auto channels = m_video ? Channels() : nullptr;
    if (!channels) {
        m_lastError = "no new video socket pair";
        return false;
    }
    OnEngine([&] {
        m_retiredChannels.push_back(m_video->GetTransportChannels());
        m_video->SetTransportChannels(channels);
    });
    return true;
}

void Peer::ObserveChannels() {
    const std::pair<HardwareHandler::started_signal*, std::string> signals[] = {
        {&m_handler->audio_started, "audio_%_start"},
        {&m_handler->audio_stopped, "audio_%_stop"},
        {&m_handler->video_started, "video_%_start"},
        {&m_handler->video_stopped, "video_%_stop"},
    };
    for (const auto& [signal, pattern] : signals) {
        m_channelSignals.emplace_back(signal->connect([this, pattern](bool receive) {
            std::string key = pattern;
            key.replace(key.find('%'), 1, receive ? "rx" : "tx");
            ChannelEvent& event = m_channelEvents[key];
            ++event.count;
            event.lastUs = RealtimeUs();
        }));
    }
}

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
        m_audio = m_o.dtls
                      ? std::make_shared<endpoint::WebRTCAudioStream>(codecs, channels, KDMM_ALL)
                      : std::make_shared<endpoint::AudioStream>(codecs, channels, KDMM_ALL);
        using endpoint::CodecSettings;
        m_audio->GetOfferedCodecs() = {
            m_o.audio == "pcmu" ? endpoint::Codec{"PCMU", CodecSettings::AUDIO_PCMU, true}
                                : endpoint::Codec{"opus", CodecSettings::AUDIO_OPUS, true},
            endpoint::Codec{"telephone-event", CodecSettings::AUDIO_TELEPHONE_EVENT, true}};
        Secure(*m_audio);
        m_audio->make_payload_list();
        m_session->AddStream(m_audio);
        if (m_o.video) {
            if (m_o.dtls) {
                m_video = std::make_shared<endpoint::WebRTCVideoStream>(
                    zm::MEDIA_STREAM_VIDEO, codecs, videoChannels, KDMM_ALL,
                    std::make_shared<endpoint::MaxPerformanceInfo>());
            } else {
                m_video = std::make_shared<endpoint::VideoStream>(
                    zm::MEDIA_STREAM_VIDEO, 0, codecs, videoChannels, KDMM_ALL,
                    std::make_shared<endpoint::MaxPerformanceInfo>());
            }
            m_video->GetOfferedCodecs() = {
                endpoint::Codec{"H264", CodecSettings::VIDEO_H264, true}};
            Secure(*m_video);
            m_video->make_payload_list();
            m_session->AddStream(m_video);
        }
    });
}

void Peer::Secure(endpoint::Stream& stream) const {
    if (m_o.dtls) {
        // Our certificate's fingerprint instead of keys.
        stream.SetEncryptionPolicy(1);
        stream.SetTransport("UDP/TLS/RTP/SAVPF");
        stream.SetLocalFingerprint(m_credentials);
    } else if (m_o.srtp) {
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
            if (m_o.ice && !PrepareIce()) {
                return false;
            }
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
        // A new stream answering gathers afresh.
        if (m_o.ice && n == 1 && code == 0) {
            if (!PrepareIce()) {
                return false;
            }
            TakeRemoteIce();
        }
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
            if (m_o.ice && n == 1 && code == 0) {
                TakeRemoteIce();
            }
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
        const long long start = RealtimeUs();
        const int r = OnEngine([&] { return m_handler->OnUpdatedMediaSession(); });
        ++m_applied;
        m_applyTimes[m_applied] = {start, RealtimeUs()};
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
    const long long start = RealtimeUs();
    const KDTError r = OnEngine([&] { return m_handler->MediaActive(); });
    ++m_applied;
    m_applyTimes[m_applied] = {start, RealtimeUs()};
    if (r != KDTError::OK) {
        ++m_applyFailures;
        m_lastError = "MediaActive failed: " + std::to_string(r.GetCode());
        return false;
    }
    m_mediaActive = true;
    m_mediaActiveAt = Clock::now();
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
        } else if (command.rfind("dtmf-mode ", 0) == 0) {
            SetDtmfMode(command.substr(10));
        } else if (command.rfind("dtmf ", 0) == 0) {
            QueueDigits(command.substr(5));
        } else if (command == "handshake") {
            m_handshakeAsked = true;
        } else if (command == "keys") {
            m_keysAsked = true;
        } else if (command == "request-iframe") {
            m_requestUs = WallMicros();
            if (!OnEngine([&] { return SendPictureLoss(); })) {
                m_lastError = "no picture-loss report sent";
            }
        } else if (command == "send-iframe") {
            m_sendUs = WallMicros();
            OnEngine([&] { m_handler->send_video_iframe(); });
        } else if (command.rfind("iframe-needed ", 0) == 0) {
            const auto now = Clock::now();
            std::istringstream offsets(command.substr(14));
            for (std::string ms; std::getline(offsets, ms, ',');) {
                m_needsDue.push_back(now + std::chrono::milliseconds(std::atoi(ms.c_str())));
            }
            std::sort(m_needsDue.begin(), m_needsDue.end());
        } else if (command == "reapply") {
            // The same negotiated session once more, without an exchange.
            if (m_mediaActive) {
                Apply();
            } else {
                m_lastError = "reapply before media is active";
            }
        } else if (command == "reoffer") {
            WriteOffer(m_exchanges + 1);
        } else if (command == "video-port") {
            if (MoveVideo()) {
                WriteOffer(m_exchanges + 1);
            }
        } else if (command == "aec on" || command == "aec off") {
            // The application changing its echo setting during the call.
            OnEngine([&] {
                zm::AudioSettings settings = m_handler->GetAudioSettings();
                settings.AEC = command == "aec on";
                m_handler->SetAudioSettings(settings);
            });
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
    if (m_o.dtls || m_o.ice) {
        DriveSecurity();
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
        WriteDtmfStatus(out);
        out << "dtls=" << (m_audio && m_audio->GetRemoteFingerprint() ? 1 : 0) << "\n";
        out << "dtls_role="
            << (!m_audio || !m_o.dtls                                   ? ""
                : m_audio->GetSetupRole() == zor::sip::SdpSetup::ACTIVE ? "client"
                                                                        : "server")
            << "\n";
        out << "dtls_state="
            << (m_audio ? zor::dtls::dtlsStreamState2str(m_audio->GetDtlsStream()->state) : "")
            << "\n";
        out << "ice_state=" << m_iceState << "\n";
        out << "ice_candidates="
            << (m_audio && m_o.ice ? m_audio->GetIceStream()->localCandidates.size() : 0) << "\n";
        out << "ice_pair=" << m_icePair << "\n";
        out << "media_active_at_ms=" << Since(m_start, m_mediaActiveAt) << "\n";
        out << "ice_completed_at_ms=" << Since(m_start, m_iceCompletedAt) << "\n";
        out << "srtp_keys_at_ms=" << Since(m_start, m_keysAt) << "\n";
        const char* names[2] = {"audio", "video"};
        for (int k = 0; k < 2; ++k) {
            std::uint64_t tx = 0;
            std::uint64_t rx = 0;
            if (auto channel = m_handler->GetMediaChannel(
                    k == 0 ? zm::MEDIA_STREAM_AUDIO : zm::MEDIA_STREAM_VIDEO, 0)) {
                if (auto* graph = channel->GetRTPGraph()) {
                    tx = graph->srtp_encrypter().dropped_packets();
                    rx = graph->srtp_decrypter().dropped_packets();
                }
            }
            out << names[k] << "_tx_held_back=" << tx << "\n";
            out << names[k] << "_rx_held_back=" << rx << "\n";
        }
        // --- iframe ---
        const auto& session = m_handler->GetMediaSession();
        const auto video = session ? session->video.find(zm::MEDIA_STREAM_VIDEO, 0) : nullptr;
        out << "video_tx_pt=" << (video ? int{video->transmit_codec.payload_type} : -1) << "\n";
        out << "xart="
            << (video && zor::sip::SdpMediaChannel::is_art_enabled(video->rtcp_feedback) ? 1 : 0)
            << "\n";
        out << "xart_source=" << EntriesText(m_handler->xartSource) << "\n";
        const auto& vsr = m_handler->GetVsrState();
        out << "vsr_request=" << (vsr ? EntriesText(vsr->request) : "") << "\n";
        out << "iframe_refresh_us=" << Joined(m_refreshUs) << "\n";
        out << "iframe_loss_reports=" << m_lossReports << "\n";
        // The requester's last request (at first its construction), on the
        // wall clock.
        const auto since =
            zor::base::MonotonicNow() - m_handler->GetIFrameRequester().GetLastRequestTime();
        out << "iframe_last_request_us="
            << WallMicros() - std::chrono::duration_cast<std::chrono::microseconds>(since).count()
            << "\n";
        for (const auto& [n, times] : m_applyTimes) {
            out << "apply_" << n << "_start_us=" << times.first << "\n";
            out << "apply_" << n << "_end_us=" << times.second << "\n";
        }
        for (const auto& [key, event] : m_channelEvents) {
            out << key << "s=" << event.count << "\n";
            out << key << "_us=" << event.lastUs << "\n";
        }
        if (m_gateLog != nullptr) {
            m_gateLog->Write(out);
        }
        if (m_frames) {
            const auto c = m_frames->Get();
            out << "video_frames_written=" << c.written << "\n";
            out << "video_frames_skipped=" << c.skipped << "\n";
            out << "video_rx_width=" << c.width << "\n";
            out << "video_rx_height=" << c.height << "\n";
        }
        out << "aec=" << (m_handler->GetAudioSettings().AEC ? 1 : 0) << "\n";
        out << "aec_unit=" << (m_handler->UnitAec() ? 1 : 0) << "\n";
    });
    out << "iframe_request_us=" << m_requestUs << "\n";
    out << "iframe_send_us=" << m_sendUs << "\n";
    out << "iframe_needed_us=" << Joined(m_neededUs) << "\n";
    out << "exchanges=" << m_exchanges << "\n";
    out << "acknowledged=" << m_acknowledged << "\n";
    out << "applied=" << m_applied << "\n";
    out << "apply_failures=" << m_applyFailures << "\n";
    out << "controls_done=" << m_controlDone << "\n";
    out << "error=" << m_lastError << "\n";
    WriteWhole(Path(m_o.side + ".status"), out.str());
}

int Peer::Run() {
    m_start = Clock::now();
    m_end = Clock::now() + std::chrono::seconds(m_o.seconds);

    auto& root = zor::log::Category::GetRoot();
    root.AddAppender(
        std::make_unique<zor::log::ConsoleSTAppender>(zor::log::Priority::Trace, true));
    root.SetPriority(std::getenv("MEDIA_SESSION_PEER_TRACE") ? zor::log::Priority::Trace
                                                             : zor::log::Priority::Debug);
    auto gateLog = std::make_unique<GateLog>();
    m_gateLog = gateLog.get();
    root.AddAppender(std::move(gateLog));

    // The microphone and speaker of this side's PulseAudio daemon (PULSE_SERVER).
    m_audioUnits =
        std::make_unique<zm::AudioUnitController>(zm::AudioUnitPlatform::MakePulseAudio());
    m_audioUnits->set_voice_processing_sync(false, false);
    zm::AudioDeviceFactory::SetInstance(
        std::make_shared<zm::AudioUnitDeviceFactory>(m_audioUnits.get()));

    m_engine = IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    // Media sockets run in the class of the engine's call dispatchers
    // (CallNetworkIODispatcherPool).
    m_network = IOChannelDispatcher::Create("network", zor::base::Thread::Highest);
    m_translator = std::make_unique<endpoint::test::TwoPartyTranslator>(m_o.side, kLoopback);
    m_endpoint.policy.audio = true;
    m_endpoint.policy.video = m_o.video;
    if (m_o.video && !zm::Codecs::load(m_o.codecs)) {
        std::cerr << "media_session_peer: no codec kit in " << m_o.codecs << std::endl;
        return 2;
    }
    m_endpoint.ipv4 = zor::net::inet_address::from_string("127.0.0.1");
    m_call.networkDispatcher = m_network;
    if (m_o.ice) {
        // Candidates from 127.0.0.1 alone.
        m_loopbackNetworking = std::make_unique<FilterGraphs::test::ScopedLoopbackNetworking>();
        m_loopbackHosts = std::make_unique<FilterGraphs::test::ScopedLoopbackHostAddresses>();
    }
    if (m_o.dtls) {
        m_credentials = zor::dtls::test::MakeCredentials();
    }

    BuildSession();
    // --- iframe ---
    OnEngine([&] {
        if (m_o.xart && m_video) {
            m_video->enable_art(true);
        }
    });
    // The handler's requests to the far end leave through the video RTCP.
    m_call.onIntraframeRefresh = [this] {
        m_refreshUs.push_back(WallMicros());
        SendPictureLoss();
    };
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
        // The application's echo setting, gain control off: the handler hands
        // both to the audio unit now and with each new audio graph.
        m_handler->UseVoiceProcessing(m_audioUnits.get(), false, false);
        zm::AudioSettings audioSettings;
        audioSettings.AEC = m_o.aec;
        audioSettings.MicGainCtrl = false;
        m_handler->SetAudioSettings(audioSettings);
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
    } else {
        OnEngine([&] { ObserveChannels(); });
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
        SendDueDigit();
        RaiseDueNeeds();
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
    EndSecurity();
    OnEngine([&] {
        m_handler->SetCurrentCall(nullptr);
        m_call.channelHolder.reset();
        m_call.session.reset();
        m_handler.reset();
    });
    m_network->SyncCall([&] {
        m_retiredChannels.clear();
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

// --- DTLS and ICE ---

std::vector<std::shared_ptr<endpoint::Stream>> Peer::Streams() const {
    std::vector<std::shared_ptr<endpoint::Stream>> all;
    if (m_audio) {
        all.push_back(m_audio);
    }
    if (m_video) {
        all.push_back(m_video);
    }
    return all;
}

bool Peer::PrepareIce() {
    std::random_device random;
    const auto token = [&random](std::size_t n) {
        static const char kChars[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            text += kChars[random() % 64];
        }
        return text;
    };
    m_ice.clear();
    for (const auto& stream : Streams()) {
        IceLeg leg;
        leg.stream = stream;
        auto channel = m_call.channelHolder ? m_call.channelHolder->GetMediaChannel(
                                                  stream->GetKind(), stream->GetIndex())
                                            : nullptr;
        if (!channel) {
            m_lastError = "no channel for ICE";
            return false;
        }
        leg.view = FilterGraphs::RtpGraphChannelView::Of(channel);
        const std::uint64_t tieBreaker = (std::uint64_t{random()} << 32) | random();
        leg.handlers = std::make_shared<PeerIceHandlers>(leg.view, stream, m_o.offerer, tieBreaker);
        endpoint::IceStream& ice = *stream->GetIceStream();
        ice.localUserFragment = token(8);
        ice.localPassword = token(24);
        if (!leg.handlers->SetConnCheckCredentials(ice.localUserFragment, ice.localPassword)) {
            m_lastError = "no graph for ICE checks";
            return false;
        }
        // Host candidates only: no STUN or TURN server.
        zor::fwt::IceCandidateQueryHandler query;
        stream->QueryIceHostCandidates(query);
        ice.localCandidates.clear();
        ice.defaultCandidates.clear();
        for (zor::fwt::IceCandidate candidate : query.candidates) {
            candidate.foundation = "1";
            // RFC 5245 4.1.2.1: host type preference 126, local 65535.
            candidate.priority = (126u << 24) | (65535u << 8) | (256u - candidate.component);
            auto shared = std::make_shared<zor::fwt::IceCandidate>(candidate);
            ice.localCandidates.push_back(shared);
            ice.defaultCandidates.push_back(shared);
        }
        if (ice.localCandidates.empty()) {
            m_lastError = "no host candidates";
            return false;
        }
        ice.state = endpoint::IceStream::FRESH;
        m_ice.push_back(std::move(leg));
    }
    m_iceState = "gathered";
    return true;
}

void Peer::TakeRemoteIce() {
    for (IceLeg& leg : m_ice) {
        endpoint::IceStream& ice = *leg.stream->GetIceStream();
        if (ice.remoteCredentials.empty()) {
            m_iceState = "failed";
            m_lastError = "the peer offers no ICE";
            return;
        }
        const endpoint::IceStream::RemoteCredentials& remote =
            ice.remoteCredentials.begin()->second;
        leg.handlers->updateICERemoteUsers({remote.userFragment});
        leg.handlers->SetProvisional(false);
        leg.list = std::make_unique<zor::fwt::IceCheckList>(m_o.offerer, 0);
        const bool mux = leg.stream->IsRtcpMuxInUse();
        for (const auto& local : ice.localCandidates) {
            if (mux && local->component != zor::fwt::ICE_RTP) {
                continue;
            }
            for (const auto& far : remote.candidates) {
                if (far->component == local->component &&
                    far->address.is_v4() == local->address.is_v4()) {
                    leg.list->addIceCandidatePair(zor::fwt::IceCandidatePair(
                        *local, *far, {remote.userFragment, remote.password}, m_o.offerer));
                }
            }
        }
    }
    m_iceState = "checking";
}

bool Peer::StepIce() {
    bool all = true;
    for (IceLeg& leg : m_ice) {
        if (leg.done || !leg.list) {
            all = all && leg.done;
            continue;
        }
        const std::size_t components = leg.stream->IsRtcpMuxInUse() ? 1 : 2;
        if (m_o.offerer) {
            // The controlling side checks what its list gives next;
            // nominated pairs come back as triggered checks.
            if (leg.probe) {
                auto& outcomes = leg.handlers->outcomes;
                const auto it = std::find_if(outcomes.begin(), outcomes.end(),
                                             [&](const auto& o) { return o.first == leg.probe; });
                if (it == outcomes.end()) {
                    all = false;
                    continue;
                }
                const zor::fwt::ICEError result = it->second;
                outcomes.erase(it);
                if (result == zor::fwt::ICE_SUCCEEDED) {
                    leg.list->candidatePairSucceeded(leg.listed);
                } else {
                    leg.list->candidatePairFailed(leg.listed, result);
                }
                leg.listed.reset();
                leg.probe.reset();
            }
            if (leg.list->has_completed_pairs_for_all_components()) {
                for (const auto& pair : leg.list->get_best_completed_pairs()) {
                    leg.nominated[pair->local.component] = *pair;
                }
                leg.done = leg.nominated.size() >= components;
            } else if (auto next = leg.list->getNextCandidatePair()) {
                leg.listed = next;
                leg.probe = std::make_shared<zor::fwt::IceCandidatePair>(*next);
                leg.handlers->ConnectivityProbe(leg.probe);
            } else if (++leg.rounds <= 8) {
                leg.list->nominatePairs(leg.stream->GetMediaName(),
                                        zor::log::Category::GetInstance("peer.ice"));
            } else {
                m_iceState = "failed";
                m_lastError = "no ICE pair completed";
            }
        } else {
            // The controlled side takes the nominated checks that arrived.
            const auto& probes = leg.handlers->probes;
            for (; static_cast<std::size_t>(leg.rounds) < probes.size(); ++leg.rounds) {
                const zor::fwt::IceCandidatePair& probe = probes[leg.rounds];
                leg.list->candidatePairProbed(probe);
                if (probe.nominated) {
                    if (auto pair = leg.list->findFromRemotePair(probe)) {
                        leg.nominated[pair->local.component] = *pair;
                    }
                }
            }
            leg.done = leg.nominated.size() >= components;
        }
        all = all && leg.done;
    }
    return all && !m_ice.empty();
}

void Peer::StartDtls() {
    OnEngine([&] {
        m_dtlsCall = std::make_unique<PeerDtlsCall>(*m_call.channelHolder);
        // The answerer of an actpass offer is the client.
        const bool client = m_audio->GetSetupRole() == zor::sip::SdpSetup::ACTIVE;
        m_dtls = std::make_shared<zor::dtls::DtlsManager>(*m_dtlsCall, client);
        m_dtls->DoHandshaking(m_session);
    });
}

void Peer::DriveSecurity() {
    if (!m_mediaActive) {
        return;
    }
    if (m_o.ice && m_iceCompletedAt == Clock::time_point{}) {
        if (m_iceState == "failed") {
            return;
        }
        if (!OnEngine([&] { return StepIce(); })) {
            if (m_iceState != "failed" && Clock::now() > m_mediaActiveAt + 30s) {
                m_iceState = "failed";
                m_lastError = "ICE did not complete in 30 s";
            }
            if (m_iceState == "failed") {
                ++m_applyFailures;
            }
            return;
        }
        // As the call on ICE completion: the nominated pairs into the
        // streams, then the session again.
        OnEngine([&] {
            for (IceLeg& leg : m_ice) {
                endpoint::IceStream& ice = *leg.stream->GetIceStream();
                ice.selectedPairs.clear();
                zor::fwt::IceCandidatePair rtp;
                zor::fwt::IceCandidatePair rtcp;
                for (const auto& [component, pair] : leg.nominated) {
                    zor::fwt::IceCandidatePair chosen = pair;
                    chosen.state = zor::fwt::ICE_PAIR_COMPLETED;
                    (component == zor::fwt::ICE_RTCP ? rtcp : rtp) = chosen;
                    endpoint::IceStream::SelectedPair selected;
                    selected.component = component;
                    selected.local = std::make_shared<zor::fwt::IceCandidate>(chosen.local);
                    selected.remoteAddress = chosen.remote.address;
                    ice.selectedPairs.push_back(selected);
                }
                leg.stream->SetIcePairs(rtp, rtcp);
                ice.state = endpoint::IceStream::COMPLETED;
                if (leg.stream == m_audio) {
                    m_icePair =
                        rtp.local.address.to_string() + "->" + rtp.remote.address.to_string();
                }
            }
        });
        m_iceState = "completed";
        m_iceCompletedAt = Clock::now();
        Apply();
        return;
    }
    if (!m_o.dtls || m_keysApplied) {
        return;
    }
    if (!m_dtls) {
        if (!m_o.dtlsOnCommand || m_handshakeAsked) {
            StartDtls();
        }
        return;
    }
    bool completed = false;
    bool failed = false;
    zor::dtls::DtlsError error = zor::dtls::DTLS_NOT_COMPLETED;
    OnEngine([&] {
        completed = m_dtlsCall->completed;
        failed = m_dtlsCall->failed;
        error = m_dtlsCall->error;
    });
    if (completed && m_o.keysOnCommand && !m_keysAsked) {
        return;
    }
    if (completed) {
        // As the call on DTLS completion: every stream has its keys.
        m_keysApplied = true;
        if (Apply()) {
            m_keysAt = Clock::now();
        }
        WriteKeys();
    } else if (failed) {
        m_keysApplied = true;
        ++m_applyFailures;
        m_lastError = std::string("DTLS failed: ") + zor::dtls::dtlsError2str(error);
    }
}

void Peer::WriteKeys() {
    if (m_o.keysFile.empty()) {
        return;
    }
    std::string text;
    OnEngine([&] {
        for (const auto& stream : Streams()) {
            const std::string kind = stream == m_audio ? "audio" : "video";
            for (const auto& [what, profile] : {std::pair{"tx", stream->GetSelectedSrtpProfile()},
                                                std::pair{"rx", stream->GetRemoteSrtpProfile()}}) {
                if (profile && profile->key) {
                    text += kind + "_" + what + "=" + profile->key->getKeyInBase64() + "\n";
                }
            }
        }
    });
    WriteWhole(m_o.keysFile, text);
}

void Peer::EndSecurity() {
    OnEngine([&] {
        m_dtls.reset();
        for (IceLeg& leg : m_ice) {
            if (leg.handlers) {
                leg.handlers->terminateProbing("");
            }
        }
        m_ice.clear();
        m_dtlsCall.reset();
    });
}

// --- iframe ---

bool Peer::SendPictureLoss() {
    const auto channel = m_handler->GetMediaChannel(zm::MEDIA_STREAM_VIDEO, 0);
    auto* graph =
        channel ? dynamic_cast<FilterGraphs::UdpRtpGraph*>(channel->GetRTPGraph()) : nullptr;
    if (graph == nullptr) {
        return false;
    }
    zm::UdpRtpInput& input = graph->udp_input();
    zm::ReceptionReportSink* rtcp = input.rtcp_controller;
    // Without PLI or FIR the input would hand the need back to the handler.
    if (rtcp == nullptr || !rtcp->takes_loss_reports()) {
        return false;
    }
    const auto sources = input.get_active_ssrc_set(true);
    const auto& session = m_handler->GetMediaSession();
    const auto video = session ? session->video.find(zm::MEDIA_STREAM_VIDEO, 0) : nullptr;
    if (sources.empty() || !video) {
        return false;
    }
    rtcp->report_packet_loss(*sources.begin(), video->transmit_codec.payload_type,
                             video->transmit_codec.payload_class, 0);
    ++m_lossReports;
    return true;
}

void Peer::RaiseDueNeeds() {
    const auto now = Clock::now();
    while (!m_needsDue.empty() && m_needsDue.front() <= now) {
        m_needsDue.erase(m_needsDue.begin());
        m_neededUs.push_back(WallMicros());
        // As a receive graph asks: any thread, posted by the handler.
        m_handler->on_iframe_needed(0, 0);
    }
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage();
        return 2;
    }
    return Peer(std::move(options)).Run();
}
