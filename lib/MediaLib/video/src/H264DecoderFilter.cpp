/*
 * Feeds received H.264 access units to a video decoder and passes the pictures on as planar YUV
 * 4:2:0. OnMediaChange settles whether frames are H264UC, OnStart opens the decoder, and OnFrame
 * then filters the chain, decodes the units left and hands the picture to Deliver. H264UC frames
 * are judged by CollectUcUnits, others by m_sequence_control. OnStop drops the decoder, after
 * which frames are refused until the next successful OnStart. A dump of the decoder input can be
 * written alongside; failing to open it does not stop decoding.
 */
#include "zor/medialib/H264DecoderFilter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "zor/base/NtpTime.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/DumpFile.h"
#include "zor/medialib/H264BitStream.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaUtils.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoCodecFactory.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

constexpr std::uint8_t kType = 0x1F;

// Shared by the filters of the process, so that two dumps opened in the same millisecond get
// different names.
std::atomic<unsigned> g_dump_counter{0};

// Only payload-format NAL types (0 and 24-31: STAP, MTAP, FU, PACSI) are
// never handed to a decoder.
bool IsDecodable(std::uint8_t header) {
    const std::uint8_t type = header & kType;
    return type != 0 && type < 24;
}

}  // namespace

H264DecoderFilter::H264DecoderFilter() : H264DecoderFilter(&open_video_decoder) {}

H264DecoderFilter::H264DecoderFilter(DecoderFactory factory)
    : m_log(zor::log::Category::GetInstance("medialib.H264DecoderFilter")),
      m_factory(std::move(factory)) {}

// Closes a dump still open when the filter goes without an OnStop.
H264DecoderFilter::~H264DecoderFilter() {
    if (m_dump != nullptr) {
        std::fclose(m_dump);
    }
}

void H264DecoderFilter::load_knowledge(const zor::base::SettingsIO& settings) {
    m_hardware_allowed =
        settings.ReadBoolean(settingkeys::ENABLE_HARDWARE_ACCELERATED_DECODING, true);
    m_wait_for_idr = settings.ReadBoolean(settingkeys::H264_WAITIFRAME_IF_PACKETLOST, true);
    m_dump_enabled = settings.ReadBoolean(settingkeys::DUMP_COMPRESSED_VIDEO_TO_DEC, false);
    if (m_dump_enabled) {
        m_dump_folder = settings.ReadString(settingkeys::MEDIA_DUMP_FOLDER, "");
    }
    if (m_log.IsEnabledFor(zor::log::Priority::Info)) {
        m_log.Info("HW %sabled wait for IDR %u dump %u", m_hardware_allowed ? "en" : "dis",
                   static_cast<unsigned>(m_wait_for_idr), static_cast<unsigned>(m_dump_enabled));
    }
}

Error H264DecoderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != CompressedMedia::kType) {
        m_log.Error("media is not compressed.");
        return Error::MediaNotSupported;
    }
    const auto& c = static_cast<const CompressedMedia&>(media);
    const bool h264 = c.payload_class == PayloadClass::H264 ||
                      c.payload_class == PayloadClass::H264_SVC ||
                      c.payload_class == PayloadClass::H264UC;
    if (c.clock_rate != 90000 || !c.for_rtp || !h264) {
        m_log.Error("media is not compatible");
        return Error::MediaNotSupported;
    }
    m_layered = c.payload_class == PayloadClass::H264UC;
    return Error::Success;
}

void H264DecoderFilter::OpenDump() {
    const zor::base::NtpTime now = zor::base::NtpTime::SystemNow();
    const std::time_t seconds = static_cast<std::time_t>(now.getTime());
    const long long ms = static_cast<long long>(now.Microseconds() / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char name[96];
    std::snprintf(name, sizeof(name), "AnnexBToDec_%02d-%02d-%02d.%03lld_%u.h264", local.tm_hour,
                  local.tm_min, local.tm_sec, ms, g_dump_counter.fetch_add(1) + 1);
    const std::string path = m_dump_folder.empty() ? std::string(name) : m_dump_folder + "/" + name;
    const int fd = CreateDumpFile(m_dump_folder.empty() ? std::string(".") : m_dump_folder, name);
    if (fd < 0) {
        m_log.Error("Can't create file \"%s\" for dump", path.c_str());
        return;
    }
    // On success the stream owns fd; if fdopen fails, the descriptor is still ours and must be
    // closed by hand.
    m_dump = ::fdopen(fd, "wb");
    if (m_dump == nullptr) {
        ::close(fd);
        m_log.Error("Can't create file \"%s\" for dump", path.c_str());
        return;
    }
    m_dump_path = path;
    m_log.Warn("dumping received H.264 to \"%s\"", path.c_str());
}

Error H264DecoderFilter::OnStart(IMediaPin*) {
    VideoDecoder::open_arg_t arg;
    arg.format = h264;
    // The old decoder goes before the new one is opened, and a failed opening leaves none, so
    // OnFrame refuses frames instead of using a stale one.
    m_decoder.reset();
    if (!m_factory || !m_factory(m_hardware_allowed, arg, m_decoder) || m_decoder == nullptr) {
        m_decoder.reset();
        m_log.Error("failed to open decoder");
        return Error::DecoderOpenFailed;
    }
    // A fresh decoder has no reference pictures, so an H264UC stream must begin with a full set of
    // SPS, PPS and IDR.
    m_uc_waiting_for_idr = true;
    if (m_dump_enabled) {
        OpenDump();
    }
    return Error::Success;
}

void H264DecoderFilter::OnStop(IMediaPin*) {
    m_log.Trace("%s(): enter", "OnStop");
    if (m_dump != nullptr) {
        std::fclose(m_dump);
        m_dump = nullptr;
    }
    m_dump_path.clear();
    m_sequence_control.reset();
    m_uc_waiting_for_idr = true;
    m_decoder.reset();
    m_image.reset();
    out_pin.OnStop();
    m_log.Trace("%s(): exit", "OnStop");
}

// Copies the decodable units of a frame and tells whether it may be decoded. While waiting, SPS,
// PPS and an IDR slice must all be in this one chain: SPS and PPS in one frame and the IDR in the
// next get both refused. After the first complete frame, later ones pass without this test until
// OnStart or OnStop sets the wait again. On false the units may be partly filled and are not to be
// used.
bool H264DecoderFilter::CollectUcUnits(const mem_block* frame, byte_string_list& units) {
    bool sps = false;
    bool pps = false;
    bool idr = false;
    for (const mem_block* b = frame; b != nullptr; b = b->next) {
        // The null and length tests must come before IsDecodable, whose argument is the first
        // byte.
        if ((b->flags & MEMBLK_FLAG_PROTECTION) != 0 || b->data == nullptr || b->length == 0 ||
            !IsDecodable(b->data[0])) {
            continue;
        }
        switch (b->data[0] & kType) {
            case 5:
                idr = true;
                break;
            case 7:
                sps = true;
                break;
            case 8:
                pps = true;
                break;
            default:
                break;
        }
        units.emplace_back(b->data, b->data + b->length);
    }
    if (m_uc_waiting_for_idr) {
        if (!(sps && pps && idr)) {
            return false;
        }
        m_log.Info("SPS+PPS+IDR received");
        m_uc_waiting_for_idr = false;
    }
    return true;
}

Error H264DecoderFilter::OnFrame(IPutBufferPin*, mem_block* frame) {
    m_log.Trace("%s(): enter", "OnFrame");
    struct Exit {
        zor::log::Category& log;
        ~Exit() { log.Trace("%s(): exit", "OnFrame"); }
    } exit{m_log};
    if (frame == nullptr) {
        m_log.Error("data is null");
        return Error::InvalidInput;
    }
    if (m_decoder == nullptr) {
        m_log.Error("decoder not opened");
        return Error::FrameRefused;
    }
    // Checked once so that the chain is not walked and timestamps are not formatted when tracing
    // is off.
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        for (const mem_block* b = frame; b != nullptr; b = b->next) {
            if (b->data == nullptr || b->length == 0) {
                m_log.Warn("empty NAL unit");
                continue;
            }
            const bool fec = (b->flags & MEMBLK_FLAG_PROTECTION) != 0;
            m_log.Trace("SSRC %08X  SEQ %5u  %c%c%c  %5u  %s", b->ssrc,
                        static_cast<unsigned>(b->sequence_number),
                        (b->flags & MEMBLK_FLAG_SEQUENCE_GAP) != 0 ? 'G' : ' ',
                        (b->flags & MEMBLK_FLAG_MARKER) != 0 ? 'M' : ' ',
                        (b->flags & MEMBLK_FLAG_RETRANSMITTED) != 0 ? 'R' : ' ', b->length,
                        fec ? "[FEC]" : nal_unit_type_name(b->data[0]));
        }
        m_log.Trace(" input timestamp %s",
                    print_timestamp(std::chrono::steady_clock::time_point(
                                        std::chrono::nanoseconds(frame->time)))
                        .c_str());
    }
    byte_string_list units;
    const bool passed = m_layered ? CollectUcUnits(frame, units)
                                  : m_sequence_control.is_sequence_correct(frame, &units);
    if (!passed) {
        m_log.Trace("sequence control not passed");
        return Error::FrameRefused;
    }
    compressed_video_t in;
    in.format = h264;
    // The blocks of a chain are one picture, so the time of the first stands for all.
    in.timestamp = frame->time;
    for (const auto& u : units) {
        if (m_dump != nullptr) {
            // The file needs start codes between units; the decoder gets the bare units.
            static const std::uint8_t start[4] = {0, 0, 0, 1};
            std::fwrite(start, 1, sizeof(start), m_dump);
            std::fwrite(u.data(), 1, u.size(), m_dump);
        }
        in.nal_units.emplace_back(reinterpret_cast<const char*>(u.data()), u.size());
    }
    // Flushed per frame, so the frames written so far are not lost in the stream buffer if the
    // process dies.
    if (m_dump != nullptr) {
        std::fflush(m_dump);
    }
    uncompressed_video_t out;
    // No picture is a normal result, for instance while the decoder still needs more data. A
    // failed decode is answered in the same way, so the caller sees no error from either.
    if (!m_decoder->decode(in, out) || out.width == 0 || out.height == 0) {
        return Error::Success;
    }
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        m_log.Trace("output timestamp %s",
                    print_timestamp(std::chrono::steady_clock::time_point(
                                        std::chrono::nanoseconds(out.timestamp)))
                        .c_str());
    }
    return Deliver(out);
}

// An NV12 picture is unpacked into m_image, which is kept for the next one; an I420 picture is
// only wrapped, its planes used where they are. Either way the block is good only for the length
// of out_pin.OnFrame, since the next picture overwrites m_image and the wrapper is on the stack.
Error H264DecoderFilter::Deliver(const uncompressed_video_t& picture) {
    switch (picture.format) {
        case nv12: {
            // Kept in 64 bits so that row offsets into the picture are computed without 32-bit
            // wrap.
            const std::int64_t stride = picture.stride;
            // An odd width or height (a scaled or cropped decoder output)
            // still has a chroma sample for its last column and row.
            const std::uint32_t cw = (picture.width + 1) / 2;
            const std::uint32_t ch = (picture.height + 1) / 2;
            // The second stride test matters for odd widths: a width of 5 needs 3 chroma pairs, 6
            // bytes, so a stride of 5 holds the luma row but not the chroma row.
            if (picture.y == nullptr || picture.uv == nullptr || stride < picture.width ||
                stride < 2 * static_cast<std::int64_t>(cw)) {
                m_log.Error("failed to convert NV12 to I420");
                return Error::NotCarriedOut;
            }
            if (m_image == nullptr || m_image->width != picture.width ||
                m_image->height != picture.height) {
                m_image.reset();
                m_image = std::make_unique<yuv420_block_buffer>(picture.width, picture.height);
                // An image without planes is thrown away; kept, it would pass the size test above
                // and be written to with the next picture.
                if (m_image->y == nullptr) {
                    m_image.reset();
                    return Error::NotCarriedOut;
                }
            }
            YUV420Block& image = *m_image;
            for (std::uint32_t r = 0; r < picture.height; ++r) {
                std::memcpy(image.y + r * image.y_pitch, picture.y + r * stride, picture.width);
            }
            for (std::uint32_t r = 0; r < ch; ++r) {
                const std::uint8_t* uv = picture.uv + r * stride;
                std::uint8_t* u = image.u + r * image.u_pitch;
                std::uint8_t* v = image.v + r * image.v_pitch;
                // NV12 chroma is stored as U0 V0 U1 V1, so even bytes go to u and odd ones to v.
                for (std::uint32_t c = 0; c < cw; ++c) {
                    u[c] = uv[2 * c];
                    v[c] = uv[2 * c + 1];
                }
            }
            image.time = picture.timestamp;
            // The block is reused, so a link from an earlier delivery must not survive.
            image.next = nullptr;
            return out_pin.OnFrame(&image);
        }
        case i420: {
            YUV420Block block;
            block.width = picture.width;
            block.height = picture.height;
            block.y = picture.y;
            block.u = picture.u;
            block.v = picture.v;
            block.y_pitch = static_cast<std::uint32_t>(picture.y_stride);
            block.u_pitch = static_cast<std::uint32_t>(picture.u_stride);
            block.v_pitch = static_cast<std::uint32_t>(picture.v_stride);
            block.time = picture.timestamp;
            return out_pin.OnFrame(&block);
        }
        default:
            return Error::UnsupportedPictureLayout;
    }
}

}  // namespace zor::medialib
