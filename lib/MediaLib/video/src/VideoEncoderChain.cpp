/*
 * Carries uncompressed video frames through a fixed row of filters (rate limiter, scaler,
 * letterbox, dumper, size probe, pass-through) into one of two H.264 encoders, then through an
 * optional FEC encoder to the chain's output pin. SetCodec picks the encoder, and until it has
 * done so OnFrame and OnMediaChange answer NotConfigured. Setters for maximum size, bitrate and
 * frame rate store a value and raise a flag. OnFrame collects the flags under the input lock and
 * applies the changes before it passes the frame on, while OnMediaChange applies size, frame rate
 * and bitrate together. Configured and resulting picture sizes are shared between threads under
 * m_sizes_mutex.
 */
#include "zor/medialib/VideoEncoderChain.h"

#include <algorithm>
#include <sstream>

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/ARTBandwidthEstimator.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FrameRateLimiter.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/H264UCEncoderFilter.h"
#include "zor/medialib/I420Dumper.h"
#include "zor/medialib/I420ImageScaler.h"
#include "zor/medialib/LetterBox.h"
#include "zor/medialib/PassThruSourceFilter.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/PutBufferOutputProxy.h"
#include "zor/medialib/PutBufferProxy.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/XULPFECEncoderFilter.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

using zor::mediadescription::VideoResolution;

namespace {

// Remembers the size of the last picture passing it. Unlike
// last_frame_resolution it may be read from the owner's thread.
class chain_size_probe : public put_buffer_filter {
public:
    const char* GetFilterName() const override { return "chain_size_probe"; }
    // A block that is not a YUV420Block leaves the stored size alone but is still passed on, so
    // the probe never drops a frame.
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        if (const auto* p = dynamic_cast<const YUV420Block*>(block)) {
            // Width goes in the upper 32 bits and height in the lower 32, so 1280x720 is stored as
            // (1280 << 32) | 720. With one atomic value a reader can't get the width of one frame
            // and the height of another.
            m_size.store((std::uint64_t{p->width} << 32) | p->height);
        }
        return out_pin.OnFrame(block);
    }
    VideoResolution size() const {
        const std::uint64_t v = m_size.load();
        return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
    }

private:
    std::atomic<std::uint64_t> m_size{0};
};

bool IsH264Class(PayloadClass cls) {
    return cls == PayloadClass::H264 || cls == PayloadClass::H264_SVC;
}

}  // namespace

// Owns every filter of the chain. Members are destroyed in reverse order of declaration, so
// out_proxy goes before fec_encoder and the two H.264 encoders; the destructor of the chain
// depends on knowing this.
struct VideoEncoderChain::filters {
    explicit filters(PutBufferOutputPin& chain_out, H264EncoderFilter::encoder_opener opener)
        : frame_rate_limiter(5),
          dumper("YUVBeforeEnc", I420Dumper::BEFORE_ENCODING),
          h264_encoder(std::move(opener)),
          out_proxy(chain_out) {}

    // Entry of the row: the chain's own pin handlers call in_proxy.out_pin directly to push media,
    // start, stop and frames down it.
    PutBufferProxy in_proxy;
    FrameRateLimiter frame_rate_limiter;
    I420ImageScaler scaler;
    LetterBox letterbox;
    I420Dumper dumper;
    // Sits after scaler and letterbox, so it measures what the encoder receives and not what came
    // in.
    chain_size_probe last_resolution;
    PassThruSourceFilter pre_encode;
    H264EncoderFilter h264_encoder;
    H264UCEncoderFilter h264_uc_encoder;
    // Null means no FEC; connect_encoder_output then joins the encoder straight to out_proxy.
    std::unique_ptr<XULPFECEncoderFilter> fec_encoder;
    PutBufferOutputProxy out_proxy;
    bool built = false;
};

// Builds the part of the row that doesn't depend on the codec. If any connection fails, m_filters
// stays null, the half-joined filters are destroyed on return, and the object lives on as a chain
// that built() reports as false.
VideoEncoderChain::VideoEncoderChain(const std::string& name,
                                     H264EncoderFilter::encoder_opener opener)
    : m_log(zor::log::Category::GetInstance(
          zor::log::Category::concat("medialib.videoencoderchain", name))),
      m_in_pin(static_cast<IPutBufferPinOwner*>(this)),
      m_out_pin(this) {
    m_sequence.Bind(&m_input_lock);
    AddPin(IN_PIN_NAME, &m_in_pin);
    AddPin(OUT_PIN_NAME, &m_out_pin);
    auto f = std::make_unique<filters>(m_out_pin, std::move(opener));
    f->scaler.always_scale = false;  // only ever smaller
    // All six connections are tried even when an early one fails, because the results are only
    // looked at once the array is complete.
    const Error row[] = {
        connect_out_to_in(&f->in_proxy, OUT_PIN_NAME, IN_PIN_NAME, &f->frame_rate_limiter),
        connect_out_to_in(&f->frame_rate_limiter, OUT_PIN_NAME, IN_PIN_NAME, &f->scaler),
        connect_out_to_in(&f->scaler, OUT_PIN_NAME, IN_PIN_NAME, &f->letterbox),
        connect_out_to_in(&f->letterbox, OUT_PIN_NAME, IN_PIN_NAME, &f->dumper),
        connect_out_to_in(&f->dumper, OUT_PIN_NAME, IN_PIN_NAME, &f->last_resolution),
        connect_out_to_in(&f->last_resolution, OUT_PIN_NAME, IN_PIN_NAME, &f->pre_encode),
    };
    f->built =
        std::all_of(std::begin(row), std::end(row), [](Error e) { return e == Error::Success; });
    if (f->built) {
        m_filters = std::move(f);
        // Keyed by payload class and used by apply_resolution. A new encoder class needs an entry
        // here as well as a branch in SetCodec, otherwise its resolution is never applied.
        m_tx_resolution_appliers[PayloadClass::H264] = &VideoEncoderChain::apply_tx_resolution_h264;
        m_tx_resolution_appliers[PayloadClass::H264_SVC] =
            &VideoEncoderChain::apply_tx_resolution_h264;
        m_tx_resolution_appliers[PayloadClass::H264UC] =
            &VideoEncoderChain::apply_tx_resolution_h264uc;
    } else {
        m_log.Error("%s: the filter row could not be connected", "VideoEncoderChain");
    }
}

// The FEC encoder may still be joined to out_proxy, which is destroyed before it, so both of its
// pins are disconnected while all the neighbours still exist.
VideoEncoderChain::~VideoEncoderChain() {
    if (m_filters && m_filters->fec_encoder) {
        // Off the row before it goes.
        m_filters->fec_encoder->find_pin(OUT_PIN_NAME)->connect(nullptr);
        m_filters->fec_encoder->find_pin(IN_PIN_NAME)->connect(nullptr);
    }
}

bool VideoEncoderChain::built() const {
    return m_filters != nullptr;
}

bool VideoEncoderChain::is_screen() const {
    return m_input_media.source_type == VideoMedia::SCREEN;
}

// Returns a copy made under the lock, since the resolution appliers write this value while media
// is being handled.
VideoResolution VideoEncoderChain::transmit_resolution() const {
    const std::lock_guard<std::mutex> lock(m_sizes_mutex);
    return m_transmit_resolution;
}

// Joins the current encoder to the chain's output, through the FEC encoder if there is one.
// SetCodec and set_fec_type both end up here, and it does nothing while no encoder is chosen, so
// the two may be called in either order.
void VideoEncoderChain::connect_encoder_output() {
    if (!m_filters || m_current_encoder == nullptr) {
        return;
    }
    Filter* out = m_current_encoder;
    if (m_filters->fec_encoder) {
        ShouldAlwaysSucceed_Func(
            connect_out_to_in(out, OUT_PIN_NAME, IN_PIN_NAME, m_filters->fec_encoder.get()),
            "ConnectOutToIn(*encoding_chain_out, *_filters->fec_encoder)", __FILE__, __LINE__);
        ShouldAlwaysSucceed_Func(connect_out_to_in(m_filters->fec_encoder.get(), OUT_PIN_NAME,
                                                   IN_PIN_NAME, &m_filters->out_proxy),
                                 "ConnectOutToIn(*_filters->fec_encoder, *_filters->out_proxy)",
                                 __FILE__, __LINE__);
    } else {
        ShouldAlwaysSucceed_Func(
            connect_out_to_in(out, OUT_PIN_NAME, IN_PIN_NAME, &m_filters->out_proxy),
            "ConnectOutToIn(*encoding_chain_out, *_filters->out_proxy)", __FILE__, __LINE__);
    }
}

// Switches the row to the encoder for the codec and hands it the codec's options, bitrate and
// payload type. Resolution and frame rate are not applied here; they reach the encoder with the
// next OnMediaChange or the next flagged change in OnFrame.
void VideoEncoderChain::SetCodec(const Codec& codec) {
    if (!m_filters) {
        return;
    }
    if (IsH264Class(codec.payload_class)) {
        ShouldAlwaysSucceed_Func(
            connect_out_to_in(&m_filters->pre_encode, OUT_PIN_NAME, IN_PIN_NAME,
                              &m_filters->h264_encoder),
            "connect_out_to_in(*_filters->pre_encode, *_filters->h264_encoder)", __FILE__,
            __LINE__);
        if (codec.options) {
            if (const auto* h264 = dynamic_cast<const H264Option*>(codec.options.get())) {
                m_filters->h264_encoder.set_parameters(h264->parameters, 255);
            } else {
                m_log.Warn("%s: the H.264 codec carries another option kind", "SetCodec");
            }
        }
        // Legacy mode is on only when neither of the two bits is set: flags of 0x100 turn it off,
        // flags of 0x001 leave it on.
        m_filters->h264_encoder.enable_legacy_mode((codec.flags & (0x008u | 0x100u)) == 0);
        m_current_encoder = &m_filters->h264_encoder;
    } else if (codec.payload_class == PayloadClass::H264UC) {
        ShouldAlwaysSucceed_Func(
            connect_out_to_in(&m_filters->pre_encode, OUT_PIN_NAME, IN_PIN_NAME,
                              &m_filters->h264_uc_encoder),
            "ConnectOutToIn(*_filters->pre_encode, *_filters->h264_uc_encoder)", __FILE__,
            __LINE__);
        if (codec.options) {
            if (const auto* uc = dynamic_cast<const H264UCOption*>(codec.options.get())) {
                m_filters->h264_uc_encoder.set_parameters(uc->parameters);
            } else {
                m_log.Warn("%s: the UC codec carries another option kind", "SetCodec");
            }
        }
        m_current_encoder = &m_filters->h264_uc_encoder;
    } else {
        // No encoder for other classes: the row ends before the encoders.
        m_log.Error("%s: no encoder for payload class %u", "SetCodec",
                    static_cast<unsigned>(codec.payload_class));
        // With m_current_encoder null, frames are refused at OnFrame. The early return also leaves
        // the class, bitrate and options of the earlier codec in place.
        m_filters->pre_encode.find_pin(OUT_PIN_NAME)->connect(nullptr);
        m_current_encoder = nullptr;
        return;
    }
    // Has to follow the choice of m_current_encoder, which it reads to find the filter to join.
    connect_encoder_output();
    m_codec_class = codec.payload_class;
    m_negotiated_bitrate = codec.bitrate;
    m_payload_type = codec.payload_type;
    m_codec_flags = codec.flags;
    m_codec_option = codec.options;
    // Encoding starts at the full negotiated rate; set_encoding_bitrate or the screen calculation
    // may change it later. It must be stored before apply_bitrate, which reads it back.
    m_encoding_bitrate = codec.bitrate;
    apply_bitrate();
    m_current_encoder->SetPType(m_payload_type);
}

// Raises no flag, so the new minimum takes effect when apply_tx_resolution_h264 next runs for
// another reason.
void VideoEncoderChain::set_minimum_resolution(const VideoResolution& size) {
    m_log.Info("minimum resolution %ux%u", size.width, size.height);
    const std::lock_guard<std::mutex> lock(m_sizes_mutex);
    m_minimum_resolution = size;
}

void VideoEncoderChain::set_maximum_resolution(const VideoResolution& size) {
    {
        const std::lock_guard<std::mutex> lock(m_sizes_mutex);
        if (size == m_maximum_resolution) {
            return;
        }
        m_log.Info("maximum resolution changed from %ux%u to %ux%u", m_maximum_resolution.width,
                   m_maximum_resolution.height, size.width, size.height);
        m_maximum_resolution = size;
    }
    // Raised after the size is stored, so a frame that sees the flag also finds the new size.
    m_resolution_changed = true;
}

// Raises no flag; the value is read when the resolution of a screen source is next worked out. For
// the H264 classes zero means that the codec's own max_fs is used.
void VideoEncoderChain::set_presentation_max_fs(unsigned macroblocks) {
    m_log.Info("Presentation max-fs %u", macroblocks);
    m_presentation_max_fs = macroblocks;
}

// An unchanged value raises no flag, so repeated calls with the same rate cost the encoder
// nothing. A new one reaches it with the next frame.
void VideoEncoderChain::set_encoding_bitrate(unsigned bits_per_second) {
    const unsigned old = m_encoding_bitrate;
    if (bits_per_second == old) {
        return;
    }
    m_log.Info("Change encoding bitrate from %u to %u", old, bits_per_second);
    m_encoding_bitrate = bits_per_second;
    m_bitrate_changed = true;
}

void VideoEncoderChain::SetNegotiatedBitRate(unsigned bits_per_second) {
    if (bits_per_second == m_negotiated_bitrate) {
        return;
    }
    m_log.Info("Change negotiated bitrate from %u to %u", m_negotiated_bitrate.load(),
               bits_per_second);
    m_negotiated_bitrate = bits_per_second;
    m_bitrate_changed = true;
}

void VideoEncoderChain::set_maximum_frame_rate(unsigned fps) {
    if (fps == m_maximum_frame_rate) {
        return;
    }
    m_log.Info("Change frame rate from %u to %u", m_maximum_frame_rate.load(), fps);
    m_maximum_frame_rate = fps;
    m_frame_rate_changed = true;
}

// Gives the size last seen by the probe, not the configured target. It is empty before OnStart and
// after OnStop, and 0x0 between OnStart and the first YUV frame.
VideoResolution VideoEncoderChain::GetResolution() const {
    if (!m_started || !m_filters) {
        return zor::mediadescription::EMPTY_RESOLUTION;
    }
    return m_filters->last_resolution.size();
}

// The ratio is passed on by reference to the policy lookup. A codec without a policy yields
// EMPTY_RESOLUTION.
VideoResolution VideoEncoderChain::get_initial_resolution(AspectRatio& ratio) const {
    const auto policy = codec_resolution_policy(m_codec_class, m_codec_option, ratio);
    return policy ? policy->initial_resolution().size() : zor::mediadescription::EMPTY_RESOLUTION;
}

unsigned VideoEncoderChain::get_max_bitrate_for_resolution(const VideoResolution& size,
                                                           unsigned frame_rate) const {
    return codec_resolution_bitrate(m_codec_class, size.width, size.height, frame_rate);
}

// Set on both encoders, not just the current one, so the choice survives a later SetCodec that
// switches between them.
void VideoEncoderChain::enable_h264_encoder_multithreading(bool on) {
    m_log.Trace("%s(%u)", "enable_h264_encoder_multithreading", static_cast<unsigned>(on));
    if (m_filters) {
        m_filters->h264_encoder.enable_multithreading(on);
        m_filters->h264_uc_encoder.multithreading = on;
    }
}

// The argument is not used. Without an encoder the request is dropped, not remembered.
void VideoEncoderChain::transmit_iframe(unsigned) {
    m_log.Trace("%s", "transmit_iframe");
    if (m_current_encoder != nullptr) {
        m_current_encoder->on_incoming_fir();
    }
}

// Types other than none and x_ulpfecuc are ignored and leave the row as it is. Asking for
// x_ulpfecuc again replaces the existing FEC encoder with a fresh one, so payload type and level
// have to be set again after this call.
void VideoEncoderChain::set_fec_type(FecType type) {
    m_log.Trace("%s(%u)", "set_fec_type", static_cast<unsigned>(type));
    if (!m_filters || (type != FecType::none && type != FecType::x_ulpfecuc)) {
        return;
    }
    // The old encoder leaves the row before it is destroyed; the row is
    // joined again at once, with or without the new one.
    std::unique_ptr<XULPFECEncoderFilter> old = std::move(m_filters->fec_encoder);
    if (type == FecType::x_ulpfecuc) {
        m_filters->fec_encoder = std::make_unique<XULPFECEncoderFilter>();
    }
    if (old) {
        old->find_pin(OUT_PIN_NAME)->connect(nullptr);
        old->find_pin(IN_PIN_NAME)->connect(nullptr);
    }
    connect_encoder_output();
}

void VideoEncoderChain::set_fec_ptype(unsigned char payload_type) const {
    m_log.Trace("ptype = %hhu", payload_type);
    if (m_filters && m_filters->fec_encoder) {
        m_filters->fec_encoder->set_ptype(payload_type);
    }
}

// Returns 0 when there is no FEC encoder, and the level is not kept for one created later.
unsigned VideoEncoderChain::set_fec_level(unsigned level) const {
    m_log.Trace("FEC encoding level %u", level);
    return m_filters && m_filters->fec_encoder ? m_filters->fec_encoder->set_fec_level(level) : 0;
}

void VideoEncoderChain::SetMaximumPayloadSize(unsigned bytes) {
    m_log.Trace("%s(%u)", "SetMaximumPayloadSize", bytes);
    if (!m_filters) {
        return;
    }
    // Room for the FEC header is taken off the limit given to the encoders: with 1200 bytes and a
    // 12-byte header they may use 1188. A limit no larger than the header becomes 0 instead of
    // wrapping round to a huge unsigned value. The header size is read now, so the call must be
    // repeated after set_fec_type changes the FEC encoder.
    const unsigned h = m_filters->fec_encoder ? m_filters->fec_encoder->get_fec_header_size() : 0;
    m_filters->h264_encoder.set_max_payload_size(bytes > h ? bytes - h : 0);
    m_filters->h264_uc_encoder.max_payload_size = bytes > h ? bytes - h : 0;
}

void VideoEncoderChain::LoadKnowledge(zor::base::SettingsIO& settings) {
    if (m_filters) {
        m_filters->h264_encoder.load_knowledge(settings);
        m_filters->scaler.load_knowledge(settings);
        m_filters->dumper.LoadKnowledge(settings);
    }
}

void VideoEncoderChain::ConnectPerformanceMonitor(const std::shared_ptr<Profiler>& profiler) {
    // The chain keeps the profiler for itself too: OnStart creates its job from it, so a profiler
    // connected after the start gets no chain job until the next one.
    SetProfiler(profiler);
    if (m_filters) {
        m_filters->scaler.SetProfiler(profiler);
        m_filters->h264_encoder.SetProfiler(profiler);
        m_filters->h264_uc_encoder.SetProfiler(profiler);
    }
}

// Reaches the current encoder only. Call it after SetCodec, and again if SetCodec moves to the
// other encoder.
void VideoEncoderChain::set_video_codec_performance_listener(
    VideoCodecPerformanceListener* listener) {
    if (m_current_encoder != nullptr) {
        m_current_encoder->listener = listener;
    }
}

void VideoEncoderChain::set_video_resolution_control(VideoResolutionControlInterface* control) {
    m_resolution_control = control;
}

// Pushes m_encoding_bitrate to the bandwidth estimator and then to the encoder. A missing or
// non-ART estimator is only logged; the encoder still gets its rate.
void VideoEncoderChain::apply_bitrate() {
    const unsigned bitrate = m_encoding_bitrate;
    m_log.Info("New bitrate in use: %s:%uKbps", get_encoding_name(m_codec_class).c_str(),
               bitrate / 1000);
    if (estimator_holder) {
        const auto estimator = estimator_holder->get_bandwidth_estimator();
        if (estimator && estimator->is_art_estimator()) {
            // The estimator keeps separate figures for presentation and camera video, so the
            // source type decides which one is updated.
            if (is_screen()) {
                estimator->set_presentation_encoding_bitrate(bitrate);
            } else {
                estimator->set_video_encoding_bitrate(bitrate);
            }
        } else {
            m_log.Warn("%s: No ART bandwidth estimator.", "apply_bitrate");
        }
    } else {
        m_log.Error("%s: no bandwidth_estimator_holder", "apply_bitrate");
        m_log.Warn("%s: No ART bandwidth estimator.", "apply_bitrate");
    }
    if (m_current_encoder != nullptr) {
        m_current_encoder->set_bitrate(bitrate);
    }
}

// Works out the size to send for the H264 classes and sets scaler and letterbox to it. A screen
// source starts from its own size, raised to the minimum and then fitted to the codec limits; any
// other source simply gets the configured maximum. For a screen the bitrate is recalculated as
// well. Callers must have checked m_filters.
void VideoEncoderChain::apply_tx_resolution_h264() {
    VideoResolution s{m_input_media.width, m_input_media.height};
    const unsigned ticks = m_input_media.ticks_per_frame;
    // Frames per second from the clock: 90000 / 3000 gives 30. Zero ticks give a rate of 0 instead
    // of a division by zero.
    const unsigned f = ticks != 0 ? m_input_media.clock_rate / ticks : 0;
    m_log.Trace("incoming resolution %ux%u@%u", s.width, s.height, f);
    std::optional<VideoResolution> minimum;
    VideoResolution maximum;
    {
        const std::lock_guard<std::mutex> lock(m_sizes_mutex);
        minimum = m_minimum_resolution;
        maximum = m_maximum_resolution;
    }
    // Both sides must be non-zero because they are divisors below.
    if (minimum && s.width != 0 && s.height != 0) {
        const auto& m = *minimum;
        if (s.width < m.width || s.height < m.height) {
            // Cross products compare the two aspect ratios without fractions, in 64 bits so that
            // they can't overflow. For 320x180 against a minimum of 640x480, a is 640 * 180 =
            // 115200 and b is 320 * 480 = 153600, so the input is the wider shape. Height becomes
            // 480 and width 153600 / 180 = 853, cut to the even 852. The shape is kept and the
            // other side ends at or above its minimum, apart from rounding.
            const std::uint64_t a = std::uint64_t{m.width} * s.height;
            const std::uint64_t b = std::uint64_t{s.width} * m.height;
            if (a < b) {
                s = {static_cast<std::uint32_t>((b / s.height) & ~1ull), m.height};
            } else if (b < a) {
                s = {m.width, static_cast<std::uint32_t>((a / s.width) & ~1ull)};
            } else {
                s = m;
            }
        }
        m_log.Trace("after min-resolution %ux%u, %ux%u", m.width, m.height, s.width, s.height);
    }
    VideoResolution target;
    if (is_screen()) {
        target = s;
        const auto* h264 = dynamic_cast<const H264Option*>(m_codec_option.get());
        // Without a level and a max_fs from the codec there is nothing to fit against, and the
        // screen size goes out as it is.
        if (h264 != nullptr && h264->parameters.level() != 0 && h264->parameters.max_fs() != 0) {
            const unsigned presentation = m_presentation_max_fs;
            const unsigned max_fs = presentation != 0 ? presentation : h264->parameters.max_fs();
            zor::sip::SdpH264Parameters::fit_video_resolution(target, h264->parameters.level(), f,
                                                              max_fs, h264->parameters.max_mbps());
            if (!(target == s)) {
                m_log.Trace("after codec restrictions: %ux%u@%u", target.width, target.height, f);
            }
        }
    } else {
        target = maximum;
    }
    // Scaler and letterbox must be given the same size, or the picture would be scaled for one
    // frame size and padded for another.
    m_filters->scaler.set_output_resolution(target);
    m_filters->letterbox.set_output_resolution(target);
    if (is_screen()) {
        m_filters->letterbox.black_bars = true;
        // The screen bitrate is the smallest of three: the formula for this size and rate, the
        // estimator's presentation figure and the negotiated rate. With 2000000, 1500000 and
        // 1000000 the result is 1000000. An estimator figure of 0 counts as no limit.
        std::uint32_t b = H264ResolutionPolicy::formula_bitrate(target.width, target.height, f);
        if (estimator_holder) {
            if (const auto estimator = estimator_holder->get_bandwidth_estimator()) {
                estimator->set_max_presentation_bitrate(b);
                const std::uint32_t p = estimator->get_presentation_bitrate();
                if (p != 0) {
                    b = std::min(p, b);
                }
            }
        } else {
            m_log.Error("%s: no bandwidth_estimator_holder", "apply_tx_resolution_h264");
        }
        // Overwrites whatever set_encoding_bitrate stored before, and is applied at once without
        // raising the flag.
        m_encoding_bitrate = std::min(m_negotiated_bitrate.load(), b);
        apply_bitrate();
    }
    const std::lock_guard<std::mutex> lock(m_sizes_mutex);
    m_transmit_resolution = target;
}

// The H264UC counterpart: a screen source is limited by macroblocks and then by the codec option,
// any other source gets the maximum. Unlike the H264 version it leaves the bitrate alone.
void VideoEncoderChain::apply_tx_resolution_h264uc() {
    VideoResolution target;
    if (is_screen()) {
        // Screen sizes below 160x120 are raised side by side, without keeping the shape: 100x300
        // becomes 160x300.
        VideoResolution s{std::max(m_input_media.width, 160u),
                          std::max(m_input_media.height, 120u)};
        const unsigned ticks = m_input_media.ticks_per_frame;
        const unsigned f = ticks != 0 ? m_input_media.clock_rate / ticks : 0;
        CaptureResolution c = H264AVCResolutionPolicy::screen_resolution_by_macroblocks(
            m_presentation_max_fs, CaptureResolution{s, f});
        if (m_codec_option) {
            // The policy is built from the ratio of the size already limited by macroblocks, so
            // this step has to come second.
            const H264UCResolutionPolicy policy(GetRawAspectRatio(c.size()));
            c = policy.capability_restriction(c, m_codec_option);
        }
        target = c.size();
    } else {
        // This lock must end with the branch: the same non-recursive mutex is taken again below,
        // and holding it until then would deadlock.
        const std::lock_guard<std::mutex> lock(m_sizes_mutex);
        target = m_maximum_resolution;
    }
    m_filters->scaler.set_output_resolution(target);
    m_filters->letterbox.set_output_resolution(target);
    const std::lock_guard<std::mutex> lock(m_sizes_mutex);
    m_transmit_resolution = target;
}

// Runs the applier for the codec class, which leaves its result in m_transmit_resolution, and then
// tells the encoder. A class without an applier changes nothing. The appliers use m_filters
// unchecked, so callers test it first.
void VideoEncoderChain::apply_resolution() {
    const auto it = m_tx_resolution_appliers.find(m_codec_class);
    if (it == m_tx_resolution_appliers.end()) {
        return;
    }
    (this->*(it->second))();
    m_log.Info("new resolution in use: %ux%u", m_transmit_resolution.width,
               m_transmit_resolution.height);
    if (m_current_encoder != nullptr) {
        m_current_encoder->set_resolution(m_transmit_resolution);
    }
}

void VideoEncoderChain::apply_framerate() {
    const unsigned fps = m_maximum_frame_rate;
    m_log.Info("new framerate in use: %u", fps);
    m_filters->frame_rate_limiter.set_frame_rate(fps);
    if (m_current_encoder != nullptr && fps != 0) {
        // The encoder takes a frame interval, not a rate: 30 fps becomes 3000 and 15 fps becomes
        // 6000. Zero would divide by zero, so it goes to the rate limiter only.
        m_current_encoder->set_framerate(90000 / fps);
    }
}

Error VideoEncoderChain::OnMediaChange(IMediaPin*, const Media& media) {
    const std::lock_guard hold(m_input_lock);
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto* video = dynamic_cast<const VideoMedia*>(&media);
    if (video == nullptr) {
        return Error::MediaNotSupported;
    }
    if (!m_filters || m_current_encoder == nullptr) {
        return Error::NotConfigured;
    }
    // Stored before the apply calls, which read source type, size and clock from it.
    m_input_media = *video;
    // Resolution comes before bitrate because for an H264 screen source it replaces
    // m_encoding_bitrate, which apply_bitrate then sends out.
    apply_resolution();
    apply_framerate();
    apply_bitrate();
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        std::ostringstream text;
        video->Write(text);
        m_log.Debug("%s: %s", "OnMediaChange", text.str().c_str());
    }
    // The row is told last, when scaler, letterbox and encoder already have their new settings. It
    // receives the incoming media description unchanged.
    return m_filters->in_proxy.out_pin.OnMediaChange(*video);
}

Error VideoEncoderChain::OnStart(IMediaPin*) {
    const std::lock_guard hold(m_input_lock);
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_filters) {
        return Error::NotConfigured;
    }
    if (auto& profiler = GetProfiler()) {
        const unsigned job = profiler->CreateJob("VideoEncoderChain");
        // -1 stands for no job, and OnFrame and OnStop test for it before using the number.
        m_profiler_job = job == Profiler::kNoJob ? -1 : static_cast<std::int32_t>(job);
    }
    m_started = true;
    return m_filters->in_proxy.out_pin.OnStart();
}

void VideoEncoderChain::OnStop(IMediaPin*) {
    const std::lock_guard hold(m_input_lock);
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_profiler_job != -1) {
        if (auto& profiler = GetProfiler()) {
            profiler->DeleteJob(static_cast<unsigned>(m_profiler_job));
        }
    }
    // Cleared even if the profiler is gone by now, so a later frame can't use the old job number.
    m_profiler_job = -1;
    if (m_filters) {
        m_filters->in_proxy.out_pin.OnStop();
    }
    m_started = false;
}

// Applies pending changes and then sends the frame down the row, so this very frame is already
// encoded with them.
Error VideoEncoderChain::OnFrame(IPutBufferPin*, mem_block* block) {
    const std::lock_guard hold(m_input_lock);
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_filters || m_current_encoder == nullptr) {
        return Error::NotConfigured;
    }
    // Held for the whole call so that StartJob and EndJob go to the same profiler, even if another
    // one is connected in between.
    std::shared_ptr<Profiler> profiler;
    if (m_profiler_job != -1) {
        profiler = GetProfiler();
        if (profiler) {
            profiler->StartJob(static_cast<unsigned>(m_profiler_job));
        }
    }
    // Reads and clears each flag in one step. A setter that runs while the changes are being
    // applied raises its flag again, and the next frame picks it up.
    const bool resolution = m_resolution_changed.exchange(false);
    const bool frame_rate = m_frame_rate_changed.exchange(false);
    const bool bitrate = m_bitrate_changed.exchange(false);
    if (resolution || frame_rate || bitrate) {
        m_log.Trace("change Res %u FR %u BR %u", static_cast<unsigned>(resolution),
                    static_cast<unsigned>(frame_rate), static_cast<unsigned>(bitrate));
    }
    // A new frame rate reruns the resolution step too, which for an H264 screen source also
    // recalculates the bitrate.
    if (resolution || frame_rate) {
        apply_resolution();
    }
    if (frame_rate) {
        apply_framerate();
    }
    // Kept last so that it sends the rate left by the resolution step, not one that step is about
    // to replace.
    if (bitrate) {
        apply_bitrate();
    }
    const Error e = m_filters->in_proxy.out_pin.OnFrame(block);
    if (profiler) {
        profiler->EndJob(static_cast<unsigned>(m_profiler_job));
    }
    return e;
}

}  // namespace zor::medialib
