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
//                                         "aec on", "aec off")
//   <side>.status                         rewritten every 200 ms: key=value
//                                         lines (state, exchanges, packets)
// Every wait is bounded by --seconds; the process ends on "stop" or then.
//
// --aec on|off (off by default) is the application's echo-cancellation
// setting: the handler's audio settings get it (gain control off) and hand
// it to this side's audio unit, the one echo canceller; "aec on|off" changes
// it during the call; the status lines "aec" and "aec_unit" are what the
// handler keeps and what the audio unit last took.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "CallFakes.h"
#include "EndpointFakes.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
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
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/SoundException.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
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
    // Echo cancellation in the audio unit, through the handler's settings.
    bool aec = false;
};

void Usage() {
    std::cerr << "usage: media_session_peer --dir D --side NAME --peer NAME (--offer|--answer)\n"
                 "       [--audio opus|pcmu] [--srtp] [--rtcp-mux] [--seconds N]\n"
                 "       [--microphone SOURCE] [--speaker SINK] [--video CODECS_DIR]\n"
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
        out << "aec=" << (m_handler->GetAudioSettings().AEC ? 1 : 0) << "\n";
        out << "aec_unit=" << (m_handler->UnitAec() ? 1 : 0) << "\n";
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage();
        return 2;
    }
    return Peer(std::move(options)).Run();
}
