#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zor/base/NonCopyable.h"
#include "zor/base/sig.h"
#include "zor/log/Category.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FecType.h"
#include "zor/medialib/MediaChangeFilter.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/VideoDecoderStateListener.h"
#include "zor/medialib/VideoEncoderStateListener.h"

namespace zor::base {
class SettingsIO;
}  // namespace zor::base

namespace zor::medialib {
struct AspectRatio;
class CombinedStatistics;
class Filter;
class IPin;
class Profiler;
class VideoCodecPerformanceListener;
class VideoResolutionControlInterface;
class audio_level_analyzer;
class bandwidth_estimator_holder;
class video_stream_thumbnail_listener;
struct Codec;
}  // namespace zor::medialib

namespace FilterGraphs {

class RTPGraph;
class UdpRtpGraph;
class TcpRtpGraph;

struct source_resolution_changed_event_tag {};
using source_resolution_changed_event =
    zor::base::sig<void(std::uint32_t, zor::mediadescription::VideoResolution),
                   source_resolution_changed_event_tag>;

// The codec stage of a video channel. Receive: RTP frames -> tracer -> ULP FEC
// repair -> decoder by payload type -> skipping, thumbnail, resolution, dump,
// media-change, skip-control, freeze and overlay stages -> decoded output.
// Transmit: raw pictures -> flow control -> black frame upon stop -> mute ->
// encoder chain -> joined with pre-encoded input -> encoded output.
// Takes no lock: configuration comes from the channel's caller, frames from
// the RTP graph's and the device graph's threads.
class VideoCodecGraph : private zor::base::NonCopyable,
                        public zor::medialib::MediaChangeListenerSet {
public:
    using VideoResolution = zor::mediadescription::VideoResolution;

    VideoCodecGraph(const std::string& name, zor::medialib::MediaStreamType type, int index);
    ~VideoCodecGraph() override;

    // Told every video media change leaving the decoders, in set order.
    const std::set<zor::medialib::MediaChangeListener*>& GetMediaChangeListeners() const override {
        return m_listeners;
    }
    // Before media flows; the listener is not owned.
    void AddMediaChangeListener(zor::medialib::MediaChangeListener* listener);
    void RemoveMediaChangeListener(zor::medialib::MediaChangeListener* listener);

    void ConnectWith(UdpRtpGraph& graph);
    void ConnectWith(TcpRtpGraph& graph);
    void ConnectDecoderTo(zor::medialib::Filter& f);
    void ConnectToEncoder(zor::medialib::Filter& f);
    void ConnectToDecoder(zor::medialib::Filter& f);
    void ConnectPreencodedPin(zor::medialib::IPin* pin);
    void DisconnectFromDecoder();
    void DisconnectDecoder();
    void DisconnectEncoder();

    void UseSettingsIO(zor::base::SettingsIO* settings) { m_settings = settings; }
    void SetDecoderCodecs(const std::vector<zor::medialib::Codec>& codecs);
    void ConfigureDecoding(RTPGraph& graph);
    void ConfigureDecoding(UdpRtpGraph& graph);
    void ConfigureDecoding(TcpRtpGraph& graph);
    void UnconfigureDecoding(RTPGraph&) {}
    void UnconfigureDecoding(UdpRtpGraph&) {}
    void UnconfigureDecoding(TcpRtpGraph&) {}
    void ConfigureEncoding();

    void SetEncoderCodec(const zor::medialib::Codec& codec);
    void set_minimum_transmit_resolution(const VideoResolution& r);
    void set_maximum_transmit_resolution(const VideoResolution& r);
    VideoResolution get_maximum_transmit_resolution() const;
    std::uint32_t get_framerate() const;
    std::uint32_t get_encoding_bitrate() const;
    VideoResolution get_initial_resolution(zor::medialib::AspectRatio& ratio) const;
    std::uint32_t get_max_bitrate_for_resolution(const VideoResolution& r, std::uint32_t fps) const;
    VideoResolution GetTransmitResolution() const;
    void set_maximum_frame_rate(std::uint32_t fps);
    void set_encoding_bitrate(int bps);
    void SetNegotiatedBitRate(std::uint32_t bps);
    void SetMaximumPayloadSize(std::uint32_t bytes);
    void set_presentation_max_fs(std::uint32_t macroblocks);
    void transmit_iframe(std::uint32_t id);
    void set_fec_type(zor::medialib::FecType type);
    void SetPTypeFEC(std::uint8_t payload_type);
    std::uint32_t set_fec_level(std::uint32_t level);
    void enable_h264_encoder_multithreading(bool on);
    void set_video_resolution_control(zor::medialib::VideoResolutionControlInterface* control);
    void SetPeerLegacy(bool legacy);
    void set_bandwidth_estimator_holder(
        std::shared_ptr<zor::medialib::bandwidth_estimator_holder> holder);

    void SetVideoMute(bool mute);
    bool GetVideoMute() const;
    void enable_black_frame_upon_stop(bool enable);
    void enable_video_freezer(bool enable);
    void set_video_codec_performance_listener(bool encoder,
                                              zor::medialib::VideoCodecPerformanceListener* l);
    std::shared_ptr<zor::medialib::Profiler> GetDecoderProfiler() const;
    void get_statistics(zor::medialib::CombinedStatistics& stats) const;

    void get_incoming_video_thumbnail_async(
        int formats, const VideoResolution& size,
        const std::shared_ptr<zor::medialib::video_stream_thumbnail_listener>& listener);
    void cancel_incoming_video_thumbnail_request();

    // The graph raises no source-resolution event: the connection is empty.
    source_resolution_changed_event::connection connect(
        const source_resolution_changed_event::slot_type& slot);
    void on_rendering_resolution_changed(VideoResolution) {}
    void set_audio_level_analyzer(const std::shared_ptr<zor::medialib::audio_level_analyzer>&) {}

    // Nothing here negotiates codecs: these are accepted and ignored, so no
    // completion is ever reported from the graph.
    void EnableDecoderNegotiation(TcpRtpGraph&, zor::medialib::NegoDecoders) {}
    void DisableDecoderNegotiation(TcpRtpGraph&, zor::medialib::NegoDecoders) {}
    void InitiateNegotiation(zor::medialib::VideoDecoderStateListener*, zor::medialib::NegoDecoders,
                             std::uint32_t /*timeout*/) {}
    void EnableEncoderNegotiation(TcpRtpGraph&, zor::medialib::NegoEncoders) {}
    void DisableEncoderNegotiation(TcpRtpGraph&, zor::medialib::NegoEncoders) {}
    void InitiateNegotiation(zor::medialib::VideoEncoderStateListener*, zor::medialib::NegoEncoders,
                             std::uint32_t /*timeout*/) {}

    // Ends of the chains and state for inspection: the media-change tap,
    // the transmit joiner (encoded output), the freezer's mode, the skipper's and the black-frame
    // filter's flags.
    zor::medialib::Filter& media_change_tap();
    zor::medialib::Filter& encoded_output();
    int freezer_mode() const;
    bool frame_skip_enabled() const;
    bool black_frame_upon_stop_enabled() const;
    // Media packets the "x-ulpfecuc" decoder rebuilt; from any thread.
    std::uint32_t fec_restored_packets() const;

private:
    struct filters;
    void ApplyDecoderCodecs();

    std::set<zor::medialib::MediaChangeListener*> m_listeners;
    zor::log::Category& m_log;
    std::unique_ptr<filters> m_filters;
    std::shared_ptr<zor::medialib::bandwidth_estimator_holder> m_holder;
    zor::base::SettingsIO* m_settings = nullptr;
};

}  // namespace FilterGraphs
