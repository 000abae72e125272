/*
 * Drives a Beamr H.264 encoder through the functions that Codecs exposes. A successful open leaves
 * two things for the later calls: the handle in m_encoder, and in m_settings the settings read
 * back from the kit. encode wraps the caller's picture in a kit frame, submits it and lets
 * get_output collect the NAL units that are ready; flush uses the same collector for what the
 * encoder still holds. reconfigure changes rates on the running encoder and relies on the rate
 * control type kept in m_settings. close drains the encoder, releases the handle and clears it.
 */
#include "zor/medialib/VideoEncoderImpl_Beamr4.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "zor/log/Category.h"
#include "zor/medialib/Codecs.h"

namespace zor::medialib {

namespace {

// These two results end the pull loop in get_output without being logged as errors. encode counts
// the first as success, while flush looks for the second.
constexpr std::int32_t kNeedMoreData = V4_NEED_MORE_DATA;
constexpr std::int32_t kEndOfStream = V4_END_OF_STREAM;

// Narrows to the signed 32-bit fields of the kit by saturating instead of wrapping, so 3000000000
// becomes 2147483647 and not a negative number. Callers do their arithmetic in 64 bits first, or
// the clamp would come too late.
std::int32_t clamp_int(std::uint64_t v) {
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// Maps the pipeline's format value to the kit's colour space for the settings. The values 4 and 8
// must keep the same meaning here as in the switch in encode, which fills the planes for the
// layout chosen here.
std::int32_t colour_layout(uncompressed_video_format_t format) {
    switch (static_cast<std::uint32_t>(format)) {
        case 1:
            return V4_CS_NV12;
        case 2:
            return V4_CS_I420;
        case 4:
            return V4_CS_YV12;
        case 8:
            return V4_CS_YUY2;
        default:
            return -1;
    }
}

// Time scale and units per tick of a rate (frame rate = scale / (2 units)):
// the units are the denominator halved; a denominator of 1 would halve to 0,
// so that rate is given as twice the numerator over one unit.
void kit_frame_rate(const video_frame_rate_t& rate, std::int32_t& scale, std::int32_t& units) {
    // A rate of 30/1 becomes scale 60 and units 1, and 60 / (2 * 1) gives 30 again. A rate of
    // 30000/1000 takes the path below and becomes scale 30000 and units 500, which is also 30. A
    // denominator of 0 lands in this branch too, so units is at least 1.
    if (rate.second / 2 == 0) {
        scale = clamp_int(2ull * rate.first);
        units = 1;
        return;
    }
    scale = clamp_int(rate.first);
    units = clamp_int(rate.second / 2);
}

}  // namespace

VideoEncoderImpl_Beamr4::VideoEncoderImpl_Beamr4()
    : m_log(zor::log::Category::GetInstance("medialib.VideoEncoder_Beamr4")) {}

VideoEncoderImpl_Beamr4::~VideoEncoderImpl_Beamr4() {
    m_log.Trace("%s(): enter", "~VideoEncoderImpl_Beamr4");
    // The state wrapper closes first; this only covers direct use.
    if (m_encoder != nullptr) {
        close();
    }
}

bool VideoEncoderImpl_Beamr4::get_capabilities(compressed_video_format_t format, quality_preset_t,
                                               capabilities_t& caps) {
    auto& log = zor::log::Category::GetInstance("medialib.VideoEncoder_Beamr4");
    log.Trace("%s(): enter", "get_capabilities");
    // Both refusals come before caps is touched, so a caller that gets false finds its structure
    // as it was.
    if (format != h264) {
        log.Debug("Beamr4 video encoder does not support formats other than H.264");
        return false;
    }
    if (!Codecs::is_loaded()) {
        log.Error("Codecs library not loaded!");
        return false;
    }
    caps.min_resolution = {64, 64};
    caps.max_resolution = {8192, 6144};
    // The flags are added to those already set in caps, not assigned over them.
    caps.flags |= has_min_resolution | has_max_resolution | pm0_supported | frame_rate_change |
                  bitrate_change;
    return true;
}

// Builds the settings in a local structure, has the kit check them, then opens the encoder. The
// members are written only in the last lines, so a failed open leaves m_encoder and m_settings
// unchanged.
bool VideoEncoderImpl_Beamr4::open(const open_arg_t& a) {
    m_log.Trace("%s(): enter", "open");
    if (!Codecs::is_loaded()) {
        m_log.Error("Codecs library not loaded!");
        return false;
    }
    v4e_settings_t s{};
    // The size field has to be filled in before the kit is handed the structure, and the defaults
    // must be loaded before the assignments below, which override only some of them.
    s.size = sizeof(s);
    std::int32_t status = Codecs::v4e_default_settings(&s);
    if (status != 0) {
        m_log.Error("v4e_default_settings failed with code %d", status);
        return false;
    }
    // Whole frames per second, used only to find the level: 30000/1001 counts as 29. The test
    // avoids a division by zero and gives 0 for a rate without a denominator.
    const unsigned fps = a.frame_rate.second != 0 ? a.frame_rate.first / a.frame_rate.second : 0;
    const auto minimum =
        zor::sip::SdpH264Parameters::determine_minimum_level(a.resolution, fps, a.bitrate);
    s.profile_idc = clamp_int(a.profile);
    // The level is the lowest one that suits size, rate and bitrate, but the caller's limit wins:
    // with a minimum of 40 and a max_level of 31 the stream is marked 31.
    s.level_idc = std::min<std::int32_t>(a.max_level, minimum);
    s.input.width = clamp_int(a.resolution.width);
    s.input.height = clamp_int(a.resolution.height);
    s.input.colorspace = colour_layout(a.input_format);
    s.input.sample_size = 1;
    s.input.significant_bits = 8;
    s.chroma_format = 1;
    s.bit_depth_luma = 8;
    s.bit_depth_chroma = 8;
    kit_frame_rate(a.frame_rate, s.gop.time_scale, s.gop.num_units);
    // A limit of 0 means no limit. The slice parameter then keeps the value from the default
    // settings.
    if (a.max_nal_size != 0) {
        s.slice.mode = V4E_SLICE_MAX_BYTES;
        s.slice.param = clamp_int(a.max_nal_size);
    } else {
        s.slice.mode = V4E_SLICE_NONE;
    }
    // Any profile above Baseline may use CABAC.
    s.sym_mode = a.profile > 76 ? 1 : 0;
    s.mt.disable = a.multithreading ? 0 : 1;
    if (!a.legacy_mode) {
        s.rc.type = V4E_RC_AVERAGE_AND_PEAK;
        // A usable peak lies above the average, so 1000 with a maximum of 1500 is taken as given.
        // Otherwise the bitrate itself becomes the peak and the average drops to three quarters of
        // it: 1000 with a maximum of 1000 gives 750 and 1000. The 3ull keeps the product in 64
        // bits.
        if (a.bitrate < a.max_bitrate) {
            s.rc.kbps = clamp_int(a.bitrate);
            s.rc.max_kbps = clamp_int(a.max_bitrate);
        } else {
            s.rc.kbps = clamp_int(a.bitrate * 3ull / 4);
            s.rc.max_kbps = clamp_int(a.bitrate);
        }
    } else if (a.quality_preset == high) {
        s.rc.type = V4E_RC_AVERAGE_AND_PEAK;
        // Here the requested bitrate is the peak and the average is derived from it: 600 gives an
        // average of 500 and a peak of 600. max_bitrate is not consulted in legacy mode.
        s.rc.kbps = clamp_int(static_cast<std::uint64_t>(a.bitrate / 1.2));
        s.rc.max_kbps = clamp_int(a.bitrate);
    } else {
        s.rc.type = V4E_RC_CONSTANT;
        s.rc.kbps = clamp_int(a.bitrate);
    }
    status = Codecs::v4e_check_settings(&s);
    // Only negative results are failures here and in the two calls further down; a positive one
    // lets open go on. The call for the defaults is stricter and accepts nothing but 0.
    if (status < 0) {
        m_log.Error("v4e_check_settings failed with code %d", status);
        return false;
    }
    if (a.multithreading && s.mt.num_threads >= 2) {
        // Takes half of the kit's thread count, at most 4: 6 gives 3 and 16 gives 4. Counts of 2
        // and 3 both give 1, and since one thread is no gain, threading is then switched off
        // altogether.
        const std::int32_t threads = std::min(s.mt.num_threads / 2, 4);
        if (threads == 1) {
            s.mt.disable = 1;
            s.mt.num_threads = 1;
        } else {
            s.mt.num_threads = threads;
            m_log.Debug("enable multithreading for %ux%u, threads: %d", a.resolution.width,
                        a.resolution.height, threads);
        }
    }
    v4e_handle_t handle = nullptr;
    status = Codecs::v4e_open(&handle, &s);
    if (status < 0) {
        m_log.Error("v4e_open failed with code %d", status);
        return false;
    }
    v4e_settings_t current{};
    current.size = sizeof(current);
    status = Codecs::v4e_get_current_settings(handle, &current);
    if (status < 0) {
        // The handle is still only a local at this point, so it must be closed here or nothing
        // would ever release it.
        Codecs::v4e_close(handle);
        m_log.Error("v4e_get_current_settings failed with code %d", status);
        return false;
    }
    // encode reads the picture size and input layout from this copy, and reconfigure the rate
    // control type. It is the kit's own view of the settings, not the request built above.
    m_settings = current;
    m_encoder = handle;
    return true;
}

// Returns true once the picture is accepted and the output drained. That does not promise any NAL
// units in out, because the encoder may want more pictures before it delivers.
bool VideoEncoderImpl_Beamr4::encode(const encode_options_t& options,
                                     const uncompressed_video_t& in, compressed_video_t& out) {
    m_log.Trace("%s(): enter", "encode");
    if (m_encoder == nullptr) {
        return false;
    }
    // The kit reads a picture of the opened size; a smaller one would be
    // read past its end.
    if (in.y == nullptr || in.width < static_cast<std::uint32_t>(m_settings.input.width) ||
        in.height < static_cast<std::uint32_t>(m_settings.input.height)) {
        m_log.Error("picture %ux%u does not cover the encoder's %dx%d", in.width, in.height,
                    m_settings.input.width, m_settings.input.height);
        return false;
    }
    v4_frame_t frame{};
    // Unlike the other kit calls here, this one reports failure with 0.
    if (Codecs::v4e_init_vp_frame(&frame, &m_settings.input, 0) == 0) {
        m_log.Error("v4e_init_vp_frame failed");
        return false;
    }
    switch (static_cast<std::uint32_t>(in.format)) {
        case nv12:
            frame.planes[0] = in.y;
            frame.planes[1] = in.uv;
            // NV12 interleaves chroma as U, V, U, V, so the V plane starts one byte after U and
            // all three planes share one stride.
            frame.planes[2] = in.uv + 1;
            frame.strides[0] = frame.strides[1] = frame.strides[2] =
                static_cast<std::int32_t>(in.stride);
            break;
        case i420:
        // Both planar orders are handled alike because the picture names its U and V pointers.
        // Each plane brings its own stride.
        case 4:
            frame.planes[0] = in.y;
            frame.planes[1] = in.u;
            frame.planes[2] = in.v;
            frame.strides[0] = static_cast<std::int32_t>(in.y_stride);
            frame.strides[1] = static_cast<std::int32_t>(in.u_stride);
            frame.strides[2] = static_cast<std::int32_t>(in.v_stride);
            break;
        case 8:
            // A packed picture keeps luma and chroma in one plane, so only the first entry is set.
            frame.planes[0] = in.y;
            frame.strides[0] = static_cast<std::int32_t>(in.packed_stride);
            break;
        default:
            break;
    }
    // Declared outside the condition because frame.options points at it until the submit call
    // below has returned.
    v4e_frame_options_t idr{sizeof(v4e_frame_options_t), V4E_FRAME_FORCE_IDR};
    if (options.force_idr) {
        frame.options = &idr;
    }
    frame.timestamp = in.timestamp;
    // Exceptions from the kit stop here and become a false result, so callers of encode have a
    // single way to detect a failed submit.
    try {
        const std::int32_t status = Codecs::v4e_set_vp_frame(m_encoder, &frame, 1);
        if (status != 0) {
            m_log.Error("v4e_set_vp_frame failed with code %d", status);
            return false;
        }
    } catch (const std::exception& e) {
        m_log.Error("v4e_set_vp_frame throws an exception, \"%s\"", e.what());
        return false;
    } catch (...) {
        m_log.Error("v4e_set_vp_frame throws an exception, \"%s\"", "unknown");
        return false;
    }
    return get_output(out) == kNeedMoreData;
}

// Pulls until the kit returns something other than 0 and hands that status back, so the result is
// never 0. Units are appended to out, which the caller supplies.
std::int32_t VideoEncoderImpl_Beamr4::get_output(compressed_video_t& out) {
    out.format = h264;
    for (;;) {
        v4_media_sample_t* chain = nullptr;
        const std::int32_t status = Codecs::v4e_get_nal_ex(m_encoder, &chain, 1);
        if (status == 0) {
            m_log.Trace("have compressed data");
            for (const v4_media_sample_t* s = chain; s != nullptr; s = s->next) {
                // Only the first unit sets the timestamp. Later samples, even from another pull,
                // leave it alone, so out carries the time of its earliest unit.
                if (out.nal_units.empty()) {
                    out.timestamp = s->timestamp;
                }
                out.nal_units.emplace_back(reinterpret_cast<const char*>(s->data), s->size);
            }
            // The chain goes back to the kit only after the walk, which reads data and next from
            // each sample.
            Codecs::v4_media_samples_release(chain);
            continue;
        }
        if (status == kNeedMoreData) {
            m_log.Trace("more data needed");
        } else if (status == kEndOfStream) {
            m_log.Trace("end of stream");
        } else {
            m_log.Error("v4e_get_nal_ex failed with code %d", status);
        }
        return status;
    }
}

bool VideoEncoderImpl_Beamr4::reconfigure(const reconfigure_arg_t& r) {
    m_log.Trace("%s(): enter", "reconfigure");
    if ((r.changes & change_resolution) != 0) {
        m_log.Error("changing resolution is not supported");
        return false;
    }
    // With neither rate flagged there is nothing to pass on, and the call succeeds without
    // reaching the kit.
    if ((r.changes & (change_frame_rate | change_bitrate)) == 0) {
        return true;
    }
    // Whatever is not being changed goes to the kit as 0: a pure frame rate change sends 0 for the
    // bitrates, and a pure bitrate change sends 0 for scale and units.
    std::int32_t average = 0;
    std::int32_t peak = 0;
    if ((r.changes & change_bitrate) != 0) {
        // A bitrate of 1000 with a maximum of 1500 is passed as it is. With a maximum of 0, or one
        // below the bitrate, it becomes an average of 750 and a peak of 1000.
        if (r.max_bitrate != 0 && r.bitrate <= r.max_bitrate) {
            average = clamp_int(r.bitrate);
            peak = clamp_int(r.max_bitrate);
        } else {
            average = clamp_int(r.bitrate * 3ull / 4);
            peak = clamp_int(r.bitrate);
        }
    }
    std::int32_t scale = 0;
    std::int32_t units = 0;
    if ((r.changes & change_frame_rate) != 0) {
        kit_frame_rate(r.frame_rate, scale, units);
    }
    // The kit has one call for constant rate and another for average and peak, and the choice must
    // match the type the encoder was opened with. In constant mode peak is not sent.
    const bool constant = m_settings.rc.type == V4E_RC_CONSTANT;
    const std::int32_t status =
        constant
            ? Codecs::v4e_change_bitrate_and_framerate(m_encoder, average, scale, units)
            : Codecs::v4e_change_bitrates_and_framerate(m_encoder, average, peak, scale, units);
    if (status != 0) {
        m_log.Error("v4e_change_bitrate%s_and_framerate failed with error %d", constant ? "" : "s",
                    status);
        return false;
    }
    return true;
}

bool VideoEncoderImpl_Beamr4::flush(compressed_video_t& out) {
    m_log.Trace("%s(): enter", "flush");
    if (m_encoder == nullptr) {
        return false;
    }
    // The flush request must come before the pull. It tells the encoder that no more input
    // follows, so get_output can run on to the end of the stream instead of stopping at a request
    // for data.
    const std::int32_t status = Codecs::v4e_set_flush(m_encoder);
    if (status != 0) {
        m_log.Error("v4e_set_flush failed with code %d", status);
        return false;
    }
    if (get_output(out) == kEndOfStream) {
        m_log.Trace("flush done");
    }
    return false;
}

void VideoEncoderImpl_Beamr4::close() {
    m_log.Trace("%s(): enter", "close");
    if (m_encoder == nullptr) {
        return;
    }
    // The remaining units are drained into a throwaway object, so a caller who wants them has to
    // call flush before close.
    compressed_video_t scratch;
    flush(scratch);
    const std::int32_t status = Codecs::v4e_close(m_encoder);
    if (status != 0) {
        m_log.Error("v4e_close failed with code %d", status);
    }
    // Cleared even when the kit reports an error, so that a second close, or the destructor, does
    // not release the same handle again.
    m_encoder = nullptr;
}

}  // namespace zor::medialib
