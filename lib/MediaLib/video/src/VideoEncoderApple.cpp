/*
 * Encodes I420 video to H.264 through a platform compression session and probes what that encoder
 * can do. open() creates and configures the session; encode() fills an NV12 buffer, submits it,
 * and takes the oldest finished frame from a queue that the output handler fills. A call can
 * therefore return an earlier frame, or succeed with none. Frames are split into NAL units, with
 * SPS and PPS ahead of a key frame. get_capabilities() stores its result process-wide, and
 * reconfigure() and the slice size setting obey that copy, so it has to run before they can take
 * effect.
 */
#include "zor/medialib/VideoEncoderApple.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "zor/base/Semaphore.h"
#include "zor/log/Category.h"
#include "zor/medialib/PixelBufferUtil.h"
#include "zor/platform/H264CompressionSession.h"
#include "zor/platform/NV12PixelBuffer.h"

namespace zor::medialib {
namespace {

namespace st = zor::platform::h264_status;
namespace key = zor::platform::h264_key;
using zor::mediadescription::VideoResolution;
using zor::platform::H264CompressionSession;
using zor::platform::H264EncodedFrame;
using zor::platform::H264EncoderSpecification;
using zor::platform::H264PropertyValue;
using zor::sip::SdpH264Parameters;
using Caps = VideoEncoder::capabilities_t;

constexpr const char* kCategory = "VideoEncoder_Apple";

zor::log::Category& Log() {
    return zor::log::Category::GetInstance(kCategory);
}

// Process-wide state of the capability probe.
std::atomic<bool> g_hardwareEncoder{false};
// Keeps the property list to one log entry per process, although the probe tries many sizes.
std::atomic<bool> g_propertiesLogged{false};
// Guards g_lastCaps and is held just long enough to copy the value in or out.
std::mutex g_lastCapsMutex;
Caps g_lastCaps{};

struct LadderRow {
    const char* label;
    std::int32_t width;
    std::int32_t height;
};

// The rows must stay ordered from small to large, because get_capabilities() takes the first
// success from the end as the maximum and the first success from the start as the minimum.
constexpr LadderRow kLadder[] = {
    {"H264_Baseline_1_3", 352, 288},   {"H264_Baseline_3_0", 640, 360},
    {"H264_Baseline_3_1", 640, 360},   {"H264_Baseline_3_2", 1280, 720},
    {"H264_Baseline_4_0", 1920, 1080}, {"H264_Baseline_4_1", 1920, 1080},
    {"H264_Baseline_4_2", 1920, 1080}, {"H264_Baseline_5_0", 1920, 1080},
    {"H264_Baseline_5_1", 3840, 2160}, {"H264_Baseline_5_2", 3840, 2160},
    {"H264_Baseline_6_0", 4096, 3072},
};

// Collects findings over several ProbeRow calls. A feature flag goes from false to true and is not
// taken back by a later row, while the resolutions are filled in by get_capabilities().
struct CompressionSessionInfo {
    zor::log::Category& log;
    bool slice_bytes = false;
    bool frame_rate = false;
    bool bitrate = false;
    VideoResolution max_resolution;
    VideoResolution min_resolution;
};

bool Has(const std::vector<std::string>& keys, std::string_view k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

std::string Join(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) {
        out += out.empty() ? k : ", " + k;
    }
    return out;
}

// Returns a copy, so callers can test flags without holding the mutex.
Caps LastCaps() {
    std::lock_guard lock(g_lastCapsMutex);
    return g_lastCaps;
}

// Tests one size in two stages, first the list of supported properties and then a real session.
// True means that a session of this size could be created; the features found on the way are
// recorded in info.
bool ProbeRow(CompressionSessionInfo& info, std::int32_t w, std::int32_t h) {
    info.log.Trace("%s: Creating compression session with width: %d, height: %d",
                   "get_supported_properties", w, h);
    H264EncoderSpecification specification;
    specification.real_time = true;
    specification.enable_hardware = true;
    std::vector<std::string> keys;
    std::int32_t status =
        H264CompressionSession::CopySupportedProperties(w, h, specification, keys);
    if (status != st::kNoError) {
        info.log.Error("%s: Failed to get compression session properties status: %d",
                       "get_supported_properties", status);
        return false;
    }
    // What counts is that the key is listed; its value is not read here.
    if (!Has(keys, key::UsingHardwareAcceleratedVideoEncoder)) {
        return false;
    }
    // exchange() returns the previous value, so just one caller logs the list even if two probes
    // run at once.
    if (!g_propertiesLogged.exchange(true)) {
        info.log.Info("%s: supported session properties: %s", "get_capabilities",
                      Join(keys).c_str());
    }
    info.log.Trace("%s: Creating compression session with width: %d, height: %d",
                   "create_compression_session", w, h);
    std::unique_ptr<H264CompressionSession> session;
    status = H264CompressionSession::Create(w, h, specification, session);
    if (status != st::kNoError || !session) {
        info.log.Error("%s: Failed to create compression session. status: %d",
                       "create_compression_session", status);
        return false;
    }
    H264PropertyValue value;
    // Being listed is not enough: the property must also be readable on the live session before
    // slice sizes count as adjustable.
    if (Has(keys, key::MaxH264SliceBytes) &&
        session->CopyProperty(key::MaxH264SliceBytes, value) == st::kNoError) {
        info.slice_bytes = true;
        info.log.Info("%s: Dynamic changing slice numbers is available", "get_capabilities");
    }
    Caps last = LastCaps();
    if (!info.frame_rate) {
        // A feature found by an earlier get_capabilities() call is taken over from the stored
        // result, which also avoids testing and logging it again.
        info.frame_rate = (last.flags & VideoEncoder::frame_rate_change) != 0;
        if (!info.frame_rate && Has(keys, key::ExpectedFrameRate) &&
            session->CopyProperty(key::ExpectedFrameRate, value) == st::kNoError) {
            info.frame_rate = true;
            info.log.Info("%s: Dynamic changing frame rate is available", "get_capabilities");
        }
    }
    if (!info.bitrate) {
        info.bitrate = (last.flags & VideoEncoder::bitrate_change) != 0;
        // Either of the two keys is enough, and neither is read from the session, unlike the slice
        // and frame rate checks above.
        if (!info.bitrate && (Has(keys, key::AverageBitRate) || Has(keys, key::DataRateLimits))) {
            info.bitrate = true;
            info.log.Info("%s: Dynamic changing bitrate is available", "get_capabilities");
        }
    }
    // The session served only for these queries, so it is shut down before the pointer releases
    // it.
    session->Invalidate();
    return true;
}

// Clears as well as sets, so an old bit in the caller's structure cannot outlive a negative
// result. Other bits are left alone. The cast is needed because the operators widen the flags to
// int.
void SetFlag(Caps& caps, std::uint8_t flag, bool on) {
    caps.flags = static_cast<std::uint8_t>(on ? caps.flags | flag : caps.flags & ~flag);
}

// Profile-level constants by level, per profile; levels a map lacks are not
// coded in that profile.
using LevelMap = std::map<int, std::string>;

// Maps numeric levels to constant names for one profile. Several low levels share a name, since
// the names start at 1_3 for Baseline and at 3_0 for the others: level 12 becomes
// H264_Baseline_1_3, but H264_Main_3_0 for Main.
LevelMap MakeMap(const char* profile, bool extended) {
    LevelMap m;
    auto name = [profile](const char* level) {
        return std::string("H264_") + profile + "_" + level;
    };
    for (int l : {10, 11, 12, 13}) {
        m[l] = extended ? "H264_Extended_5_0"
                        : name(std::string(profile) == "Baseline" ? "1_3" : "3_0");
    }
    for (int l : {20, 21, 22, 30}) {
        m[l] = extended ? "H264_Extended_5_0" : name("3_0");
    }
    const std::pair<int, const char*> upper[] = {{31, "3_1"}, {32, "3_2"}, {40, "4_0"},
                                                 {41, "4_1"}, {42, "4_2"}, {50, "5_0"},
                                                 {51, "5_1"}, {52, "5_2"}};
    for (const auto& [l, text] : upper) {
        if (extended) {
            // Extended ends at level 50. Levels 51 and 52 stay out of its map, which makes
            // level_as_string() fall back to the Baseline automatic level.
            if (l <= 50) {
                m[l] = "H264_Extended_5_0";
            }
        } else {
            m[l] = name(text);
        }
    }
    return m;
}

// Built once, on the first call, and read-only from then on, so references to it stay valid. The
// outer keys are compared with the integer value of the profile in the open argument.
const std::map<int, LevelMap>& ProfileLevelMaps() {
    static const std::map<int, LevelMap> maps = {
        {66, MakeMap("Baseline", false)},
        {77, MakeMap("Main", false)},
        {88, MakeMap("Extended", true)},
        {100, MakeMap("High", false)},
    };
    return maps;
}

// Fractions are cut off toward zero, so 29.97 becomes 29. A value of another type, including an
// empty one, gives 0 with ok set to false.
std::int32_t ToInt32(const H264PropertyValue& v, bool& ok) {
    ok = true;
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return static_cast<std::int32_t>(*d);
    }
    if (const auto* f = std::get_if<float>(&v)) {
        return static_cast<std::int32_t>(*f);
    }
    ok = false;
    return 0;
}

}  // namespace

// Holds the session, the buffer pool and the queue of finished frames. The output handler reports
// back through two members only: the queue for frames and m_status for drops and failures.
class VideoEncoderApple::Impl {
public:
    // The distinctions encode() needs: an invalid session is torn down and reopened, a dropped
    // frame counts as success without output, and a compress error costs just that frame.
    enum VTEStatus : std::int32_t {
        kVTENoError = 0,
        kVTECompressError = 1,
        kVTEInvalidSessionError = 2,
        kVTEFrameDropped = 3,
    };

    Impl() : m_log(Log()) {}
    // When the outer destructor has already torn down, this second run finds no session and an
    // empty queue.
    ~Impl() { teardown_compression_session(); }

    // The property setup reads m_openArg and not the argument of the open call, so this has to be
    // called before a session is created.
    void set_open_arg(const open_arg_t& arg) { m_openArg = arg; }

    // Takes the input format and size from arg; bitrate, rate, profile and the like come from
    // m_openArg. save is false when encode() reopens, because arg is then m_reopenArg itself.
    bool open_with_saving_open_arg(const open_arg_t& arg, bool save) {
        m_log.Trace("%s(): enter", "open_with_saving_open_arg");
        if (save) {
            m_reopenArg = arg;
        }
        if (arg.input_format != i420) {
            m_log.Error("%s: unsupported input format %u", "open_with_saving_open_arg",
                        static_cast<unsigned>(arg.input_format));
            return false;
        }
        return initialize_compression_session(static_cast<std::int32_t>(arg.resolution.width),
                                              static_cast<std::int32_t>(arg.resolution.height));
    }

    bool initialize_compression_session(std::int32_t width, std::int32_t height) {
        m_log.Trace("%s(): enter", "initialize_compression_session");
        // An existing session counts as success and is kept as it is. A new size therefore takes
        // effect only after teardown_compression_session().
        if (m_session) {
            m_log.Warn("%s: Compression session has already initialized.",
                       "initialize_compression_session");
            return true;
        }
        H264EncoderSpecification specification = prepare_encoder_specification();
        std::int32_t status =
            H264CompressionSession::Create(width, height, specification, m_session);
        // Both the status and the pointer are tested, and the pointer is cleared on failure,
        // because the other methods take a non-null m_session to mean that encoding is possible.
        if (status != st::kNoError || !m_session) {
            m_log.Error("%s: Failed to create compression session: status: %d",
                        "initialize_compression_session", status);
            m_session.reset();
            return false;
        }
        // The properties are set and then read back before the encoder is prepared, so the log
        // shows what the session holds and not just what was requested.
        set_encoder_properties_on_init();
        log_encoder_properties_on_init();
        status = m_session->PrepareToEncodeFrames();
        // Failing to prepare is not fatal; the session is kept and initialization goes on.
        if (status != st::kNoError) {
            m_log.Debug("%s: Couldn't prepare session to encode frames. status: %d",
                        "initialize_compression_session", status);
        }
        prepare_buffer_pool(width, height);
        m_log.Info("%s: Encoder session created: %d x %d, bitrate: %d kbps",
                   "initialize_compression_session", width, height,
                   static_cast<int>(m_openArg.bitrate));
        return true;
    }

    // Real-time operation is not requested here as it is in the probe; it is set later as a
    // session property.
    H264EncoderSpecification prepare_encoder_specification() {
        m_log.Trace("%s(): enter", "prepare_encoder_specification");
        H264EncoderSpecification s;
        s.enable_hardware = true;
        s.encoder_usage = 4;
        return s;
    }

    // Drops the old buffers and records the size, but allocates nothing: take_pixel_buffer()
    // creates buffers on demand. A width or height of zero or less leaves the pool marked as not
    // ready.
    void prepare_buffer_pool(std::int32_t width, std::int32_t height) {
        m_log.Trace("%s(): enter", "prepare_buffer_pool");
        m_pool.clear();
        m_poolWidth = width;
        m_poolHeight = height;
        m_poolReady = width > 0 && height > 0;
        if (!m_poolReady) {
            m_log.Debug("%s: Initializing: can't create buffer pool. Error is: %d",
                        "prepare_buffer_pool", st::kParameter);
        }
    }

    // A buffer of the pool no one else holds, or a new one.
    zor::platform::NV12PixelBufferRef take_pixel_buffer() {
        for (auto& b : m_pool) {
            if (b.use_count() == 1) {
                return b;
            }
        }
        auto b = zor::platform::NV12PixelBuffer::Create(m_poolWidth, m_poolHeight);
        // The pool keeps at most four buffers. If all four are in use, a fifth is still handed
        // out, but it is freed once its last user lets go. A failed allocation is returned as null
        // and not stored.
        if (b && m_pool.size() < 4) {
            m_pool.push_back(b);
        }
        return b;
    }

    // The order matters. Pending frames are completed while the queue and status still exist,
    // because their output handlers use this object. The queue is cleared afterwards, so frames
    // delivered during completion are discarded as well. Without a session only the queue, pool
    // and status are reset.
    void teardown_compression_session() {
        m_log.Trace("%s(): enter", "teardown_compression_session");
        if (m_session) {
            m_session->CompleteFrames();
            m_session->Invalidate();
            m_session.reset();
        }
        clear_and_release_compressed_frames();
        m_pool.clear();
        m_poolReady = false;
        // This wipes the status, so encode() has to read it before calling here. m_reopen is left
        // alone, which lets a requested reopen survive the teardown.
        m_status = kVTENoError;
    }

    // True does not promise output: it is also returned when the encoder dropped the frame or has
    // nothing finished yet, and out is then unchanged.
    bool encode_frame(const uncompressed_video_t& in, compressed_video_t& out, bool force_idr) {
        // Cleared first, so that the outcome of an earlier frame does not decide this one.
        m_status = kVTENoError;
        if (!m_session) {
            m_log.Error("There isn't any compression session.");
            return false;
        }
        if (encode(in, force_idr)) {
            return fill_compressed_video_if_ready(out);
        }
        m_log.Trace("%s: Failed to put frame to encode.", "encode_frame");
        // A dropped frame is a normal decision of the encoder and so not a failure; any other
        // status here gives false.
        return m_status == kVTEFrameDropped;
    }

    // Moves the picture into an NV12 buffer and submits it. The compressed result does not come
    // back from here but through output_handler() and the queue.
    bool encode(const uncompressed_video_t& in, bool force_idr) {
        zor::platform::NV12PixelBufferRef buffer = m_poolReady ? take_pixel_buffer() : nullptr;
        if (m_poolReady && !buffer) {
            m_log.Error("%s: Couldn't create PixelBuffer. error: %d", "encode",
                        st::kAllocationFailed);
            return false;
        }
        if (!fillPixelBufferFromUncompressedVideo(buffer, in)) {
            m_log.Error("Couldn't fill PixelBuffer from input video data.");
            return false;
        }
        if (force_idr) {
            m_log.Info("%s: Force key frame.", "encode");
        }
        // Plane addresses are dependable only while the buffer is locked, so the lock is taken
        // before they are read and held until EncodeFrame returns. Read-only is enough, as the
        // pixels have already been written.
        buffer->Lock(zor::platform::NV12PixelBuffer::kLockReadOnly);
        zor::platform::H264PictureNV12 picture;
        picture.y = buffer->GetBaseAddressOfPlane(0);
        // NV12 has two planes: full-size luma in plane 0 and interleaved chroma at half height in
        // plane 1.
        picture.uv = buffer->GetBaseAddressOfPlane(1);
        picture.y_stride = static_cast<std::int32_t>(buffer->GetBytesPerRowOfPlane(0));
        picture.uv_stride = static_cast<std::int32_t>(buffer->GetBytesPerRowOfPlane(1));
        picture.width = buffer->Width();
        picture.height = buffer->Height();
        std::uint32_t info = 0;
        // The handler captures this, so this object must stay alive until pending frames are
        // finished, which the teardown takes care of.
        std::int32_t error = m_session->EncodeFrame(
            picture, in.timestamp, force_idr,
            [this](std::int32_t status, std::uint32_t flags,
                   std::shared_ptr<const H264EncodedFrame> frame) {
                output_handler(status, flags, std::move(frame));
            },
            &info);
        buffer->Unlock(zor::platform::NV12PixelBuffer::kLockReadOnly);
        if (error != st::kNoError) {
            m_status = convertOSStatusToVTEStatus(error);
            m_log.Error("%s: Encode frame failed with error %d.", "encode", error);
        }
        // Tests m_status and not the returned error, because the handler may already have reported
        // a drop or failure although the submission itself succeeded.
        return m_status == kVTENoError;
    }

    // Sorts a result into failure, drop or frame. Failure is tested first, so the flags of a
    // failed frame are ignored. A null frame without the drop flag changes neither the status nor
    // the queue.
    void output_handler(std::int32_t status, std::uint32_t flags,
                        std::shared_ptr<const H264EncodedFrame> frame) {
        if (status != st::kNoError) {
            m_log.Error("%s: OutputHandler: Encode frame failed with error %d.",
                        "encode_block_invoke", status);
            m_status = convertOSStatusToVTEStatus(status);
        } else if ((flags & zor::platform::kH264InfoFrameDropped) != 0) {
            m_status = kVTEFrameDropped;
            m_log.Trace("%s: OutputHandler: Frame was dropped", "encode_block_invoke");
        } else if (frame) {
            push_compressed_frame(std::move(frame));
        }
    }

    // The invalid session is kept apart because it is the one failure encode() answers by
    // rebuilding the session. Other errors become a compress error.
    VTEStatus convertOSStatusToVTEStatus(std::int32_t s) {
        if (s == st::kNoError) {
            return kVTENoError;
        }
        if (s == st::kInvalidSession) {
            m_log.Error("%s: Failed to convert to VTE status with kVTEInvalidSessionError",
                        "convertOSStatusToVTEStatus");
            return kVTEInvalidSessionError;
        }
        m_log.Error("%s: Failed to convert to VTE status with kVTECompressError",
                    "convertOSStatusToVTEStatus");
        return kVTECompressError;
    }

    // The queue lock is a mutex shared with the output handler's thread.
    class QueueLock {
    public:
        // Throws if the wait fails, so no caller touches the queue without the lock. The
        // destructor does not run after a throwing constructor, so a lock that was never taken is
        // not released.
        explicit QueueLock(zor::base::BinarySemaphore& s) : m_s(s) {
            if (!m_s.Wait()) {
                throw std::runtime_error("output queue lock");
            }
        }
        ~QueueLock() { m_s.Unlock(); }
        // A copy would release the same lock twice.
        QueueLock(const QueueLock&) = delete;
        QueueLock& operator=(const QueueLock&) = delete;

    private:
        zor::base::BinarySemaphore& m_s;
    };

    // Called from the output handler. Null is refused, so that a null from pop_compressed_frame()
    // can mean one thing only: the queue is empty.
    void push_compressed_frame(std::shared_ptr<const H264EncodedFrame> frame) {
        QueueLock lock(m_queueLock);
        if (frame) {
            m_queue.push_back(std::move(frame));
        }
    }

    // Frames leave in the order in which the handler delivered them. The frame is moved out, so
    // the caller holds the reference and can unpack it after the lock is released.
    std::shared_ptr<const H264EncodedFrame> pop_compressed_frame() {
        QueueLock lock(m_queueLock);
        if (m_queue.empty()) {
            m_log.Trace("%s: Queue is empty", "pop_compressed_frame");
            return nullptr;
        }
        auto f = std::move(m_queue.front());
        m_queue.pop_front();
        return f;
    }

    void clear_and_release_compressed_frames() {
        QueueLock lock(m_queueLock);
        m_queue.clear();
    }

    // An empty queue is success, since the encoder may finish a frame after the call that
    // submitted it. In that case not even the format of out is written.
    bool fill_compressed_video_if_ready(compressed_video_t& out) {
        auto sample = pop_compressed_frame();
        if (!sample) {
            m_log.Trace("%s: Failed getting sample buffer from queue",
                        "fill_compressed_video_if_ready");
            return true;
        }
        out.format = h264;
        // Both steps run whatever the first one gives, so after a bad timestamp out can hold NAL
        // units although the result is false.
        bool timestamp_ok = fill_timestamp_from_sample_buffer(out, *sample);
        bool nal_ok = fill_nal_units_data_from_sample_buffer(out, sample.get());
        m_log.Trace("%s: successfullFillTimestamp: %d, successfullFillNalUnitsData: %d",
                    "fill_compressed_video_if_ready", timestamp_ok ? 1 : 0, nal_ok ? 1 : 0);
        return timestamp_ok && nal_ok;
    }

    bool fill_timestamp_from_sample_buffer(compressed_video_t& out,
                                           const H264EncodedFrame& sample) {
        if (!sample.pts_valid) {
            m_log.Error("Presenation timestamp isn't valid.");
            return false;
        }
        out.timestamp = sample.pts;
        return true;
    }

    // Turns length-prefixed units into separate list entries without the prefix. With a 4-byte
    // field, the bytes 00 00 00 05 and five payload bytes give one 5-byte entry, and the offset
    // moves on by 9. Entries are appended, so anything already in the list stays in front.
    bool fill_nal_units_data_from_sample_buffer(compressed_video_t& out,
                                                const H264EncodedFrame* sample) {
        if (sample == nullptr) {
            m_log.Error("There isn't sample buffer.");
            return false;
        }
        if (!sample->format) {
            m_log.Error("%s: Failed to get H264Parameter. error: %d",
                        "fill_nal_units_data_from_sample_buffer", st::kParameter);
            return false;
        }
        const std::size_t field = static_cast<std::size_t>(sample->format->nal_length_size());
        if (is_sample_buffer_contain_idr_frame(sample)) {
            m_log.Trace("%s: Compressed key frame.", "fill_nal_units_data_from_sample_buffer");
            // The parameter sets are kept in the format description and not in the frame data.
            // They go in before the slices, because a decoder needs them first in order to start
            // at this frame.
            if (!fill_sps_pps_from_format_description(sample->format.get(), out)) {
                m_log.Error("Error during getting nal units of sps and pps!");
                return false;
            }
        }
        const auto& data = sample->data;
        // A tail no longer than the length field ends the loop without an error. A zero length
        // gives an empty entry, and the loop moves on by the field alone.
        std::size_t offset = 0;
        // Each unit's length is checked against what is left.
        while (offset + field < data.size()) {
            std::size_t length = 0;
            for (std::size_t k = 0; k < field; ++k) {
                // The length is stored with its high byte first: 00 00 01 02 gives 258.
                length = (length << 8) | data[offset + k];
            }
            std::size_t start = offset + field;
            // The length is compared with the remaining bytes instead of being added to start, so
            // a huge value cannot wrap around. The loop condition keeps start below the data size,
            // so the subtraction cannot wrap either. Units appended earlier remain in out.
            if (length > data.size() - start) {
                m_log.Error("%s: Failed to get H264Parameter. error: %d",
                            "fill_nal_units_data_from_sample_buffer", st::kBadData);
                return false;
            }
            out.nal_units.emplace_back(reinterpret_cast<const char*>(data.data() + start), length);
            offset = start + length;
        }
        return true;
    }

    bool fill_sps_pps_from_format_description(const zor::platform::H264FormatDescription* d,
                                              compressed_video_t& out) {
        if (d == nullptr) {
            m_log.Error("Format description is null.");
            return false;
        }
        // Exactly two sets are accepted, SPS at index 0 and PPS at index 1. A description with
        // more is refused before anything is appended.
        if (d->parameter_set_count() != 2) {
            m_log.Error("%s: Failed to get H264Parameter. error: %d",
                        "fill_sps_pps_from_format_description", st::kParameter);
            return false;
        }
        const char* names[] = {"sps", "pps"};
        for (std::size_t k = 0; k < 2; ++k) {
            const std::string* set = nullptr;
            std::int32_t status = d->GetParameterSetAtIndex(k, set);
            if (status != st::kNoError) {
                m_log.Error("%s: Failed to get %s data. error: %d",
                            "fill_sps_pps_from_format_description", names[k], status);
                return false;
            }
            out.nal_units.push_back(*set);
        }
        return true;
    }

    bool is_sample_buffer_contain_idr_frame(const H264EncodedFrame* sample) {
        if (sample == nullptr) {
            m_log.Warn("%s: Sample buffer is NULL.", "is_sample_buffer_contain_idr_frame");
            return false;
        }
        return sample->key_frame;
    }

    // Session properties.
    bool set_session_property(std::string_view k, const H264PropertyValue& value) {
        // There must be a session here: the setters test for it, and the setup runs right after it
        // was created.
        std::int32_t status = m_session->SetProperty(k, value);
        if (status == st::kNoError) {
            return true;
        }
        std::string text(k);
        // Encoders differ in what they support, so this case is information and not an error. The
        // caller gets false either way, and the setup carries on with the next property.
        if (status == st::kPropertyNotSupported) {
            m_log.Info("%s: Failed to set session property %s. Property isn't supported.",
                       "set_session_property", text.c_str());
        } else {
            m_log.Error("%s: Failed to set session property %s. Error code is %d.",
                        "set_session_property", text.c_str(), status);
        }
        return false;
    }

    // Looks up the profile and then the level: High with level 41 gives H264_High_4_1. An unknown
    // profile falls back to the Baseline automatic level silently, a level missing from the
    // profile's map does so with a warning.
    std::string level_as_string(SdpH264Parameters::Level level) {
        std::string result(zor::platform::kH264ProfileLevelBaselineAutoLevel);
        const auto& maps = ProfileLevelMaps();
        auto profile = maps.find(static_cast<int>(m_openArg.profile));
        if (profile == maps.end()) {
            return result;
        }
        auto it = profile->second.find(static_cast<int>(level));
        if (it == profile->second.end()) {
            m_log.Warn(
                "%s: Requested level %d for profile %d wasn't found. Using "
                "H264_Baseline_AutoLevel",
                "level_as_string", static_cast<int>(level), static_cast<int>(m_openArg.profile));
            return result;
        }
        return it->second;
    }

    // Reads its settings from m_openArg. Results of the individual calls are not checked, so a
    // refused property does not prevent the session from opening.
    void set_encoder_properties_on_init() {
        m_log.Trace("%s(): enter", "set_encoder_properties_on_init");
        const auto& a = m_openArg;
        // The level check divides by the rate's denominator; a zero part is
        // taken as 0 fps.
        unsigned fps_int = a.frame_rate.second == 0 ? 0 : a.frame_rate.first / a.frame_rate.second;
        // The rate used here is a whole number: 30000/1001 counts as 29.
        auto level = SdpH264Parameters::determine_minimum_level(a.resolution, fps_int, a.bitrate);
        // The caller's maximum wins, even if the size, rate and bitrate would call for a higher
        // level.
        level = std::min(level, a.max_level);
        std::string constant = level_as_string(level);
        m_log.Info("%s: Min profile level to set %d for profile %s",
                   "set_encoder_properties_on_init", static_cast<int>(level), constant.c_str());
        set_session_property(key::ProfileLevel, constant);
        set_session_property(key::RealTime, true);
        // Without reordering there are no B-frames, so frames come out in the order they went in,
        // which suits the plain first-in, first-out queue.
        set_session_property(key::AllowFrameReordering, false);
        set_session_property(key::AllowTemporalCompression, true);
        // CAVLC is allowed in all H.264 profiles, whereas Baseline excludes CABAC, so this choice
        // fits whatever profile was picked above.
        set_session_property(key::H264EntropyMode,
                             std::string(zor::platform::kH264EntropyModeCAVLC));
        set_session_property(key::Quality, 0.8f);
        for (auto k :
             {key::MaxFrameDelayCount, key::MaxKeyFrameInterval, key::MaxKeyFrameIntervalDuration,
              key::ExpectedDuration, key::SourceFrameCount}) {
            set_session_property(k, std::int32_t{0});
        }
        // Here the fraction is kept, so 30000/1001 gives about 29.97; a zero denominator gives 0.
        double fps = a.frame_rate.second == 0
                         ? 0.0
                         : static_cast<double>(a.frame_rate.first) / a.frame_rate.second;
        set_framerate(fps, false);
        set_bitrate(a.bitrate, a.max_bitrate, false);
        set_max_nal_unit_size(a.max_nal_size, false);
    }

    // log is false during setup, where all properties are read back together afterwards, and true
    // from reconfigure(), where the read-back shows the new value.
    void set_framerate(double fps, bool log) {
        m_log.Trace("%s(): enter", "set_framerate");
        m_expectedFrameRate = fps;
        if (!m_session) {
            m_log.Warn("%s: Compression session is NULL.", "set_framerate");
            return;
        }
        set_session_property(key::ExpectedFrameRate, fps);
        if (log) {
            log_expected_framerate_property();
        }
    }

    // Turns kbps into an average in bits per second and a hard limit. Target 1000 with maximum
    // 1500 gives an average of 1000000 and a peak of 1500000. If the maximum is not above the
    // target, the target becomes the peak: 1000 with 0 gives 750000 and 1000000. Rates up to
    // 2147483 kbps fit the signed 32-bit property.
    void set_bitrate(std::uint32_t target, std::uint32_t maximum, bool log) {
        m_log.Trace("%s(): enter", "set_bitrate");
        if (!m_session) {
            m_log.Warn("%s: Compression session is NULL.", "set_bitrate");
            return;
        }
        std::uint32_t average = 0;
        std::uint32_t peak = 0;
        if (target < maximum) {
            average = target * 1000;
            peak = maximum * 1000;
        } else {
            average = static_cast<std::uint32_t>(0.75 * target * 1000);
            peak = target * 1000;
        }
        if (!set_session_property(key::AverageBitRate, static_cast<std::int32_t>(average))) {
            m_log.Warn("%s: Couldn't set bit rate: %d", "set_bitrate", static_cast<int>(average));
        }
        // The limit is a pair of bytes and seconds, hence the division by 8: a peak of 1500000
        // bits becomes 187500 bytes in any one second. It is set even if the average was refused.
        std::vector<std::int32_t> limits{static_cast<std::int32_t>(peak / 8), 1};
        if (!set_session_property(key::DataRateLimits, limits)) {
            m_log.Warn("%s: Couldn't set data rate limits: bytes: %d, time: %d", "set_bitrate",
                       limits[0], limits[1]);
        }
        if (log) {
            log_bitrate_properties();
        }
    }

    void set_max_nal_unit_size(std::uint32_t bytes, bool log) {
        m_log.Trace("%s(): enter", "set_max_nal_unit_size");
        // Decided by the stored probe result and not by the session, so before a successful
        // get_capabilities() no slice limit is set.
        if ((LastCaps().flags & pm0_supported) == 0) {
            m_log.Info("%s: Slice bytes is not supported.", "set_max_nal_unit_size");
            return;
        }
        if (!m_session) {
            m_log.Warn("%s: Compression session is NULL.", "set_max_nal_unit_size");
            return;
        }
        set_session_property(key::MaxH264SliceBytes, static_cast<std::int32_t>(bytes));
        if (log) {
            log_max_slice_bytes_property();
        }
    }

    // Counts frames, while the next method limits the same distance in seconds. A refused value is
    // logged and the session keeps running.
    void set_max_key_frame_interval(std::int32_t frames) {
        m_log.Trace("%s(): enter", "set_max_key_frame_interval");
        if (!m_session) {
            m_log.Warn("%s: Compression session is NULL.", "set_max_key_frame_interval");
            return;
        }
        if (set_session_property(key::MaxKeyFrameInterval, frames)) {
            m_log.Info("%s: Max key frame interval set to: %d", "set_max_key_frame_interval",
                       frames);
        } else {
            m_log.Warn("Couldn't set interval: %d", frames);
        }
    }

    void set_max_key_frame_interval_duration(std::int32_t seconds) {
        m_log.Trace("%s(): enter", "set_max_key_frame_interval_duration");
        if (!m_session) {
            m_log.Warn("%s: Compression session is NULL.", "set_max_key_frame_interval_duration");
            return;
        }
        if (set_session_property(key::MaxKeyFrameIntervalDuration, seconds)) {
            m_log.Info("%s: Max key frame interval duration set to: %d",
                       "set_max_key_frame_interval_duration", seconds);
        } else {
            m_log.Warn("%s: Couldn't set max key frame interval duration: %d",
                       "set_max_key_frame_interval_duration", seconds);
        }
    }

    // Read-back into the log.
    bool copy(std::string_view k, H264PropertyValue& v, const char* name, const char* label) {
        std::int32_t status = m_session->CopyProperty(k, v);
        // A read can succeed and still deliver no value. That counts as unavailable too, so the
        // message may show a status that means no error.
        if (status != st::kNoError || std::holds_alternative<std::monostate>(v)) {
            m_log.Info("%s: Can't get %s property from encoder: %d", name, label, status);
            return false;
        }
        return true;
    }

    void log_bool(std::string_view k, const char* name, const char* label) {
        H264PropertyValue v;
        if (!copy(k, v, name, label)) {
            return;
        }
        const bool* b = std::get_if<bool>(&v);
        // A value that is not a bool is printed as 0, just like false.
        m_log.Info("%s: %s: %d", name, label, b != nullptr && *b ? 1 : 0);
    }
    void log_int(std::string_view k, const char* name, const char* label) {
        H264PropertyValue v;
        if (!copy(k, v, name, label)) {
            return;
        }
        bool ok = false;
        std::int32_t n = ToInt32(v, ok);
        // ok is not consulted, so a value that is not a number is logged as 0.
        m_log.Info("%s: %s: %d", name, label, n);
    }
    void log_text(std::string_view k, const char* name, const char* label) {
        H264PropertyValue v;
        if (!copy(k, v, name, label)) {
            return;
        }
        const auto* s = std::get_if<std::string>(&v);
        if (s != nullptr) {
            m_log.Info("%s: %s: %s", name, label, s->c_str());
        }
    }

    // Reads each property on its own, so one that is unavailable costs one log line and the rest
    // still appear.
    void log_encoder_properties_on_init() {
        m_log.Trace("%s(): enter", "log_encoder_properties_on_init");
        const char* n = "log_encoder_properties_on_init";
        log_bool(key::UsingHardwareAcceleratedVideoEncoder, n,
                 "UsingHardwareAcceleratedVideoEncoder");
        log_text(key::EncoderID, n, "EncoderID");
        log_text(key::ProfileLevel, n, "ProfileLevel");
        log_bool(key::RealTime, n, "RealTime");
        log_bool(key::AllowFrameReordering, n, "AllowFrameReordering");
        log_int(key::EncoderUsage, n, "EncoderUsage");
        log_bool(key::AllowTemporalCompression, n, "AllowTemporalCompression");
        log_text(key::H264EntropyMode, n, "H264EntropyMode");
        H264PropertyValue v;
        if (copy(key::Quality, v, n, "Quality")) {
            // Quality was set as a float and is read back as one; another type would be shown as
            // 0.00.
            const float* q = std::get_if<float>(&v);
            m_log.Info("%s: Quality: %.2f", n, q != nullptr ? static_cast<double>(*q) : 0.0);
        }
        log_int(key::MaxFrameDelayCount, n, "MaxFrameDelayCount");
        log_int(key::MaxKeyFrameInterval, n, "MaxKeyFrameInterval");
        log_int(key::MaxKeyFrameIntervalDuration, n, "MaxKeyFrameIntervalDuration");
        log_int(key::ExpectedDuration, n, "ExpectedDuration");
        log_int(key::SourceFrameCount, n, "SourceFrameCount");
        log_expected_framerate_property();
        log_bitrate_properties();
        log_max_slice_bytes_property();
    }

    void log_expected_framerate_property() {
        const char* n = "log_expected_framerate_property";
        H264PropertyValue v;
        if (copy(key::ExpectedFrameRate, v, n, "ExpectedFrameRate")) {
            const double* d = std::get_if<double>(&v);
            m_log.Info("%s: ExpectedFrameRate: %.2f fps", n, d != nullptr ? *d : 0.0);
        }
    }

    void log_bitrate_properties() {
        const char* n = "log_bitrate_properties";
        H264PropertyValue v;
        if (copy(key::AverageBitRate, v, n, "AverageBitRate")) {
            bool ok = false;
            // The property is in bits per second, so 750000 is shown as 750.
            m_log.Info("%s: AverageBitRate: %d kbps", n, ToInt32(v, ok) / 1000);
        }
        if (copy(key::DataRateLimits, v, n, "DataRateLimits")) {
            const auto* a = std::get_if<std::vector<std::int32_t>>(&v);
            // Expects the pair written by set_bitrate(), bytes and then seconds. A list of another
            // length is skipped, which keeps the two index accesses in range.
            if (a != nullptr && a->size() == 2) {
                m_log.Info("%s: DataRateLimits: bytes: %d, time: %d sec", n, (*a)[0], (*a)[1]);
            }
        }
    }

    void log_max_slice_bytes_property() {
        log_int(key::MaxH264SliceBytes, "log_max_slice_bytes_property", "MaxH264SliceBytes");
    }

    zor::log::Category& m_log;
    // Atomic because the output handler may write it from its own thread while encode() reads it.
    std::atomic<std::int32_t> m_status{kVTENoError};
    std::unique_ptr<H264CompressionSession> m_session;
    std::vector<zor::platform::NV12PixelBufferRef> m_pool;
    std::int32_t m_poolWidth = 0;
    std::int32_t m_poolHeight = 0;
    bool m_poolReady = false;
    // Touched only while a QueueLock is held.
    std::deque<std::shared_ptr<const H264EncodedFrame>> m_queue;
    zor::base::BinarySemaphore m_queueLock{false};
    // The settings that property setup reads. m_reopenArg is the saved copy that reconfigure()
    // updates and a reopen takes its size from; reconfigure() then copies it back here to keep
    // both alike.
    open_arg_t m_openArg;
    // Set when encode() finds the session invalid and acted on by the next encode() call, so the
    // frame that hit the failure is not retried.
    bool m_reopen = false;
    open_arg_t m_reopenArg;
    double m_expectedFrameRate = 0;
};

VideoEncoderApple::VideoEncoderApple() : impl(std::make_unique<Impl>()) {}

VideoEncoderApple::~VideoEncoderApple() {
    if (impl) {
        impl->teardown_compression_session();
    }
}

// Looks for a hardware encoder, probes the size ladder from both ends and stores the outcome for
// the whole process. Without hardware it returns false and leaves caps alone. If hardware exists
// but no size works, it still returns true, with both resolution flags cleared.
bool VideoEncoderApple::get_capabilities(compressed_video_format_t format, quality_preset_t preset,
                                         capabilities_t& caps) {
    auto& log = Log();
    log.Trace("%u, %u", static_cast<unsigned>(format), static_cast<unsigned>(preset));
    if (format != h264) {
        log.Debug("Apple video encoder does not support formats other than H.264");
        return false;
    }
    // Only a positive answer is remembered. After a failed listing or a negative answer, the next
    // call asks the system again.
    if (!g_hardwareEncoder.load()) {
        std::vector<zor::platform::H264EncoderListEntry> list;
        std::int32_t status = zor::platform::CopyH264EncoderList(list);
        if (status != st::kNoError) {
            log.Error("%s: Failed to get list of available encoders. status: %d",
                      "get_supported_hardware_acceleration", status);
        } else {
            for (const auto& entry : list) {
                if (entry.codec_type && *entry.codec_type == zor::platform::kH264CodecType &&
                    entry.hardware_accelerated) {
                    if (*entry.hardware_accelerated) {
                        g_hardwareEncoder.store(true);
                        log.Info("%s: Encoder hardware acceleration support is available",
                                 "get_supported_hardware_acceleration");
                    }
                    // The first H.264 entry that states its acceleration decides, even if it says
                    // no. Entries lacking either field are passed over.
                    break;
                }
            }
        }
    }
    if (!g_hardwareEncoder.load()) {
        return false;
    }
    CompressionSessionInfo info{log};
    // Counts down with a signed index, because an unsigned one would never fall below zero and end
    // the loop. If 4096x3072 fails, 3840x2160 is next.
    for (int k = static_cast<int>(std::size(kLadder)) - 1; k >= 0; --k) {
        if (ProbeRow(info, kLadder[k].width, kLadder[k].height)) {
            info.max_resolution = VideoResolution(kLadder[k].width, kLadder[k].height);
            break;
        }
    }
    // A separate pass from the small end. If a single size works, both passes find it, and minimum
    // and maximum are equal.
    for (std::size_t k = 0; k < std::size(kLadder); ++k) {
        if (ProbeRow(info, kLadder[k].width, kLadder[k].height)) {
            info.min_resolution = VideoResolution(kLadder[k].width, kLadder[k].height);
            break;
        }
    }
    log.Info(
        "%s: Encoder resolutions: min: %dx%d, max: %dx%d", "CompressionSessionInfo",
        static_cast<int>(info.min_resolution.width), static_cast<int>(info.min_resolution.height),
        static_cast<int>(info.max_resolution.width), static_cast<int>(info.max_resolution.height));
    caps.min_resolution = info.min_resolution;
    caps.max_resolution = info.max_resolution;
    // A zero side means that no row passed the probe.
    SetFlag(caps, has_min_resolution,
            info.min_resolution.width != 0 && info.min_resolution.height != 0);
    SetFlag(caps, has_max_resolution,
            info.max_resolution.width != 0 && info.max_resolution.height != 0);
    SetFlag(caps, pm0_supported, info.slice_bytes);
    SetFlag(caps, frame_rate_change, info.frame_rate);
    SetFlag(caps, bitrate_change, info.bitrate);
    // Locked only now, because ProbeRow() takes the same non-recursive mutex through LastCaps();
    // holding it during the probes would deadlock.
    std::lock_guard lock(g_lastCapsMutex);
    g_lastCaps = caps;
    return true;
}

// Gives the initial, empty capabilities until a get_capabilities() call has run to its end.
VideoEncoder::capabilities_t VideoEncoderApple::last_capabilities() {
    return LastCaps();
}

bool VideoEncoderApple::open(const open_arg_t& arg) {
    impl->m_log.Info(
        "%s: format: %u, preset: %d, resolution: %dx%d, kbps: %u, max_kbps: %u, "
        "profile level: %d",
        "open", static_cast<unsigned>(arg.input_format), static_cast<int>(arg.quality_preset),
        static_cast<int>(arg.resolution.width), static_cast<int>(arg.resolution.height),
        arg.bitrate, arg.max_bitrate, static_cast<int>(arg.max_level));
    // Must come before the open call, whose property setup reads the stored argument.
    impl->set_open_arg(arg);
    return impl->open_with_saving_open_arg(arg, true);
}

// Applies changes to the running session and records them for a later reopen. A change that is
// refused is only logged, so true does not mean that all of them took effect.
bool VideoEncoderApple::reconfigure(const reconfigure_arg_t& arg) {
    if (!impl) {
        Log().Warn("%s: encoder is null.", "reconfigure");
        return false;
    }
    auto& log = impl->m_log;
    Caps last = LastCaps();
    if ((arg.changes & change_resolution) != 0) {
        bool can = (last.flags & resolution_change) != 0;
        log.Info("%s: dynamic resolution change %s supported", "reconfigure", can ? "" : "not ");
        if (!can) {
            log.Error("%s: Changing resolution on the fly is not possible.", "reconfigure");
        }
    }
    if ((arg.changes & change_frame_rate) != 0) {
        // A rate with a zero part has no quotient; it is refused, not divided.
        if ((last.flags & frame_rate_change) != 0 && is_valid_frame_rate(arg.frame_rate)) {
            log.Info("%s: Changing frame rate on the fly.", "reconfigure");
            impl->m_reopenArg.frame_rate = arg.frame_rate;
            impl->set_framerate(static_cast<double>(arg.frame_rate.first / arg.frame_rate.second),
                                true);
        } else {
            log.Error("%s: Changing frame rate on the fly is not possible.", "reconfigure");
        }
    }
    if ((arg.changes & change_bitrate) != 0) {
        if ((last.flags & bitrate_change) != 0) {
            log.Info("%s: Changing bitrate on the fly.", "reconfigure");
            // Saved as well as applied, so a session rebuilt after a failure starts with the new
            // rates and not those given to open().
            impl->m_reopenArg.bitrate = arg.bitrate;
            impl->m_reopenArg.max_bitrate = arg.max_bitrate;
            impl->set_bitrate(arg.bitrate, arg.max_bitrate, true);
        } else {
            log.Error("%s: Changing bitrate on the fly is not possible.", "reconfigure");
        }
    }
    // A reopen takes its size from m_reopenArg but its properties from m_openArg, so the two have
    // to match.
    impl->m_openArg = impl->m_reopenArg;
    return true;
}

// Reopens first if the previous call lost its session, then encodes one frame, and finally acts on
// the status that frame left behind.
bool VideoEncoderApple::encode(const encode_options_t& options, const uncompressed_video_t& in,
                               compressed_video_t& out) {
    if (!impl) {
        Log().Error("%s: encoder is NULL", "encode");
        return false;
    }
    if (impl->m_reopen) {
        // Cleared before the attempt, so a failed reopen is not repeated on each frame. Later
        // calls find no session and return false until open() succeeds.
        impl->m_reopen = false;
        if (!impl->open_with_saving_open_arg(impl->m_reopenArg, false)) {
            impl->m_log.Error("%s: Failed to open _reopenArg", "encode");
            return false;
        }
    }
    bool result = impl->encode_frame(in, out, options.force_idr);
    // The status is examined apart from the result, because a dropped frame gives true and still
    // deserves a log entry.
    switch (impl->m_status.load()) {
        case Impl::kVTENoError:
            break;
        case Impl::kVTEInvalidSessionError:
            impl->m_log.Error(
                "%s: Encode frame fails because session is invalidate. Compression "
                "session will be teardown.",
                "encode");
            impl->m_reopen = true;
            impl->teardown_compression_session();
            break;
        case Impl::kVTEFrameDropped:
            impl->m_log.Trace("%s: Frame dropped by encoder. status code: %d.", "encode",
                              static_cast<int>(impl->m_status.load()));
            break;
        default:
            impl->m_log.Error("%s: Encode frame fails with status code: %d. Skip frame.", "encode",
                              static_cast<int>(impl->m_status.load()));
            break;
    }
    return result;
}

// Meant to be called until it returns false. Unlike in encode(), an empty queue is false here,
// which ends such a loop; a frame that cannot be unpacked gives false too.
bool VideoEncoderApple::flush(compressed_video_t& out) {
    if (!impl || !impl->m_session) {
        return false;
    }
    // Finish what the coder still holds, then hand out one unit per call.
    impl->m_session->CompleteFrames();
    auto sample = impl->pop_compressed_frame();
    if (!sample) {
        return false;
    }
    out.format = h264;
    bool timestamp_ok = impl->fill_timestamp_from_sample_buffer(out, *sample);
    bool nal_ok = impl->fill_nal_units_data_from_sample_buffer(out, sample.get());
    return timestamp_ok && nal_ok;
}

// The implementation object stays, so open() can be called again afterwards.
void VideoEncoderApple::close() {
    if (impl) {
        impl->teardown_compression_session();
    }
}

}  // namespace zor::medialib
