/*
 * Builds and owns the filter chains that decode received video and encode outgoing video for one
 * media stream, and offers the calls that steer them. Received packets pass the tracer, an FEC
 * stage and a router that picks a decoder by payload type, then one row of frame filters ending at
 * the overlay. Frames to send pass flow control, black frame and mute filters into the encoder
 * chain, whose output meets pre-encoded video in tx_joiner. The constructor wires the inside, and
 * the Connect calls attach the outer ends. SetDecoderCodecs only stores its list, so it must come
 * before ConfigureDecoding, which applies it.
 */
#include "FilterGraphs/VideoCodecGraph.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/TcpRtpGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/BlackFrameUponStop.h"
#include "zor/medialib/ChannelStat.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/FECRouter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FrameInfoTracerFilter.h"
#include "zor/medialib/H264DecoderFilter.h"
#include "zor/medialib/H264PacketizationFilter.h"
#include "zor/medialib/H264UCSequenceControlFilter.h"
#include "zor/medialib/I420Dumper.h"
#include "zor/medialib/PayloadClass.h"
#include "zor/medialib/PerformanceOverlay.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/PutPinSkipper.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/TimeThresholdSkipper.h"
#include "zor/medialib/VideoEncoderChain.h"
#include "zor/medialib/VideoFreezer.h"
#include "zor/medialib/VideoMute.h"
#include "zor/medialib/VideoStreamThumbnailFilter.h"
#include "zor/medialib/XULPFECDecoderFilter.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/medialib/decoder_router.h"
#include "zor/medialib/logging_source_filter.h"
#include "zor/medialib/put_buffer_y_connector.h"
#include "zor/medialib/resolution_control_filter.h"
#include "zor/medialib/transport/MediaFlowController.h"

namespace FilterGraphs {

using namespace zor::medialib;
using zor::mediadescription::VideoResolution;

namespace {
// These strings serve as pin names: a pin is added under a name and found again by the same name
// when it is connected.
const std::string kNoFec = "no_fec";
const std::string kXUlpFec = "x_ulp_fec";
const std::string kPreencoded = "preencodedVideo";
// ApplyDecoderCodecs routes by the result of get_encoding_name, so that result has to match these
// pin names for packets to reach a decoder.
const std::string kH264 = "H264";
const std::string kH264UC = "X-H264UC";
// Codec flags that take the encoder out of its legacy (4:3) mode.
constexpr std::uint32_t kNonLegacyFlags = 0x008u | 0x100u;
}  // namespace

// Lives on the heap behind m_filters. The wiring hands out raw addresses of these members, so the
// object must stay where it is once the constructor has connected them.
struct VideoCodecGraph::filters {
    filters(const std::string& name, MediaStreamType t, int i)
        : type(t),
          index(i),
          pre_skipper_logger("medialib.video.decoder.pre.skipper", false),
          post_skipper_logger("medialib.video.decoder.post.skipper", false),
          uc_packetizer(H264PacketizationFilter::depacketize),
          tracer(name),
          fec_router(name),
          encoder_chain(name),
          dumper("YUVFromDec", I420Dumper::AFTER_DECODING),
          primary_decoder(std::make_unique<H264DecoderFilter>()) {}

    // Together with index, the key under which get_statistics looks up this stream's channels.
    MediaStreamType type;
    int index;
    logging_source_filter pre_skipper_logger;
    logging_source_filter post_skipper_logger;
    TimeThresholdSkipper skipper;
    decoder_router router;
    // Constructed in depacketize mode, so despite its name it works on the receive side, between
    // uc_sequence and uc_decoder.
    H264PacketizationFilter uc_packetizer;
    H264DecoderFilter uc_decoder;
    FrameInfoTracerFilter tracer;
    FECRouter fec_router;
    // Brings packets that bypassed FEC decoding and the output of fec_decoder back onto one path
    // ahead of the router.
    put_buffer_y_connector fec_joiner;
    XULPFECDecoderFilter fec_decoder;
    H264UCSequenceControlFilter uc_sequence;
    // Merges the output of both decoders, so the filters behind it need not know which one
    // produced a frame.
    put_buffer_y_connector decoder_joiner;
    VideoStreamThumbnailFilter thumbnail;
    PutPinSkipper skip_control;
    resolution_control_filter resolution_control;
    MediaChangeFilter media_change;
    FlowControlFilter flow_control;
    BlackFrameUponStop black_frame;
    VideoMute mute;
    VideoEncoderChain encoder_chain;
    // Merges the encoder's output with video that arrives already encoded; the RTP graphs take
    // their outgoing data from here.
    put_buffer_y_connector tx_joiner;
    VideoFreezer freezer;
    PerformanceOverlay overlay;
    std::vector<Codec> decoder_codecs;
    std::shared_ptr<Profiler> decoder_profiler;
    std::shared_ptr<Profiler> encoder_profiler;
    I420Dumper dumper;
    std::unique_ptr<H264DecoderFilter> primary_decoder;
    // The last encoder codec, kept to re-apply it when the legacy flag changes.
    std::optional<Codec> encoder_codec;
    // While true, SetEncoderCodec strips kNonLegacyFlags from the codec given to the chain, but
    // not from encoder_codec.
    bool peer_legacy = false;
    // Set by the application, read by RTCP feedback on the graph's dispatcher.
    std::atomic<std::uint32_t> frame_rate{zor::mediadescription::MAX_FPS};
};

// Makes the connections that stay fixed for the life of the graph. The inputs of tracer and
// flow_control and the outputs of overlay and tx_joiner are left open for the Connect calls.
VideoCodecGraph::VideoCodecGraph(const std::string& name, MediaStreamType type, int index)
    : m_log(zor::log::Category::GetInstance(zor::log::Category::concat("video.codec_graph", name))),
      m_filters(std::make_unique<filters>(name, type, index)) {
    filters& f = *m_filters;
    // Results are not checked: every pin named here exists on its filter.
    connect_out_to_in(&f.tracer, OUT_PIN_NAME, IN_PIN_NAME, &f.fec_router);

    // Packets without FEC go straight from router to joiner. Both pins have to be added before the
    // connect, which refers to them by name.
    f.fec_router.add_pin(kNoFec);
    f.fec_joiner.AddPin(kNoFec);
    connect_out_to_in(&f.fec_router, kNoFec, kNoFec, &f.fec_joiner);

    // The second branch puts fec_decoder between the same two filters. Payload types are assigned
    // to it later, in ApplyDecoderCodecs.
    f.fec_router.add_pin(kXUlpFec);
    f.fec_joiner.AddPin(kXUlpFec);
    connect_out_to_in(&f.fec_router, kXUlpFec, IN_PIN_NAME, &f.fec_decoder);
    connect_out_to_in(&f.fec_decoder, OUT_PIN_NAME, kXUlpFec, &f.fec_joiner);
    // The decoder learns where the frames it does not see end.
    f.fec_router.set_bypass_observer(&f.fec_decoder);

    connect_out_to_in(&f.fec_joiner, OUT_PIN_NAME, IN_PIN_NAME, &f.router);

    // True only for the secondary video stream; both decoders get the same value, whichever of
    // them ends up in use.
    const bool presentation = type == MEDIA_STREAM_SECONDARY_VIDEO;
    f.router.AddPin(kH264);
    f.decoder_joiner.AddPin(kH264);
    connect_out_to_in(&f.router, kH264, IN_PIN_NAME, f.primary_decoder.get());
    connect_out_to_in(f.primary_decoder.get(), OUT_PIN_NAME, kH264, &f.decoder_joiner);
    f.primary_decoder->is_screen = presentation;

    // This branch needs three stages where the H264 one has a single filter: sequence control,
    // depacketizing, then decoding.
    f.router.AddPin(kH264UC);
    f.decoder_joiner.AddPin(kH264UC);
    connect_out_to_in(&f.router, kH264UC, IN_PIN_NAME, &f.uc_sequence);
    connect_out_to_in(&f.uc_sequence, OUT_PIN_NAME, IN_PIN_NAME, &f.uc_packetizer);
    connect_out_to_in(&f.uc_packetizer, OUT_PIN_NAME, IN_PIN_NAME, &f.uc_decoder);
    connect_out_to_in(&f.uc_decoder, OUT_PIN_NAME, kH264UC, &f.decoder_joiner);
    f.uc_decoder.is_screen = presentation;
    f.uc_sequence.setMode(H264UCSequenceControlFilter::BLOCKING_ENHANCEMENT);

    f.media_change.SetCodecGraph(this);
    // The order of this array is the order of the data flow. Thumbnail and resolution_control work
    // on what skipper passes on, while media_change still comes ahead of skip_control and freezer.
    // Moving an entry changes which frames it gets.
    Filter* const receive_row[] = {&f.decoder_joiner,
                                   &f.pre_skipper_logger,
                                   &f.skipper,
                                   &f.thumbnail,
                                   &f.resolution_control,
                                   &f.dumper,
                                   &f.media_change,
                                   &f.skip_control,
                                   &f.post_skipper_logger,
                                   &f.freezer,
                                   &f.overlay};
    // Links each entry to its successor. With eleven entries the last pair is (9, 10), so overlay
    // keeps its output open for ConnectDecoderTo.
    for (std::size_t i = 0; i + 1 < std::size(receive_row); ++i) {
        connect_out_to_in(receive_row[i], OUT_PIN_NAME, IN_PIN_NAME, receive_row[i + 1]);
    }

    // The first pin takes the encoder's output below; the second stays unconnected until
    // ConnectPreencodedPin.
    f.tx_joiner.AddPin(IN_PIN_NAME);
    f.tx_joiner.AddPin(kPreencoded);
    // Flow control, black frame and mute act ahead of the encoder. Pre-encoded video joins behind
    // all of them and passes none.
    Filter* const transmit_row[] = {&f.flow_control, &f.black_frame, &f.mute, &f.encoder_chain};
    for (std::size_t i = 0; i + 1 < std::size(transmit_row); ++i) {
        connect_out_to_in(transmit_row[i], OUT_PIN_NAME, IN_PIN_NAME, transmit_row[i + 1]);
    }
    connect_out_to_in(&f.encoder_chain, OUT_PIN_NAME, IN_PIN_NAME, &f.tx_joiner);

    // One profiler per direction, shared between the filters that are measured and the overlay,
    // which thereby reads the same objects they were given.
    f.decoder_profiler = std::make_shared<Profiler>();
    f.encoder_profiler = std::make_shared<Profiler>();
    f.encoder_chain.ConnectPerformanceMonitor(f.encoder_profiler);
    f.primary_decoder->SetProfiler(f.decoder_profiler);
    f.uc_decoder.SetProfiler(f.decoder_profiler);
    f.overlay.encoding_profiler = f.encoder_profiler;
    f.overlay.decoding_profiler = f.decoder_profiler;
}

// The order matters: media_change holds a pointer to this graph and has to lose it before the
// filters are torn down. Resetting m_filters here, in the body, also ends the filters while the
// graph's other members still exist.
VideoCodecGraph::~VideoCodecGraph() {
    m_holder.reset();
    m_filters->media_change.SetCodecGraph(nullptr);
    m_filters.reset();
}

// Null is filtered out here, so code that walks m_listeners does not meet a null entry.
void VideoCodecGraph::AddMediaChangeListener(MediaChangeListener* listener) {
    if (listener != nullptr) {
        m_listeners.insert(listener);
    }
}

void VideoCodecGraph::RemoveMediaChangeListener(MediaChangeListener* listener) {
    m_listeners.erase(listener);
}

// Attaches both directions at once: received RTP enters at tracer, and outgoing data leaves from
// tx_joiner. Unlike the TCP overload, this one also ties the graph's input to skip_control.
void VideoCodecGraph::ConnectWith(UdpRtpGraph& graph) {
    filters& f = *m_filters;
    graph.connect_rtp_input_to(f.tracer);
    graph.connect_input_to_skipper(f.skip_control);
    graph.connect_to_flow_control(f.flow_control);
    graph.connect_to_output(f.tx_joiner);
}

void VideoCodecGraph::ConnectWith(TcpRtpGraph& graph) {
    filters& f = *m_filters;
    graph.connect_rtp_input_to(f.tracer);
    graph.connect_to_flow_control(f.flow_control);
    graph.connect_to_output(f.tx_joiner);
}

// The overlay is the last filter of the receive row, so the given filter gets decoded frames after
// all the processing above.
void VideoCodecGraph::ConnectDecoderTo(Filter& f) {
    connect_out_to_in(&m_filters->overlay, OUT_PIN_NAME, IN_PIN_NAME, &f);
}

void VideoCodecGraph::ConnectToEncoder(Filter& f) {
    connect_out_to_in(&f, OUT_PIN_NAME, IN_PIN_NAME, &m_filters->flow_control);
}

void VideoCodecGraph::ConnectToDecoder(Filter& f) {
    connect_out_to_in(&f, OUT_PIN_NAME, IN_PIN_NAME, &m_filters->tracer);
}

void VideoCodecGraph::ConnectPreencodedPin(IPin* pin) {
    if (IPin* own = m_filters->tx_joiner.find_pin(kPreencoded)) {
        own->connect(pin);
    }
}

// Connecting a pin to null undoes its link. This call and the two below cut only the outer ends;
// the inner wiring stays, so the matching Connect call can attach another filter later.
void VideoCodecGraph::DisconnectFromDecoder() {
    if (IPin* pin = m_filters->tracer.find_pin(IN_PIN_NAME)) {
        pin->connect(nullptr);
    }
}

void VideoCodecGraph::DisconnectDecoder() {
    if (IPin* pin = m_filters->overlay.find_pin(OUT_PIN_NAME)) {
        pin->connect(nullptr);
    }
}

void VideoCodecGraph::DisconnectEncoder() {
    if (IPin* pin = m_filters->flow_control.find_pin(IN_PIN_NAME)) {
        pin->connect(nullptr);
    }
}

void VideoCodecGraph::SetDecoderCodecs(const std::vector<Codec>& codecs) {
    m_filters->decoder_codecs = codecs;
}

// The RTP graph receives the same codec list that ApplyDecoderCodecs then turns into routes, which
// keeps both in step on the payload types.
void VideoCodecGraph::ConfigureDecoding(RTPGraph& graph) {
    graph.set_input_set_codecs(m_filters->decoder_codecs);
    ApplyDecoderCodecs();
}

// The cast selects the RTPGraph overload. Passing the graph unchanged would pick this very
// overload again and recurse without end.
void VideoCodecGraph::ConfigureDecoding(UdpRtpGraph& graph) {
    ConfigureDecoding(static_cast<RTPGraph&>(graph));
}

void VideoCodecGraph::ConfigureDecoding(TcpRtpGraph& graph) {
    ConfigureDecoding(static_cast<RTPGraph&>(graph));
}

// Splits the stored list between the two routing stages. With ULPFEC at payload type 100 and a
// video codec at 97, for example, fec_router learns 100, and routes gets the single entry 97.
void VideoCodecGraph::ApplyDecoderCodecs() {
    filters& f = *m_filters;
    std::map<std::uint8_t, std::string> routes;
    for (const Codec& codec : f.decoder_codecs) {
        if (codec.payload_class == PayloadClass::ULPFEC) {
            f.fec_router.map_ptype_to_outpin(codec.payload_type, FecType::x_ulpfecuc);
        } else {
            // If a payload type is listed twice, the later codec wins, because the assignment
            // overwrites the earlier name.
            routes[codec.payload_type] = get_encoding_name(codec.payload_class);
        }
    }
    f.router.map_ptype_to_outpin(routes);
    // Routing does not depend on settings. Without them the filters below simply keep the values
    // they already have.
    if (m_settings != nullptr) {
        f.primary_decoder->load_knowledge(*m_settings);
        f.uc_decoder.load_knowledge(*m_settings);
        f.dumper.LoadKnowledge(*m_settings);
        f.skipper.enabled = m_settings->ReadBoolean(settingkeys::ENABLE_FRAME_SKIP, true);
        f.freezer.load_knowledge(*m_settings);
    }
}

void VideoCodecGraph::ConfigureEncoding() {
    if (m_settings == nullptr) {
        return;
    }
    m_filters->overlay.enabled = m_settings->ReadBoolean(settingkeys::PERFORMANCE_OVERLAY, false);
    m_filters->encoder_chain.LoadKnowledge(*m_settings);
}

// Remembers the codec as given and applies a copy, so the full flags are still there when the peer
// stops being legacy.
void VideoCodecGraph::SetEncoderCodec(const Codec& codec) {
    m_log.Debug("Setting encoder codec to %s", get_encoding_name(codec.payload_class).c_str());
    m_filters->encoder_codec = codec;
    Codec applied = codec;
    if (m_filters->peer_legacy) {
        // Clears both bits and leaves the rest: flags 0x109 become 0x109 & ~0x108 = 0x001, while
        // encoder_codec keeps 0x109.
        applied.flags &= ~kNonLegacyFlags;
    }
    m_filters->encoder_chain.SetCodec(applied);
}

// Returns early on an unchanged value, so the chain is not given its codec again for nothing.
// Before the first SetEncoderCodec only the flag is recorded, and that later call takes it into
// account.
void VideoCodecGraph::SetPeerLegacy(bool legacy) {
    if (m_filters->peer_legacy == legacy) {
        return;
    }
    m_filters->peer_legacy = legacy;
    // The chain takes its legacy mode from the codec it is given.
    if (m_filters->encoder_codec) {
        SetEncoderCodec(*m_filters->encoder_codec);
    }
}

void VideoCodecGraph::set_minimum_transmit_resolution(const VideoResolution& r) {
    m_filters->encoder_chain.set_minimum_resolution(r);
}

void VideoCodecGraph::set_maximum_transmit_resolution(const VideoResolution& r) {
    m_filters->encoder_chain.set_maximum_resolution(r);
}

// Reads transmit_resolution() of the chain, whereas GetTransmitResolution and get_statistics read
// GetResolution(); the two are separate queries.
VideoResolution VideoCodecGraph::get_maximum_transmit_resolution() const {
    return m_filters->encoder_chain.transmit_resolution();
}

// This is the limit last given to set_maximum_frame_rate, or MAX_FPS before the first such call,
// not a measured rate.
std::uint32_t VideoCodecGraph::get_framerate() const {
    return m_filters->frame_rate;
}

std::uint32_t VideoCodecGraph::get_encoding_bitrate() const {
    return m_filters->encoder_chain.encoding_bitrate();
}

VideoResolution VideoCodecGraph::get_initial_resolution(AspectRatio& ratio) const {
    return m_filters->encoder_chain.get_initial_resolution(ratio);
}

std::uint32_t VideoCodecGraph::get_max_bitrate_for_resolution(const VideoResolution& r,
                                                              std::uint32_t fps) const {
    return m_filters->encoder_chain.get_max_bitrate_for_resolution(r, fps);
}

VideoResolution VideoCodecGraph::GetTransmitResolution() const {
    return m_filters->encoder_chain.GetResolution();
}

// The limit is kept in two places, the atomic that get_framerate reads and the encoder chain, so a
// change has to update both.
void VideoCodecGraph::set_maximum_frame_rate(std::uint32_t fps) {
    m_filters->frame_rate = fps;
    m_filters->encoder_chain.set_maximum_frame_rate(fps);
}

// Negative rates become 0 before the cast. Without the clamp, -1 would turn into 4294967295 where
// unsigned has 32 bits.
void VideoCodecGraph::set_encoding_bitrate(int bps) {
    m_filters->encoder_chain.set_encoding_bitrate(static_cast<unsigned>(std::max(bps, 0)));
}

void VideoCodecGraph::SetNegotiatedBitRate(std::uint32_t bps) {
    m_filters->encoder_chain.SetNegotiatedBitRate(bps);
}

void VideoCodecGraph::SetMaximumPayloadSize(std::uint32_t bytes) {
    m_filters->encoder_chain.SetMaximumPayloadSize(bytes);
}

void VideoCodecGraph::set_presentation_max_fs(std::uint32_t macroblocks) {
    m_filters->encoder_chain.set_presentation_max_fs(macroblocks);
}

void VideoCodecGraph::transmit_iframe(std::uint32_t id) {
    m_filters->encoder_chain.transmit_iframe(id);
}

void VideoCodecGraph::set_fec_type(FecType type) {
    m_filters->encoder_chain.set_fec_type(type);
}

void VideoCodecGraph::SetPTypeFEC(std::uint8_t payload_type) {
    m_filters->encoder_chain.set_fec_ptype(payload_type);
}

std::uint32_t VideoCodecGraph::set_fec_level(std::uint32_t level) {
    return m_filters->encoder_chain.set_fec_level(level);
}

void VideoCodecGraph::enable_h264_encoder_multithreading(bool on) {
    m_filters->encoder_chain.enable_h264_encoder_multithreading(on);
}

void VideoCodecGraph::set_video_resolution_control(VideoResolutionControlInterface* control) {
    m_filters->encoder_chain.set_video_resolution_control(control);
}

void VideoCodecGraph::set_bandwidth_estimator_holder(
    std::shared_ptr<bandwidth_estimator_holder> holder) {
    m_holder = std::move(holder);
    // Takes the member, not the parameter, which is empty after the move above.
    m_filters->encoder_chain.estimator_holder = m_holder;
}

void VideoCodecGraph::SetVideoMute(bool mute) {
    m_filters->mute.set_mute(mute);
}

bool VideoCodecGraph::GetVideoMute() const {
    return m_filters->mute.is_muted();
}

void VideoCodecGraph::enable_black_frame_upon_stop(bool enable) {
    m_filters->black_frame.enabled = enable;
}

// The freezer stays in the receive row either way; only its mode changes, so no pins are
// reconnected.
void VideoCodecGraph::enable_video_freezer(bool enable) {
    m_filters->freezer.set_mode(enable ? VideoFreezer::SEND_FROZEN_VIDEO : VideoFreezer::PASS_THRU);
}

// On the decoding side both decoders get the listener, since the payload type of the incoming
// packets decides which one runs.
void VideoCodecGraph::set_video_codec_performance_listener(bool encoder,
                                                           VideoCodecPerformanceListener* l) {
    if (encoder) {
        m_filters->encoder_chain.set_video_codec_performance_listener(l);
    } else {
        m_filters->primary_decoder->listener = l;
        m_filters->uc_decoder.listener = l;
    }
}

// The caller shares ownership, so the profiler stays valid even after the graph is gone.
std::shared_ptr<Profiler> VideoCodecGraph::GetDecoderProfiler() const {
    return m_filters->decoder_profiler;
}

// Fills in resolutions only. The first argument of getChannelStat is false for the sending channel
// and true for the receiving one; a direction without an entry is skipped.
void VideoCodecGraph::get_statistics(CombinedStatistics& stats) const {
    const filters& f = *m_filters;
    if (ChannelStat* send = stats.getChannelStat(false, f.type, f.index)) {
        send->resolution = f.encoder_chain.GetResolution();
    }
    if (ChannelStat* receive = stats.getChannelStat(true, f.type, f.index)) {
        receive->resolution = f.resolution_control.get_current_resolution();
    }
}

void VideoCodecGraph::get_incoming_video_thumbnail_async(
    int formats, const VideoResolution& size,
    const std::shared_ptr<video_stream_thumbnail_listener>& listener) {
    m_filters->thumbnail.get_thumbnail_async(formats, size, listener);
}

void VideoCodecGraph::cancel_incoming_video_thumbnail_request() {
    m_filters->thumbnail.cancel_thumbnail_request();
}

// Exposes a filter owned by this graph. The reference, like that from encoded_output, ends with
// the graph.
Filter& VideoCodecGraph::media_change_tap() {
    return m_filters->media_change;
}

Filter& VideoCodecGraph::encoded_output() {
    return m_filters->tx_joiner;
}

int VideoCodecGraph::freezer_mode() const {
    return m_filters->freezer.mode();
}

bool VideoCodecGraph::frame_skip_enabled() const {
    return m_filters->skipper.enabled;
}

bool VideoCodecGraph::black_frame_upon_stop_enabled() const {
    return m_filters->black_frame.enabled;
}

// Covers the kXUlpFec branch only, as packets on the kNoFec pin do not pass fec_decoder.
std::uint32_t VideoCodecGraph::fec_restored_packets() const {
    return m_filters->fec_decoder.restored_packets();
}

source_resolution_changed_event::connection VideoCodecGraph::connect(
    const source_resolution_changed_event::slot_type&) {
    return {};
}

}  // namespace FilterGraphs
