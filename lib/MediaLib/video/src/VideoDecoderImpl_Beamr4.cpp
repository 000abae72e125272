/*
 * Decodes H.264 by handing NAL units to a codec library reached through the static functions of
 * Codecs. open() builds the settings and keeps the handle it gets, decode() feeds the units of one
 * input and then asks for at most one frame, and close() gives the handle back. The handle doubles
 * as the open state: decode() fails while it is null and close() then does nothing.
 */
#include "zor/medialib/VideoDecoderImpl_Beamr4.h"

#include <algorithm>
#include <exception>

#include "zor/base/CPUInfo.h"
#include "zor/log/Category.h"
#include "zor/medialib/Codecs.h"

namespace zor::medialib {

namespace {
// Low delay, error concealment, unknown NAL types skipped, threads, and
// NAL units handed without start codes.
constexpr std::uint32_t kDecoderOptions = 0x300d;
}  // namespace

VideoDecoderImpl_Beamr4::VideoDecoderImpl_Beamr4()
    : m_log(zor::log::Category::GetInstance("medialib.VideoDecoder_Beamr4")) {}

VideoDecoderImpl_Beamr4::~VideoDecoderImpl_Beamr4() {
    m_log.Trace("%s(): enter", "~VideoDecoderImpl_Beamr4");
    if (m_decoder != nullptr) {
        close();
    }
}

bool VideoDecoderImpl_Beamr4::get_capabilities(compressed_video_format_t format,
                                               capabilities_t& caps) {
    zor::log::Category::GetInstance("medialib.VideoDecoder_Beamr4")
        .Trace("%s(): enter", "get_capabilities");
    if (format != h264) {
        return false;
    }
    caps.min_resolution = {64, 64};
    caps.max_resolution = {8192, 6144};
    // Added with OR, so flags the caller has already set in caps stay set.
    caps.flags |= has_min_resolution | has_max_resolution;
    return true;
}

bool VideoDecoderImpl_Beamr4::open(const open_arg_t& a) {
    m_log.Trace("%s(): enter", "open");
    if (!Codecs::is_loaded()) {
        m_log.Error("Codecs library not loaded!");
        return false;
    }
    if (a.format != h264) {
        m_log.Warn("input format 0x%X not supported", static_cast<unsigned>(a.format));
        return false;
    }
    v4d_settings_t s{};
    Codecs::v4d_default_settings(&s, 0);
    s.options |= kDecoderOptions;
    unsigned cores = 1;
    try {
        cores = CPUInfo::GetNumberOfCPUCores();
    } catch (const std::exception&) {
        cores = 1;  // an unreadable core count decodes on one thread
    }
    // Half the cores, at most four threads: 3 cores give 1, 4 give 2, 6 give 3, and 8 or more give
    // 4.
    s.num_threads = cores < 4 ? 1 : static_cast<std::int32_t>(std::min(cores / 2, 4u));
    v4d_handle_t handle = nullptr;
    const std::int32_t status = Codecs::v4d_open(&handle, &s);
    if (status != 0) {
        m_log.Error("v4d_open failed with code %d", status);
        return false;
    }
    m_decoder = handle;
    return m_decoder != nullptr;
}

bool VideoDecoderImpl_Beamr4::decode(const compressed_video_t& in, uncompressed_video_t& out) {
    m_log.Trace("%s(): enter", "decode");
    if (m_decoder == nullptr) {
        return false;
    }
    for (const std::string& nal : in.nal_units) {
        const std::int32_t status =
            Codecs::v4d_feed_data(m_decoder, reinterpret_cast<const std::uint8_t*>(nal.data()),
                                  static_cast<std::uint32_t>(nal.size()), 1, in.timestamp, 0);
        // The first refused unit ends the call without asking for a frame, although the units
        // before it have already been fed.
        if (status != 0) {
            m_log.Error("v4d_feed_data failed with error %d", status);
            return false;
        }
    }
    v4d_frame_t frame{};
    const std::int32_t status = Codecs::v4d_get_frame(m_decoder, &frame, 0);
    // A positive status is a debug message and a negative one an error, but the caller sees false
    // for both, with out unchanged.
    if (status > 0) {
        m_log.Debug("v4d_get_frame return %d", status);
        return false;
    }
    if (status < 0) {
        m_log.Error("v4d_get_frame failed with error %d", status);
        return false;
    }
    out.format = i420;
    out.width = frame.width;
    out.height = frame.height;
    // A timestamp of -1 is not passed on; out then keeps the one it came in with.
    if (frame.timestamp != -1) {
        out.timestamp = frame.timestamp;
    }
    out.y = frame.y;
    out.u = frame.cb;
    out.v = frame.cr;
    out.y_stride = frame.luma_stride;
    out.u_stride = frame.chroma_stride;
    out.v_stride = frame.chroma_stride;
    return true;
}

bool VideoDecoderImpl_Beamr4::flush(uncompressed_video_t&) {
    m_log.Trace("%s(): enter", "flush");
    return false;
}

void VideoDecoderImpl_Beamr4::close() {
    m_log.Trace("%s(): enter", "close");
    if (m_decoder == nullptr) {
        return;
    }
    const std::int32_t status = Codecs::v4d_close(m_decoder);
    if (status != 0) {
        m_log.Error("v4d_close failed with code %d", status);
    }
    // The handle is dropped even when closing failed, so the destructor does not close it a second
    // time.
    m_decoder = nullptr;
}

}  // namespace zor::medialib
