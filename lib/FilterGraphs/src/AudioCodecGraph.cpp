#include "FilterGraphs/AudioCodecGraph.h"

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/CodecAvailability.h"
#include "zor/log/Category.h"
#include "zor/medialib/AudioDecoderChain.h"
#include "zor/medialib/AudioPutStyleRebufferer.h"
#include "zor/medialib/DTMFEventFilter.h"
#include "zor/medialib/DTMFEventSyncCache.h"
#include "zor/medialib/DTMFOverlayFilter.h"
#include "zor/medialib/DTMFPutBufferPinSplitter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/G711EncoderFilter.h"
#include "zor/medialib/G722EncoderFilterIPP.h"
#include "zor/medialib/G722P1CEncoderFilter.h"
#include "zor/medialib/OpusEncoderFilter.h"
#include "zor/medialib/PassThruSourceFilter.h"
#include "zor/medialib/PutBufferPinSplitter.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/SILKEncoderFilter.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/SilkSdk.h"
#include "zor/medialib/UpDownsampleFilter.h"
#include "zor/medialib/WaveFilePassThruWriter.h"
#include "zor/medialib/audio_frame_skipper.h"
#include "zor/medialib/audio_level_analyzer.h"
#include "zor/medialib/cn_on_mute_filter.h"
#include "zor/medialib/dtmf_event_decoder_filter.h"
#include "zor/medialib/pin_overrider.h"
#include "zor/medialib/put_buffer_y_connector.h"
#include "zor/medialib/restore_audio_level_filter.h"
#include "zor/medialib/rtp_ext/active_speaker_handler.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace FilterGraphs {

using namespace zor::medialib;

namespace {

constexpr std::uint32_t kTransmitRate = 16000;
constexpr int kPacketTimeMs = 20;
constexpr unsigned kDefaultSkipIntervalMs = 1000;

// The key read when set, before the post-decoder tap's own key.
const std::string kDecodedAudioOutputKey = "DecodedAudioOutput";

// Local time to the second, so that two calls within a minute differ.
std::string WaveTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[48];
    std::snprintf(text, sizeof(text), "%02u-%02u-%04u--%02u%02u%02u",
                  static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                  static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_hour),
                  static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
    return text;
}

// Process-wide, so two graphs started in the same second never share a file.
std::atomic<unsigned> g_waveCounter{0};

std::string Trim(const std::string& text) {
    static const char* const kBlanks = " \t\n\f\r";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// A suffix names no directory: its '/' and ".." go.
std::string SanitizeSuffix(const std::string& suffix) {
    std::string out;
    for (char c : suffix) {
        if (c != '/') {
            out.push_back(c);
        }
    }
    for (auto at = out.find(".."); at != std::string::npos; at = out.find("..")) {
        out.erase(at, 2);
    }
    return out;
}

const char* EncodingName(PayloadClass c) {
    return get_encoding_name(c).c_str();
}

}  // namespace

struct AudioCodecGraph::Filters {
    explicit Filters(const std::shared_ptr<audio_level_analyzer>& analyzer)
        : level(analyzer), decoders(analyzer) {}

    std::shared_ptr<audio_level_analyzer> level;
    rtp_ext::active_speaker_handler speaker;
    PutBufferPinSplitter splitter{"medialib.PutBufferPinSplitter"};
    AudioDecoderChain decoders;
    dtmf_event_decoder_filter eventDecoder;
    std::shared_ptr<DTMFEventSyncCache> syncCache =
        std::make_shared<DTMFEventSyncCache>(kDefaultSkipIntervalMs);
    WaveFilePassThruWriter postDecoderTap;
    audio_frame_skipper skipper;
    put_buffer_y_connector rxJoiner;
    WaveFilePassThruWriter postSkipperTap;
    UpDownsampleFilter rxResampler;
    DTMFOverlayFilter rxToneOverlay;
    WaveFilePassThruWriter postResampleTap;

    restore_audio_level_filter levelRestorer;
    WaveFilePassThruWriter preResampleTap;
    UpDownsampleFilter txResampler;
    AudioPutStyleRebufferer rebufferer;
    PassThruSourceFilter txPassThru;
    DTMFPutBufferPinSplitter dtmfSplitter;
    DTMFEventFilter eventGenerator;
    DTMFOverlayFilter inbandGenerator;
    put_buffer_y_connector dtmfJoiner;
    WaveFilePassThruWriter preEncoderTap;
    G711EncoderFilter g711;
    G722EncoderFilterIPP g722;
    G722P1CEncoderFilter g7221At32k{true};
    G722P1CEncoderFilter g7221At16k{false};
    OpusEncoderFilter opus;
    // Built when SILK is first selected, on the SDK installed then.
    std::unique_ptr<SILKEncoderFilter> silk;
    cn_on_mute_filter cn;
    put_buffer_y_connector outJoiner;
    PassThruSourceFilter txOutput;

    Codec current;
    AudioEncoderFilter* encoder = &g722;
};

AudioCodecGraph::AudioCodecGraph()
    : m_filters(std::make_unique<Filters>(audio_level_analyzer::create())),
      m_category(zor::log::Category::GetInstance("audioCodecGraph")) {
    Filters& f = *m_filters;
    f.rxJoiner.name = "put_buffer_y_connector";
    f.dtmfJoiner.name = "put_buffer_y_connector";
    f.outJoiner.name = "put_buffer_y_connector";
    ShouldAlwaysSucceed(f.splitter.add_pin_to_back(OUT_PIN_NAME, true));
    // The joiner's inputs exist only once named.
    ShouldAlwaysSucceed(f.rxJoiner.AddPin(IN_PIN_NAME));

    // Receive side.
    ShouldAlwaysSucceed(connect_out_to_in(&f.speaker, OUT_PIN_NAME, IN_PIN_NAME, &f.splitter));
    ShouldAlwaysSucceed(connect_out_to_in(&f.splitter, OUT_PIN_NAME, IN_PIN_NAME, &f.decoders));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.decoders, OUT_PIN_NAME, IN_PIN_NAME, &f.postDecoderTap));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.postDecoderTap, OUT_PIN_NAME, IN_PIN_NAME, &f.skipper));
    ShouldAlwaysSucceed(connect_out_to_in(&f.skipper, OUT_PIN_NAME, IN_PIN_NAME, &f.rxJoiner));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.rxJoiner, OUT_PIN_NAME, IN_PIN_NAME, &f.postSkipperTap));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.postSkipperTap, OUT_PIN_NAME, IN_PIN_NAME, &f.rxResampler));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.rxResampler, OUT_PIN_NAME, IN_PIN_NAME, &f.rxToneOverlay));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.rxToneOverlay, OUT_PIN_NAME, IN_PIN_NAME, &f.postResampleTap));

    // DTMF stage.
    ShouldAlwaysSucceed(connect_out_to_in(&f.dtmfSplitter, DTMF_EVENT_OUT_PIN_NAME, IN_PIN_NAME,
                                          &f.eventGenerator));
    ShouldAlwaysSucceed(connect_out_to_in(&f.dtmfSplitter, DTMF_INBAND_OUT_PIN_NAME, IN_PIN_NAME,
                                          &f.inbandGenerator));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.txPassThru, OUT_PIN_NAME, IN_PIN_NAME, &f.dtmfSplitter));
    ShouldAlwaysSucceed(f.dtmfJoiner.AddPin(DTMF_EVENT_IN_PIN_NAME));
    ShouldAlwaysSucceed(f.dtmfJoiner.AddPin(DTMF_INBAND_IN_PIN_NAME));
    ShouldAlwaysSucceed(connect_out_to_in(&f.inbandGenerator, OUT_PIN_NAME, DTMF_INBAND_IN_PIN_NAME,
                                          &f.dtmfJoiner));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.eventGenerator, OUT_PIN_NAME, DTMF_EVENT_IN_PIN_NAME, &f.dtmfJoiner));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.dtmfJoiner, OUT_PIN_NAME, IN_PIN_NAME, &f.preEncoderTap));

    // Transmit side.
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.levelRestorer, OUT_PIN_NAME, IN_PIN_NAME, &f.preResampleTap));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.preResampleTap, OUT_PIN_NAME, IN_PIN_NAME, &f.txResampler));
    ShouldAlwaysSucceed(
        connect_out_to_in(&f.txResampler, OUT_PIN_NAME, IN_PIN_NAME, &f.rebufferer));
    ShouldAlwaysSucceed(connect_out_to_in(&f.rebufferer, OUT_PIN_NAME, IN_PIN_NAME, &f.txPassThru));
    ShouldAlwaysSucceed(connect_out_to_in(&f.preEncoderTap, OUT_PIN_NAME, IN_PIN_NAME, &f.g722));
    {
        pin_overrider encoded(&f.levelRestorer, IN_ENCODED_PIN_NAME, OUT_ENCODED_PIN_NAME);
        ShouldAlwaysSucceed(connect_out_to_in(&f.g722, OUT_PIN_NAME, IN_PIN_NAME, &encoded));
        ShouldAlwaysSucceed(connect_out_to_in(&encoded, OUT_PIN_NAME, IN_PIN_NAME, &f.txOutput));
    }

    f.txResampler.out_clock_rate = kTransmitRate;
    f.rebufferer.SetDesiredFrameDuration(static_cast<float>(kPacketTimeMs));
    f.eventDecoder.set_sync_cache(f.syncCache);
    f.cn.SetPType(cn_on_mute_filter::kNoPayloadType);
}

AudioCodecGraph::~AudioCodecGraph() = default;

Filter& AudioCodecGraph::GetReceiveInput() {
    return m_filters->speaker;
}

Filter& AudioCodecGraph::GetTransmitOutput() {
    return m_filters->txOutput;
}

zor::net::IOChannelDispatcher* AudioCodecGraph::GetPlayoutDispatcherForTest() {
    return m_filters->skipper.GetDispatcherForTest();
}

void AudioCodecGraph::ConnectWith(UdpRtpGraph& graph) {
    Filters& f = *m_filters;
    ShouldAlwaysSucceed(graph.connect_rtp_input_to(f.speaker));
    ShouldAlwaysSucceed(graph.connect_input_to_dtmf(f.eventDecoder));
    ShouldAlwaysSucceed(graph.connect_to_output(f.txOutput));
    ShouldAlwaysSucceed(graph.ConnectDTMFToOutput(f.eventGenerator));
}

void AudioCodecGraph::ConnectWith(RTPGraph& graph) {
    Filters& f = *m_filters;
    ShouldAlwaysSucceed(graph.connect_rtp_input_to(f.speaker));
    ShouldAlwaysSucceed(graph.connect_to_output(f.txOutput));
}

Error AudioCodecGraph::ConnectDecoderTo(Filter& filter) {
    return connect_out_to_in(&m_filters->postResampleTap, OUT_PIN_NAME, IN_PIN_NAME, &filter);
}

Error AudioCodecGraph::ConnectToEncoder(Filter& filter) {
    return connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &m_filters->levelRestorer);
}

void AudioCodecGraph::DisconnectDecoder() {
    if (IPin* out = m_filters->postResampleTap.find_pin(OUT_PIN_NAME)) {
        out->connect(nullptr);
    }
}

void AudioCodecGraph::DisconnectEncoder() {
    if (IPin* in = m_filters->levelRestorer.find_pin(IN_PIN_NAME)) {
        in->connect(nullptr);
    }
}

void AudioCodecGraph::set_decoder_codecs(const std::vector<Codec>& codecs) {
    m_decoderCodecs = codecs;
}

void AudioCodecGraph::set_dtmf_codecs(const std::vector<Codec>& codecs) {
    m_dtmfCodecs = codecs;
}

void AudioCodecGraph::set_decoder_sample_rate(int rate) {
    m_filters->rxResampler.out_clock_rate = static_cast<std::uint32_t>(rate);
}

void AudioCodecGraph::SetDecoderG722_1_EndianMode(G7221Endian mode) {
    m_category.Debug("%s(%d)", "SetDecoderG722_1_EndianMode", static_cast<int>(mode));
    m_filters->decoders.SetG7221EndianMode(mode);
}

AudioCodecGraph::EncoderChoice AudioCodecGraph::ChooseEncoder(const Codec& codec) const {
    Filters& f = *m_filters;
    switch (codec.payload_class) {
        case PayloadClass::PCMU:
        case PayloadClass::PCMA:
            return {&f.g711, codec.clock_rate};
        case PayloadClass::G722:
            return {&f.g722, kTransmitRate};
        case PayloadClass::G7221:
        case PayloadClass::SIREN:
            if (codec.clock_rate == 16000) {
                return {&f.g7221At16k, codec.clock_rate};
            }
            if (codec.clock_rate == 32000) {
                return {&f.g7221At32k, codec.clock_rate};
            }
            return {};
        case PayloadClass::OPUS:
            return {&f.opus, 48000};
        case PayloadClass::SILK:
            // Asked of the installed availability, which knows the rates the
            // SDK codes; without an SDK there is nothing to encode with.
            if (!SilkSdk::GetInstance() || !endpoint::CodecAvailability::IsPayloadAvailable(
                                               PayloadClass::SILK, codec.clock_rate)) {
                return {};
            }
            if (!f.silk) {
                f.silk = std::make_unique<SILKEncoderFilter>();
            }
            return {f.silk.get(), codec.clock_rate};
        default:
            return {};
    }
}

Error AudioCodecGraph::set_encoder_codec(const Codec& codec) {
    Filters& f = *m_filters;
    m_category.Debug("Setting encoder codec to %s, clock rate %u, bitrate %u, ptype %hhu",
                     EncodingName(codec.payload_class), codec.clock_rate, codec.bitrate,
                     codec.payload_type);
    const EncoderChoice choice = ChooseEncoder(codec);
    if (choice.encoder == nullptr) {
        // Checked before anything changes: the previous encoder stays wired.
        m_category.Error("Unknown codec selected.");
        return Error::InvalidFormat;
    }
    f.current = codec;
    f.txResampler.out_clock_rate = choice.rate;

    switch (codec.payload_class) {
        case PayloadClass::PCMU:
            f.g711.SetEncodingMode(G711_MULAW);
            f.g711.SetPType(codec.payload_type);
            break;
        case PayloadClass::PCMA:
            f.g711.SetEncodingMode(G711_ALAW);
            f.g711.SetPType(codec.payload_type);
            break;
        case PayloadClass::G722:
            f.g722.SetPType(codec.payload_type);
            break;
        case PayloadClass::G7221:
        case PayloadClass::SIREN: {
            auto& g7221 = static_cast<G722P1CEncoderFilter&>(*choice.encoder);
            SetPacketTime(kPacketTimeMs);
            g7221.SetPType(codec.payload_type);
            g7221.SetBitrate(codec.bitrate);
            // No option (or another kind) means the big-endian default.
            const auto* option = dynamic_cast<const G7221Option*>(codec.options.get());
            g7221.SetBigEndianOutput(option == nullptr || option->endian != G7221_ENDIAN_NATIVE);
            break;
        }
        case PayloadClass::OPUS: {
            SetPacketTime(kPacketTimeMs);
            f.opus.SetPType(codec.payload_type);
            unsigned bitrate = codec.bitrate;
            const auto* option = dynamic_cast<const OpusOption*>(codec.options.get());
            if (option != nullptr && option->bitrate > 0) {
                bitrate = static_cast<unsigned>(option->bitrate);
            }
            f.opus.set_bitrate(bitrate);
            if (option != nullptr) {
                f.opus.set_inband_fec(option->inband_fec, true);
            }
            break;
        }
        case PayloadClass::SILK:
            SetPacketTime(kPacketTimeMs);
            f.silk->SetPType(codec.payload_type);
            f.silk->SetBitrate(codec.bitrate);
            break;
        default:
            break;
    }
    WireEncoder(*choice.encoder);
    return Error::Success;
}

void AudioCodecGraph::WireEncoder(AudioEncoderFilter& encoder) {
    Filters& f = *m_filters;
    if (f.encoder != &encoder) {
        // The old encoder leaves both of its pins.
        f.encoder->find_pin(IN_PIN_NAME)->connect(nullptr);
        f.encoder->find_pin(OUT_PIN_NAME)->connect(nullptr);
        f.encoder = &encoder;
    }
    pin_overrider encoded(&f.levelRestorer, IN_ENCODED_PIN_NAME, OUT_ENCODED_PIN_NAME);
    ShouldAlwaysSucceed(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, &encoded));
    if (f.cn.get_ptype() != cn_on_mute_filter::kNoPayloadType) {
        ShouldAlwaysSucceed(connect_out_to_in(&f.cn, cn_on_mute_filter::ENCODER_OUT_PIN_NAME,
                                              IN_PIN_NAME, &encoder));
        ShouldAlwaysSucceed(f.outJoiner.AddPin("cn"));
        ShouldAlwaysSucceed(f.outJoiner.AddPin("encoder"));
        ShouldAlwaysSucceed(connect_out_to_in(&f.cn, OUT_PIN_NAME, "cn", &f.outJoiner));
        ShouldAlwaysSucceed(connect_out_to_in(&encoded, OUT_PIN_NAME, "encoder", &f.outJoiner));
        ShouldAlwaysSucceed(connect_out_to_in(&f.preEncoderTap, OUT_PIN_NAME, IN_PIN_NAME, &f.cn));
        ShouldAlwaysSucceed(
            connect_out_to_in(&f.outJoiner, OUT_PIN_NAME, IN_PIN_NAME, &f.txOutput));
    } else {
        ShouldAlwaysSucceed(
            connect_out_to_in(&f.preEncoderTap, OUT_PIN_NAME, IN_PIN_NAME, &encoder));
        ShouldAlwaysSucceed(connect_out_to_in(&encoded, OUT_PIN_NAME, IN_PIN_NAME, &f.txOutput));
    }
}

const Codec& AudioCodecGraph::get_encoder_codec() const {
    return m_filters->current;
}

void AudioCodecGraph::set_cn_encoder_codec(const Codec& codec) const {
    if (codec.payload_class == PayloadClass::CN) {
        m_category.Trace("Enable CN (ptype %hhu)", codec.payload_type);
        m_filters->cn.SetPType(codec.payload_type);
    } else {
        m_category.Debug("Disable CN");
        m_filters->cn.SetPType(cn_on_mute_filter::kNoPayloadType);
    }
}

void AudioCodecGraph::SetPacketTime(int ms) {
    m_ptime = ms;
    m_filters->rebufferer.SetDesiredFrameDuration(static_cast<float>(ms));
}

void AudioCodecGraph::set_audio_ptime(int ms) {
    SetPacketTime(ms);
}

void AudioCodecGraph::set_dtmf_event_ptype(std::uint8_t ptype, std::uint32_t clock_rate) {
    m_dtmfEventPtypeKnown = ptype != 255;
    if (m_dtmfEventPtypeKnown) {
        m_filters->eventGenerator.SetPType(ptype);
        m_filters->eventGenerator.SetClockRate(clock_rate);
    }
    set_dtmf_transmit_mode(m_dtmfMode);
}

void AudioCodecGraph::set_dtmf_transmit_mode(DTMFTransmissionMode mode) {
    m_category.Trace("%s DTMF transmit mode is switched to %s", "set_dtmf_transmit_mode",
                     mode == DTMF_TRANSMIT_INBAND_ONLY ? "in-band only" : "automatic");
    m_dtmfMode = mode;
    const DTMFTransmissionType type = mode != DTMF_TRANSMIT_INBAND_ONLY && m_dtmfEventPtypeKnown
                                          ? DTMF_TRANSMISSION_EVENTS
                                          : DTMF_TRANSMISSION_INBAND;
    m_category.Trace("%s Current DTMF transmission type is %s", "set_dtmf_transmit_mode",
                     type == DTMF_TRANSMISSION_EVENTS ? "rfc2833" : "in-band");
    m_filters->dtmfSplitter.SetDTMFTransmitType(type);
}

DTMFTransmissionType AudioCodecGraph::get_dtmf_transmission_type() const {
    return m_filters->dtmfSplitter.GetDTMFTransmitType();
}

void AudioCodecGraph::send_dtmf_tone(DTMFTone tone, bool local) {
    Filters& f = *m_filters;
    if (f.dtmfSplitter.GetDTMFTransmitType() == DTMF_TRANSMISSION_INBAND) {
        f.inbandGenerator.PlayTone(tone);
    } else {
        f.eventGenerator.PlayTone(tone);
    }
    if (local) {
        f.rxToneOverlay.PlayTone(tone);
    }
}

void AudioCodecGraph::set_dtmf_events_listener(dtmf_events_listener* listener) {
    m_filters->eventDecoder.set_listener(listener);
}

void AudioCodecGraph::set_dtmf_skip_interval(std::uint32_t ms) {
    if (m_filters->syncCache) {
        m_filters->syncCache->SetSkipInterval(ms);
    }
}

std::uint32_t AudioCodecGraph::get_dtmf_skip_interval() const {
    return m_filters->syncCache ? m_filters->syncCache->GetSkipInterval() : 0;
}

void AudioCodecGraph::ConfigureDecoding(RTPGraph& graph) {
    Filters& f = *m_filters;
    f.decoders.SetG7221EndianMode(G7221_ENDIAN_UNKNOWN);
    std::vector<Codec> input = m_decoderCodecs;
    input.insert(input.end(), m_dtmfCodecs.begin(), m_dtmfCodecs.end());
    graph.set_input_set_codecs(input);
    f.decoders.SetDecoderCodecs(m_decoderCodecs);
    // The skipper re-emits on the tick that plays a frame out of the jitter
    // buffer, when that clock keeps the frame pace.
    f.skipper.SetPlayoutClock(graph.rtp_input().media_clock);
    ConfigureReceiveTaps();
}

void AudioCodecGraph::UnconfigureDecoding() {
    m_filters->skipper.SetPlayoutClock(nullptr);
}

void AudioCodecGraph::ConfigureEncoding() {
    ConfigureTransmitTaps();
}

void AudioCodecGraph::ConfigureReceiveTaps() {
    Filters& f = *m_filters;
    std::string decoded = GetWaveFileName(kDecodedAudioOutputKey);
    if (decoded.empty()) {
        decoded = GetWaveFileName(settingkeys::RECORD_INBOUND_POST_DECODER_AUDIO);
    }
    f.postDecoderTap.SetFileName(decoded);
    f.postSkipperTap.SetFileName(GetWaveFileName(settingkeys::RECORD_INBOUND_POST_SKIPPER_AUDIO));
    f.postResampleTap.SetFileName(GetWaveFileName(settingkeys::RECORD_INBOUND_POST_RESAMPLE_AUDIO));
}

void AudioCodecGraph::ConfigureTransmitTaps() {
    Filters& f = *m_filters;
    f.preResampleTap.SetFileName(GetWaveFileName(settingkeys::RECORD_OUTBOUND_PRE_RESAMPLE_AUDIO));
    f.preEncoderTap.SetFileName(GetWaveFileName(settingkeys::RECORD_OUTBOUND_PRE_ENCODER_AUDIO));
}

std::string AudioCodecGraph::GetWaveFileName(const std::string& key) const {
    if (m_settings == nullptr) {
        return {};
    }
    std::string name = Trim(m_settings->ReadString(key, std::string()));
    if (name.empty()) {
        return {};
    }
    if (name.back() != '/') {
        name.push_back('/');
    }
    name += key;
    if (!m_waveSuffix.empty()) {
        name += "-" + m_waveSuffix + "-";
    }
    name += WaveTimestamp() + "-" + std::to_string(++g_waveCounter) + ".wav";
    return name;
}

std::vector<std::string> AudioCodecGraph::GetWaveFileNames() const {
    const Filters& f = *m_filters;
    return {f.postDecoderTap.GetFileName(), f.postSkipperTap.GetFileName(),
            f.postResampleTap.GetFileName(), f.preResampleTap.GetFileName(),
            f.preEncoderTap.GetFileName()};
}

void AudioCodecGraph::UseSettingsIO(zor::base::SettingsIO* io) {
    m_settings = io;
    if (io != nullptr && m_filters->syncCache) {
        m_filters->syncCache->SetSkipInterval(static_cast<unsigned>(io->ReadInt(
            settingkeys::DTMF_TONE_SKIP_INTERVAL_MS, 0, 10000, kDefaultSkipIntervalMs)));
    }
}

void AudioCodecGraph::set_wave_file_suffix(const std::string& suffix) {
    m_waveSuffix = SanitizeSuffix(suffix);
}

std::shared_ptr<audio_level_analyzer> AudioCodecGraph::get_audio_level_analyzer() const {
    return m_filters->level;
}

boost::signals2::connection AudioCodecGraph::connect(const SpeakerChangedSlot& slot) {
    return m_filters->speaker.connect(slot);
}

void AudioCodecGraph::OnFractionLost(double fraction) {
    if (m_filters->current.payload_class == PayloadClass::OPUS) {
        m_filters->opus.set_fraction_lost(fraction);
    }
}

void AudioCodecGraph::set_sfu_mode(bool) {}

}  // namespace FilterGraphs
