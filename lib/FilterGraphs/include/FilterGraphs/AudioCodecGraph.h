#pragma once

#include "zor/base/NonCopyable.h"
#include "zor/medialib/DTMFTone.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/G7221Endian.h"
#include "zor/medialib/Media.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost::signals2 {
class connection;
}
namespace zor::base {
class SettingsIO;
}
namespace zor::log {
class Category;
}
namespace zor::medialib {
class AudioEncoderFilter;
class Filter;
class audio_level_analyzer;
class dtmf_events_listener;
}  // namespace zor::medialib
namespace zor::net {
class IOChannelDispatcher;
}

namespace FilterGraphs {

class RTPGraph;
class UdpRtpGraph;

// The codec stage of an audio channel, between its RTP graph and the
// device-side audio graph.
//   receive:  RTP input -> active-speaker handler -> decoders by payload type
//             -> skipper -> resampler -> local DTMF overlay -> device graph
//   transmit: device graph -> level restorer -> resampler -> rebufferer ->
//             DTMF (events or in-band) -> [comfort noise] -> encoder -> RTP
// Five optional WAV taps record the stages; each is off unless its setting
// names a directory.
//
// Configuration comes from the channel and the media session controller;
// frames flow on the media threads. The graph takes no lock.
class AudioCodecGraph : private zor::base::NonCopyable {
public:
    using SpeakerChangedSlot = std::function<void(std::uint64_t, std::uint64_t)>;

    AudioCodecGraph();
    virtual ~AudioCodecGraph();

    // Receive input, telephone-event input, transmit output and DTMF output.
    void ConnectWith(UdpRtpGraph& graph);
    // Other transports (TCP): receive input and transmit output only, no DTMF.
    void ConnectWith(RTPGraph& graph);
    // Decoder output -> `filter` "in".
    zor::medialib::Error ConnectDecoderTo(zor::medialib::Filter& filter);
    // `filter` "out" -> the transmit side.
    zor::medialib::Error ConnectToEncoder(zor::medialib::Filter& filter);
    void DisconnectDecoder();
    void DisconnectEncoder();

    void set_decoder_codecs(const std::vector<zor::medialib::Codec>& codecs);
    void set_dtmf_codecs(const std::vector<zor::medialib::Codec>& codecs);
    void set_decoder_sample_rate(int rate);
    void SetDecoderG722_1_EndianMode(zor::medialib::G7221Endian mode);

    // Selects and wires the encoder of `codec`. A codec the graph cannot
    // encode (unknown class, G.722.1/Siren at a rate other than 16000 or
    // 32000 Hz, SILK without its SDK) is refused with InvalidFormat before
    // anything changes: the previous encoder and wiring stay.
    zor::medialib::Error set_encoder_codec(const zor::medialib::Codec& codec);
    const zor::medialib::Codec& get_encoder_codec() const;
    // Comfort noise while muted (class CN) or off; wired at the next
    // set_encoder_codec.
    void set_cn_encoder_codec(const zor::medialib::Codec& codec) const;
    void set_audio_ptime(int ms);
    int get_audio_ptime() const { return m_ptime; }

    // The negotiated telephone-event payload type (255: none) and its clock
    // rate (0: that of the audio sent).
    void set_dtmf_event_ptype(std::uint8_t ptype, std::uint32_t clock_rate = 0);
    void set_dtmf_transmit_mode(zor::medialib::DTMFTransmissionMode mode);
    zor::medialib::DTMFTransmissionType get_dtmf_transmission_type() const;
    // Plays `tone` (events or in-band); `local` also plays it into the
    // received audio so the user hears the digit.
    void send_dtmf_tone(zor::medialib::DTMFTone tone, bool local);
    void set_dtmf_events_listener(zor::medialib::dtmf_events_listener* listener);
    void set_dtmf_skip_interval(std::uint32_t ms);
    std::uint32_t get_dtmf_skip_interval() const;

    // At channel start: decoders and receive taps / transmit taps.
    void ConfigureDecoding(RTPGraph& graph);
    void ConfigureEncoding();
    // At channel stop, after the device graph let the receive clock go.
    void UnconfigureDecoding();

    void UseSettingsIO(zor::base::SettingsIO* io);
    // Inserted between "-" into the WAV file names; '/' and ".." are removed.
    void set_wave_file_suffix(const std::string& suffix);
    const std::string& get_wave_file_suffix() const { return m_waveSuffix; }
    // The WAV file name of a tap key: empty unless the setting names a
    // directory; else "<dir>/<key>[-<suffix>-]<seconds>-<counter>.wav".
    std::string GetWaveFileName(const std::string& key) const;
    // The file names the five taps use (after the last configure).
    std::vector<std::string> GetWaveFileNames() const;

    std::shared_ptr<zor::medialib::audio_level_analyzer> get_audio_level_analyzer() const;
    boost::signals2::connection connect(const SpeakerChangedSlot& slot);
    // Passes the loss fraction to the Opus encoder while Opus is selected.
    void OnFractionLost(double fraction);
    void set_sfu_mode(bool enabled);

    // The first receive filter (fed by the RTP input) and the last transmit
    // filter (feeding the RTP output).
    zor::medialib::Filter& GetReceiveInput();
    zor::medialib::Filter& GetTransmitOutput();

    // The thread that plays the received audio out: the receive clock's, or
    // the skipper's own when it has none of the frame pace. A
    // test moving a simulated clock lets it settle before the next move, or an
    // advance that lands inside a tick counts as an overrun and drops a frame.
    zor::net::IOChannelDispatcher* GetPlayoutDispatcherForTest();

private:
    struct Filters;
    struct EncoderChoice {
        zor::medialib::AudioEncoderFilter* encoder = nullptr;
        std::uint32_t rate = 0;  // of the transmit resampler
    };

    // The encoder and rate of `codec`; no encoder when it cannot be coded.
    EncoderChoice ChooseEncoder(const zor::medialib::Codec& codec) const;
    void WireEncoder(zor::medialib::AudioEncoderFilter& encoder);
    void SetPacketTime(int ms);

    void ConfigureReceiveTaps();
    void ConfigureTransmitTaps();

    std::unique_ptr<Filters> m_filters;
    zor::log::Category& m_category;
    zor::base::SettingsIO* m_settings = nullptr;
    int m_ptime = 20;
    std::string m_waveSuffix;
    bool m_dtmfEventPtypeKnown = false;
    zor::medialib::DTMFTransmissionMode m_dtmfMode = zor::medialib::DTMF_TRANSMIT_AUTOMATIC;
    std::vector<zor::medialib::Codec> m_decoderCodecs;
    std::vector<zor::medialib::Codec> m_dtmfCodecs;
};

}  // namespace FilterGraphs
