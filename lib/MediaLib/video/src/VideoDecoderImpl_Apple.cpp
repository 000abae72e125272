/*
 * Decodes H.264 through a platform decompression session and hands out I420 pictures.
 * VideoDecoderImpl_Apple is a thin shell; the inner VideoToolboxDecoder does the work. Its decode
 * reads the NAL units of one access unit, learns the format from the parameter sets, opens or
 * replaces the session when a slice needs it, and submits all units as one block. The session
 * answers through OutputCallBack, which stores the picture and status that deliver then checks.
 * Capabilities are found by opening trial sessions for a table of resolutions.
 */
#include "zor/medialib/VideoDecoderImpl_Apple.h"

#include <cstring>
#include <string>
#include <vector>

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/LibavLog.h"
#include "zor/platform/H264DecompressionSession.h"
#include "zor/platform/H264FormatDescription.h"

namespace zor::medialib {
namespace {

namespace st = zor::platform::h264_status;
using zor::mediadescription::VideoResolution;
using zor::platform::H264DecodedPicture;
using zor::platform::H264DecoderSpecification;
using zor::platform::H264DecompressionSession;
using zor::platform::H264FormatDescription;

// Turns hex text into bytes: "67 42" gives the two bytes 0x67 and 0x42. Characters other than 0 to
// 9 and a to f are skipped, capital letters included, and a single digit left at the end is
// dropped.
std::string Hex(const char* text) {
    std::string out;
    unsigned value = 0;
    int digits = 0;
    for (const char* p = text; *p != 0; ++p) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) {
            continue;
        }
        value = value * 16 + static_cast<unsigned>(d);
        if (++digits == 2) {
            out.push_back(static_cast<char>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

// One resolution to try, with a sequence and a picture parameter set as hex text for Hex.
struct ProbeRow {
    VideoResolution size;
    const char* sps;
    const char* pps;
};

// The rows must stay sorted from small to large, since get_capabilities takes the first that
// passes from each end. It also uses the row at index 3, 1280x720, as its entry test, so a row
// inserted before that one changes the test.
const ProbeRow kProbeRows[] = {
    {{512, 288}, "67 42 e0 15 96 54 04 01 2d 08 00 00 2e f0 00 0a fc 80 20 80", "28 fe 09 cb"},
    {{592, 332}, "27 64 00 1e ac 52 30 25 0a fe f0 16 e0 40 40 46 15 af 7b e0 20", "28 fe 09 cb"},
    {{640, 360},
     "27 64 00 1e ac 13 16 c0 a0 2f f9 70 16 c6 06 00 0b b8 00 02 ee 0b de f8 28",
     "28 ee 1f 2c"},
    {{1280, 720},
     "27 64 00 1f ac 13 16 c0 50 05 bb 01 6d 49 81 80 02 ee 00 00 bb 82 f7 be 0a",
     "28 ee 1f 2c"},
    {{1920, 1080},
     "27 64 00 28 ac 13 16 c0 78 02 27 e5 c0 5b 18 18 00 2e e0 00 0b b8 2f 7b e0 a0",
     "28 ee 1f 2c"},
    {{3840, 2160},
     "27 64 00 33 ac 13 16 c0 3c 00 43 ec 05 b5 26 06 00 0b b8 00 02 ee 0b de f8 28",
     "28 ee 1f 2c"},
    {{4096, 2160},
     "27 64 00 34 ac 13 16 c0 10 00 10 fb 01 6d 49 81 80 02 ee 00 00 bb 82 f7 be 0a",
     "28 ee 1f 2c"},
};
constexpr int kProbeRowCount = static_cast<int>(std::size(kProbeRows));

std::string JoinKeys(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) {
        out += out.empty() ? k : ", " + k;
    }
    return out;
}

// Opens a real session for the row's parameter sets and passes only if the session lists the
// hardware decoder property. A session that opens without this property does not count.
bool ProbeRowPasses(zor::log::Category& log, const ProbeRow& row) {
    std::shared_ptr<const H264FormatDescription> format;
    std::int32_t status =
        H264FormatDescription::CreateFromH264ParameterSets({Hex(row.sps), Hex(row.pps)}, 4, format);
    if (status != st::kNoError) {
        log.Error("%s: Failed to create CMVideoFormatDescriptionRef. status: %d",
                  "get_capabilities", status);
        return false;
    }
    InstallLibavLogging();
    std::unique_ptr<H264DecompressionSession> session;
    // The same specification as in initializeDecompressionSession, so the probe asks for what a
    // real decoder will ask for. The callback is empty because no frame is submitted.
    H264DecoderSpecification specification{true, true};
    status = H264DecompressionSession::Create(
        format, specification, [](std::int32_t, std::uint32_t, const H264DecodedPicture*) {},
        session);
    if (status != st::kNoError) {
        log.Error("%s: Failed to create decompression session. status: %d", "get_capabilities",
                  status);
        return false;
    }
    std::vector<std::string> keys;
    bool passes = session->CopySupportedProperties(keys) == st::kNoError;
    // The list is searched only if it could be read; a failed query counts as not passed.
    passes = passes &&
             std::find(keys.begin(), keys.end(),
                       zor::platform::h264_key::UsingHardwareAcceleratedVideoDecoder) != keys.end();
    // Reached for both outcomes, so every session that was opened is also invalidated.
    session->Invalidate();
    return passes;
}

// Makes a growable store ready for n bytes, keeping the block when it is big
// enough.
struct ByteStore {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;

    // Growing does not keep the old contents, so callers must write all n bytes. With a capacity
    // of 100, a request for 60 only sets size, while one for 200 allocates anew. If that fails,
    // the old block is gone too, and size and capacity are both 0.
    bool ready(std::size_t n) {
        if (capacity < n) {
            data.reset(new (std::nothrow) std::uint8_t[n]);
            capacity = data ? n : 0;
            if (!data) {
                size = 0;
                return false;
            }
        }
        size = n;
        return true;
    }
    // An empty store gives null even when it still owns a block from earlier use.
    std::uint8_t* ptr() { return size == 0 ? nullptr : data.get(); }
};

}  // namespace

// Holds the decoder state between calls. The format and the session have separate lives: parameter
// sets replace m_format, and the session follows only when the next slice arrives. m_status is
// written both by the methods and by the session's callback.
class VideoDecoderImpl_Apple::VideoToolboxDecoder {
public:
    explicit VideoToolboxDecoder(zor::log::Category& log) : m_log(log) {}
    // The callback captures this and writes to the picture stores. Those are declared after
    // m_session and so are destroyed before it, which is why the session is invalidated here,
    // while they still exist.
    ~VideoToolboxDecoder() {
        if (m_session) {
            m_session->Invalidate();
        }
    }

    // Only checks the format and marks the decoder as started. The session has to wait, because
    // its description comes from parameter sets in the stream. A second call returns true without
    // looking at arg.
    bool start(const open_arg_t& arg) {
        m_log.Trace("%s(): enter", "start");
        if (m_started) {
            return true;
        }
        m_status = st::kPropertyNotSupported;
        if (arg.format != h264) {
            m_log.Error("%s: input format not supported (format %d)", "start",
                        static_cast<int>(arg.format));
            return false;
        }
        m_started = true;
        m_status = st::kNoError;
        return true;
    }

    // Ends the session but keeps m_format, so after another start a slice can open a session even
    // before new parameter sets arrive. Stopping before any slice was seen only logs a warning
    // about the absent session.
    void stop() {
        m_log.Trace("%s(): enter", "stop");
        if (m_started) {
            tearDownDecompressionSession();
            m_status = st::kNoError;
            m_started = false;
        }
    }

    bool isStarted() const { return m_started; }
    std::int32_t status() const { return m_status; }

    // Takes one access unit and returns true when a new picture was put in out. A false result is
    // not always an error: a dropped frame or a picture held back also gives false, and status()
    // tells the cases apart.
    bool decode(const compressed_video_t& in, uncompressed_video_t& out) {
        m_log.Trace("%s(): enter", "decode");
        if (!m_started) {
            m_log.Notice("%s: decoder is not started yet", "decode");
            m_status = st::kParameter;
            return false;
        }
        if (in.format != h264) {
            m_log.Error("%s: unsupported compressed format (%d)", "decode",
                        static_cast<int>(in.format));
            m_status = st::kUnsupportedDataFormat;
            return false;
        }
        m_block.clear();
        bool have_block = false;
        // Each unit is examined before it is appended, so the session already matches the format
        // when the block is submitted. Parameter sets and other units go into the block as well as
        // the slices.
        for (const auto& unit : in.nal_units) {
            m_status =
                processNalUnit(reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size());
            if (m_status != st::kNoError) {
                m_log.Error("%s: processNalUnit failed with error: %d", "decode", m_status);
                // A unit that cannot be processed discards the whole access unit, including the
                // units already appended.
                m_block.clear();
                have_block = false;
                break;
            }
            m_status =
                fillMemBuffer(reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size());
            if (m_status != st::kNoError) {
                m_log.Error("%s: Failed to fill block buffer. status: %d", "decode", m_status);
                break;
            }
            have_block = true;
        }
        // Also reached when the access unit has no NAL units at all.
        if (!have_block) {
            m_log.Error("%s: block_buffer is null", "decode");
            return false;
        }
        // Happens when the access unit holds only parameter sets, for example, since they set the
        // format but do not open a session.
        if (!m_session) {
            m_log.Error("%s: decompression session doesn't exist", "decode");
            m_status = st::kParameter;
            return false;
        }
        // Cleared before the frame is submitted, so that deliver can tell a picture from this call
        // from one stored earlier.
        m_newPicture = false;
        std::uint32_t info = 0;
        std::int32_t r =
            m_session->DecodeFrame(m_block.data(), m_block.size(), in.timestamp, true, &info);
        // Removing the session lets the next slice open a fresh one from the kept m_format. The
        // access unit just submitted is not tried again.
        if (r == st::kInvalidSession) {
            m_log.Error("%s: Failed to decode frame (invalid session). Session will be torn down",
                        "decode");
            tearDownDecompressionSession();
            m_status = st::kInvalidSession;
            return false;
        }
        if (r != st::kNoError) {
            m_status = r;
            m_log.Error("%s: failed to decode frame (error %d)", "decode", r);
            return false;
        }
        // A dropped frame gives no picture but is no failure, so the status is cleared while the
        // result is false.
        if ((info & zor::platform::kH264InfoFrameDropped) != 0) {
            m_log.Warn("%s: frame dropped", "decode");
            m_status = st::kNoError;
            return false;
        }
        return deliver(out, "decode");
    }

    // One held-back picture per call.
    bool flush(uncompressed_video_t& out) {
        // Before the first slice there is no session and so nothing to drain.
        if (!m_started || !m_session) {
            return false;
        }
        m_newPicture = false;
        std::int32_t r = m_session->DrainOne();
        if (r != st::kNoError) {
            return false;
        }
        return deliver(out, "flush");
    }

private:
    // The last step shared by decode and flush. It hands over m_picture only if no error is
    // recorded and the callback has set m_newPicture since the caller cleared it.
    bool deliver(uncompressed_video_t& out, const char* name) {
        if (m_status != st::kNoError) {
            return false;  // the callback reported an error
        }
        // The format is 0 until the first picture has been stored. Until then, a call that yields
        // nothing ends here with an error status instead of at the quieter test below.
        if (m_picture.format == 0) {
            m_log.Error("%s: decoded frame format is invalid", name);
            m_status = st::kUnsupportedDataFormat;
            return false;
        }
        if (!m_newPicture) {
            return false;  // nothing new came out of this call
        }
        // The plane pointers refer to m_y, m_u and m_v, so the caller must finish with the picture
        // before the next one is decoded or the decoder is destroyed.
        out = m_picture;
        return true;
    }

    std::int32_t processNalUnit(const std::uint8_t* data, std::size_t size) {
        m_log.Trace("%s(): enter", "processNalUnit");
        // The type is the low five bits of the first byte: 0x67 gives 7 and 0x65 gives 5. An empty
        // unit counts as type 0 and takes the default branch.
        int type = size == 0 ? 0 : data[0] & 0x1F;
        switch (type) {
            case 1:
            case 5: {
                std::int32_t status = st::kNoError;
                // Slices are the only units that need a session. An existing one is kept if it
                // accepts the current format, and otherwise it is replaced before the slice is
                // submitted. When m_format is null because the last parameter sets were refused,
                // an existing session also stays.
                if (!m_session) {
                    m_log.Trace("%s: initializing new session", "processNalUnit");
                    status = initializeDecompressionSession();
                } else if (m_format && !m_session->CanAcceptFormatDescription(*m_format)) {
                    m_log.Trace("%s: reinitializing session for new format", "processNalUnit");
                    tearDownDecompressionSession();
                    status = initializeDecompressionSession();
                }
                if (status != st::kNoError) {
                    m_log.Error("%s: Failed to initialize decompression session. status: %d.",
                                "processNalUnit", status);
                }
                return status;
            }
            case 6:
                return st::kNoError;
            case 7:
            case 8: {
                // The unit belongs to the caller, so its bytes are copied to last until the other
                // parameter set arrives, which may be in a later call. Size is at least 1 here,
                // because the type was read from the first byte.
                ByteStore& store = type == 7 ? m_sps : m_pps;
                if (!store.ready(size)) {
                    return st::kAllocationFailed;
                }
                std::memcpy(store.ptr(), data, size);
                updateVideoFormat();
                return st::kNoError;
            }
            default:
                m_log.Notice("%s: Unknown NALU type: %d.", "processNalUnit", type);
                // An unknown type is no error, so one such unit does not discard the access unit.
                return st::kNoError;
        }
    }

    // Appends the unit behind its length in four bytes, highest byte first. A unit of 300 bytes
    // gets the prefix 00 00 01 2c. This width must match the 4 given to
    // CreateFromH264ParameterSets, or the session would misread where units begin.
    std::int32_t fillMemBuffer(const std::uint8_t* data, std::size_t size) {
        // A larger size would be cut by the cast below and give a wrong prefix.
        if (size > 0xFFFFFFFFu) {
            m_log.Error("%s: failed to fill CMBuffer (error %d)", "fillMemBuffer", st::kParameter);
            return st::kParameter;
        }
        auto n = static_cast<std::uint32_t>(size);
        std::uint8_t length[4] = {static_cast<std::uint8_t>(n >> 24),
                                  static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        m_block.insert(m_block.end(), length, length + 4);
        m_block.insert(m_block.end(), data, data + size);
        return st::kNoError;
    }

    void updateVideoFormat() {
        m_log.Trace("%s(): enter", "updateVideoFormat");
        // A format needs both parameter sets. They may come in either order, and the first one
        // waits here for the other.
        if (m_sps.size == 0 || m_pps.size == 0) {
            return;
        }
        std::shared_ptr<const H264FormatDescription> described;
        std::int32_t status = H264FormatDescription::CreateFromH264ParameterSets(
            {std::string(reinterpret_cast<const char*>(m_sps.ptr()), m_sps.size),
             std::string(reinterpret_cast<const char*>(m_pps.ptr()), m_pps.size)},
            4, described);
        if (status != st::kNoError) {
            m_log.Error("%s: failed to initialize video format description (error %d)",
                        "updateVideoFormat", status);
            described.reset();
        }
        // An equal description keeps the current object, so streams that repeat their parameter
        // sets do not change the format. A refused pair leaves described null, which also clears
        // m_format, and a slice without a session then fails.
        bool equal = m_format && described && m_format->Equal(*described);
        if (!equal) {
            m_format = std::move(described);
            if (m_format) {
                m_log.Debug("%s: video format updated successfully.", "updateVideoFormat");
            }
        }
        // Marks both sets as used while keeping their memory. The next update therefore needs a
        // new pair, and an old set is not combined with a newer one.
        m_sps.size = 0;
        m_pps.size = 0;
    }

    // Needs m_format, so a stream that starts with a slice before its parameter sets gets
    // kParameter here, and decode discards that access unit.
    std::int32_t initializeDecompressionSession() {
        m_log.Trace("%s(): enter", "initializeDecompressionSession");
        if (m_session) {
            m_log.Warn("%s: decoder session already initialized", "initializeDecompressionSession");
            return st::kNoError;
        }
        if (!m_format) {
            m_log.Error("%s: failed to initialize decompression session - video format is absent",
                        "initializeDecompressionSession");
            return st::kParameter;
        }
        H264DecoderSpecification specification{true, true};
        std::int32_t status = H264DecompressionSession::Create(
            m_format, specification,
            [this](std::int32_t s, std::uint32_t, const H264DecodedPicture* p) {
                OutputCallBack(s, p);
            },
            m_session);
        // The property list is only logged. The session pointer is tested because the status of
        // Create is not examined until afterwards.
        std::vector<std::string> keys;
        if (m_session && m_session->CopySupportedProperties(keys) == st::kNoError) {
            m_log.Info("%s: Supported decoder session properties: %s",
                       "initializeDecompressionSession", JoinKeys(keys).c_str());
        }
        if (status != st::kNoError) {
            m_log.Error("%s: Failed to initialize decompression session. status: %d",
                        "initializeDecompressionSession", status);
        }
        return status;
    }

    void tearDownDecompressionSession() {
        m_log.Trace("%s(): enter", "tearDownDecompressionSession");
        if (m_session) {
            // Invalidated first, then released. m_format is left alone so that a replacement
            // session can be opened from it.
            m_session->Invalidate();
            m_session.reset();
        } else {
            m_log.Warn("%s: decoder session NOT initialized yet", "tearDownDecompressionSession");
        }
    }

    // Receives each result from the session and converts it to I420. Plane 0 is luma and plane 1
    // holds U and V in turn, which are split into two planes. Errors are left in m_status for
    // decode or deliver to return.
    void OutputCallBack(std::int32_t status, const H264DecodedPicture* picture) {
        if (status != st::kNoError) {
            m_log.Error("%s: decompressor callback got error %d", "OutputCallBack", status);
            m_status = status;
            return;
        }
        // Without an image m_newPicture stays false and m_status is unchanged, so the call simply
        // yields no picture.
        if (picture == nullptr || picture->plane[0] == nullptr) {
            m_log.Error("%s: image_buffer or pixelBuffer is NULL", "OutputCallBack");
            return;
        }
        std::int32_t wy = picture->width[0], hy = picture->height[0],
                     by = picture->bytes_per_row[0];
        std::int32_t wc = picture->width[1], hc = picture->height[1],
                     bc = picture->bytes_per_row[1];
        if (m_picture.format == 0) {
            m_log.Debug("%s: widthYPlane: %d, heightYPlane: %d", "OutputCallBack", wy, hy);
        }
        // Every copy below stays inside the planes the picture describes and
        // the stores made ready for them.
        if (wy <= 0 || hy <= 0 || by < wy || wc < 0 || hc < 0 || bc < 2 * wc ||
            (hc > 0 && picture->plane[1] == nullptr)) {
            m_log.Error("%s: image_buffer or pixelBuffer is NULL", "OutputCallBack");
            m_status = st::kBadData;
            return;
        }
        // Sizes use the strides, so row padding is included. For 1920x1080 with both strides at
        // 1920, luma takes 1080 * 1920 = 2073600 bytes, and each chroma plane takes 540 * 960 =
        // 518400.
        std::size_t y_size = static_cast<std::size_t>(hy) * static_cast<std::size_t>(by);
        std::size_t c_stride = static_cast<std::size_t>(bc) / 2;
        std::size_t c_size = static_cast<std::size_t>(hc) * c_stride;
        if (!prepareDecodedVideo(y_size, c_size, c_size)) {
            m_status = st::kAllocationFailed;
            return;
        }
        m_picture.width = static_cast<std::uint32_t>(wy);
        m_picture.height = static_cast<std::uint32_t>(hy);
        m_picture.y_stride = by;
        m_picture.u_stride = static_cast<std::int64_t>(c_stride);
        m_picture.v_stride = static_cast<std::int64_t>(c_stride);
        // A picture without a valid time gets the monotonic clock instead, which need not relate
        // to the timestamps passed to decode.
        m_picture.timestamp = picture->pts_valid
                                  ? picture->pts
                                  : static_cast<std::int64_t>(zor::base::MonotonicNow().count());
        // Luma keeps the stride of the source, so one copy moves all rows with their padding.
        std::memcpy(m_y.ptr(), picture->plane[0], y_size);
        for (std::int32_t r = 0; r < hc; ++r) {
            const std::uint8_t* row = picture->plane[1] + static_cast<std::size_t>(r) * bc;
            std::uint8_t* u = m_u.ptr() + static_cast<std::size_t>(r) * c_stride;
            std::uint8_t* v = m_v.ptr() + static_cast<std::size_t>(r) * c_stride;
            // Even bytes go to U and odd bytes to V: a row of 10 20 11 21 becomes 10 11 and 20 21.
            for (std::int32_t c = 0; c < wc; ++c) {
                u[c] = row[2 * c];
                v[c] = row[2 * c + 1];
            }
        }
        // Set only after all planes are filled. Together these three values let deliver pass the
        // picture on.
        m_picture.format = i420;
        m_status = st::kNoError;
        m_newPicture = true;
    }

    // The pointers are set for each picture, because ready may have moved a store to a new block.
    // A plane of size 0 gets a null pointer. After a failure m_picture may still point to a block
    // that was freed, so the callback must not mark it as new.
    bool prepareDecodedVideo(std::size_t y_size, std::size_t u_size, std::size_t v_size) {
        m_log.Trace("%s(): enter", "prepareDecodedVideo");
        if (!m_y.ready(y_size) || !m_u.ready(u_size) || !m_v.ready(v_size)) {
            return false;
        }
        m_picture.y = m_y.ptr();
        m_picture.u = m_u.ptr();
        m_picture.v = m_v.ptr();
        return true;
    }

    zor::log::Category& m_log;
    std::int32_t m_status = 0;
    std::shared_ptr<const H264FormatDescription> m_format;
    std::unique_ptr<H264DecompressionSession> m_session;
    bool m_started = false;
    ByteStore m_pps;
    ByteStore m_sps;
    uncompressed_video_t m_picture{};
    ByteStore m_y, m_u, m_v;
    std::vector<std::uint8_t> m_block;  // the access unit being built
    bool m_newPicture = false;
};

// The inner decoder is built from m_log, so m_log has to be initialized first.
VideoDecoderImpl_Apple::VideoDecoderImpl_Apple()
    : m_log(zor::log::Category::GetInstance("medialib.VideoDecoder_Apple")),
      m_decoder(std::make_unique<VideoToolboxDecoder>(m_log)) {}

// Defined here because the unique_ptr can only delete VideoToolboxDecoder where that class is
// complete.
VideoDecoderImpl_Apple::~VideoDecoderImpl_Apple() = default;

// The table in binary form, built on the first call and then shared. Initialization of a local
// static runs once, even with several threads.
const std::vector<VideoDecoderImpl_Apple::ProbePair>& VideoDecoderImpl_Apple::probe_pairs() {
    static const std::vector<ProbePair> pairs = [] {
        std::vector<ProbePair> out;
        for (const ProbeRow& row : kProbeRows) {
            out.push_back({row.size, Hex(row.sps), Hex(row.pps)});
        }
        return out;
    }();
    return pairs;
}

// Tests by opening sessions, so a call is costly: with the entry test, up to nine probes when
// 1280x720 is the only size that passes. Only the flags and values for the two resolutions are
// written; max_fs and max_mbps stay as the caller left them.
bool VideoDecoderImpl_Apple::get_capabilities(compressed_video_format_t format,
                                              capabilities_t& caps) {
    auto& log = zor::log::Category::GetInstance("medialib.VideoDecoder_Apple");
    if (format != h264) {
        log.Info("Apple video decoder does not support formats other than H.264");
        return false;
    }
    // Without hardware decoding at 1280x720 the decoder counts as unavailable, even if other sizes
    // would work.
    if (!ProbeRowPasses(log, kProbeRows[3])) {
        return false;
    }
    VideoResolution max_res, min_res;
    // Searches from the largest size down, and the loop after it from the smallest up. If rows 0
    // to 4 pass, the result is 512x288 to 1920x1080. Sizes between the two ends are not tested, so
    // the range does not prove that each of them works.
    for (int k = kProbeRowCount - 1; k >= 0; --k) {
        if (ProbeRowPasses(log, kProbeRows[k])) {
            max_res = kProbeRows[k].size;
            break;
        }
    }
    for (int k = 0; k < kProbeRowCount; ++k) {
        if (ProbeRowPasses(log, kProbeRows[k])) {
            min_res = kProbeRows[k].size;
            break;
        }
    }
    caps.min_resolution = min_res;
    caps.max_resolution = max_res;
    // Sets or clears a single bit and keeps the others. If a scan found nothing, its size does not
    // count as known and the flag is removed, even if the caller had passed it in.
    auto set = [&caps](std::uint8_t flag, bool on) {
        caps.flags = static_cast<std::uint8_t>(on ? caps.flags | flag : caps.flags & ~flag);
    };
    set(has_min_resolution, min_res.width != 0 && min_res.height != 0);
    set(has_max_resolution, max_res.width != 0 && max_res.height != 0);
    return true;
}

bool VideoDecoderImpl_Apple::open(const open_arg_t& arg) {
    m_format = arg.format;
    return m_decoder->start(arg);
}

bool VideoDecoderImpl_Apple::decode(const compressed_video_t& in, uncompressed_video_t& out) {
    // Time is measured only when the message could be logged, which spares the clock calls
    // otherwise.
    if (!m_log.IsEnabledFor(zor::log::Priority::Notice)) {
        return m_decoder->decode(in, out);
    }
    auto t0 = zor::base::MonotonicNow();
    bool result = m_decoder->decode(in, out);
    // The cast drops fractions, so 25.9 ms counts as 25 and is not reported; the message starts at
    // a full 26 ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(zor::base::MonotonicNow() - t0);
    if (ms.count() > 25) {
        m_log.Notice("%s took too long (%u ms)", "H264 decode frame (VideoDecoderImpl_Apple)",
                     static_cast<unsigned>(ms.count()));
    }
    return result;
}

// Yields at most one picture, so a caller that wants all held-back pictures repeats the call until
// it returns false.
bool VideoDecoderImpl_Apple::flush(uncompressed_video_t& out) {
    return m_decoder->flush(out);
}

// Keeps the inner decoder object, so open can be called again afterwards.
void VideoDecoderImpl_Apple::close() {
    m_decoder->stop();
}

// The way to learn why decode returned false: kNoError there means that no picture was ready or
// that the frame was dropped.
std::int32_t VideoDecoderImpl_Apple::status() const {
    return m_decoder->status();
}

}  // namespace zor::medialib
