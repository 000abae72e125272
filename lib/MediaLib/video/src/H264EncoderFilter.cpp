/*
 * Encodes YUV pictures to H.264 and sends each result on as a chain of payload blocks. Several
 * setters only store a pending value, which OnFrame takes over between two pictures;
 * reconfigure_or_reopen then changes the running encoder or replaces it. OnStart opens the
 * encoder, OnFrame encodes, drops access unit delimiters and calls send to pack the units, and
 * OnStop closes the encoder again. m_parameters holds what the encoder was opened with, while
 * m_current may already be newer. A dump of the encoder output is optional, and its failure does
 * not stop encoding.
 */
#include "zor/medialib/H264EncoderFilter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "zor/base/Clock.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/DumpFile.h"
#include "zor/medialib/H264BitStream.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoCodecFactory.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/FileDescriptor.h"

namespace zor::medialib {

using zor::mediadescription::VideoResolution;
using zor::sip::SdpH264Parameters;

namespace {

constexpr std::uint8_t kNalAud = 9;
constexpr std::uint8_t kNalIdrSlice = 5;
constexpr mem_block_type kCompressedHeadType = 6;

// Names dump files apart within the process.
std::atomic<unsigned> g_dump_counter{0};

// The unit must not be empty; OnFrame skips empty ones first. A header byte 0x65 gives 5.
std::uint8_t NalType(const std::string& unit) {
    return static_cast<std::uint8_t>(unit[0]) & 0x1F;
}

byte_string Bytes(const std::string& s) {
    return byte_string(s.begin(), s.end());
}

}  // namespace

// Without an opener the default open_video_encoder is used. Until set_parameters is called the
// filter runs on baseline profile, level 6.2 and packetization mode 1; 255 means that the payload
// type is not overridden.
H264EncoderFilter::H264EncoderFilter(encoder_opener opener)
    : m_log(zor::log::Category::GetInstance("medialib.H264EncoderFilter")),
      m_opener(opener ? std::move(opener) : encoder_opener(&open_video_encoder)) {
    m_parameters.set_profile(SdpH264Parameters::PROFILE_BASELINE);
    m_parameters.set_level(SdpH264Parameters::LEVEL_6_2);
    m_parameters.set_packetization_mode(1);
    m_current = std::make_unique<parameter_set>(parameter_set{m_parameters, 255});
}

H264EncoderFilter::~H264EncoderFilter() {
    close_dump();
    m_encoder.reset();
    // m_pending owns its set through a raw pointer, so one never picked up is freed here.
    delete m_pending.exchange(nullptr);
}

void H264EncoderFilter::load_knowledge(const zor::base::SettingsIO& settings) {
    m_hw_main =
        settings.ReadBoolean(settingkeys::ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING, true);
    m_hw_presentation =
        settings.ReadBoolean(settingkeys::ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING, true);
    m_dump_enabled = settings.ReadBoolean(settingkeys::DUMP_COMPRESSED_VIDEO_FROM_ENC, false);
    if (m_dump_enabled) {
        m_dump_folder = settings.ReadString(settingkeys::MEDIA_DUMP_FOLDER, "");
    }
}

void H264EncoderFilter::set_hw_acceleration(bool on) {
    m_log.Trace("%s(%u)", "set_hw_acceleration", static_cast<unsigned>(on));
    // Both settings are overwritten, but a running encoder keeps its kind: the flags are read in
    // open_encoder.
    m_hw_main = on;
    m_hw_presentation = on;
}

void H264EncoderFilter::set_parameters(const zor::sip::SdpH264AVCParameters& parameters,
                                       std::uint8_t payload_type_override) {
    m_log.Trace("%s: profile %u level %u max-fs %u max-mbps %u max-br %u", "set_parameters",
                static_cast<unsigned>(parameters.profile()),
                static_cast<unsigned>(parameters.level()), parameters.max_fs(),
                parameters.max_mbps(), parameters.max_br());
    // Hands the new set over by one atomic exchange. Whoever gets the pointer out owns it, so a
    // set replaced before it was used is deleted here and the latest call wins.
    delete m_pending.exchange(new parameter_set{parameters, payload_type_override});
}

void H264EncoderFilter::SetPType(std::uint8_t payload_type) {
    m_log.Trace("%s(%u)", "SetPType", static_cast<unsigned>(payload_type));
    m_payload_type = payload_type;
}

void H264EncoderFilter::set_max_payload_size(std::size_t bytes) {
    m_log.Trace("%s(%zu)", "set_max_payload_size", bytes);
    // In packetization mode 1 send reads this for each picture, but in mode 0 the encoder learns
    // it only when it is opened.
    m_max_payload_size = bytes;
}

void H264EncoderFilter::enable_multithreading(bool on) {
    m_log.Trace("%s(%u)", "enable_multithreading", static_cast<unsigned>(on));
    m_multithreading = on;
}

void H264EncoderFilter::enable_legacy_mode(bool on) {
    if (on == m_legacy_mode) {
        return;
    }
    if (on) {
        m_log.Debug("%s(%u)", "enable_legacy_mode", 1u);
    } else {
        m_log.Trace("%s(%u)", "enable_legacy_mode", 0u);
    }
    m_legacy_mode = on;
}

void H264EncoderFilter::set_resolution(const VideoResolution& size) {
    m_log.Trace("%s(%ux%u)", "set_resolution", size.width, size.height);
    if (size.width == m_media.width && size.height == m_media.height) {
        return;
    }
    m_media.width = size.width;
    m_media.height = size.height;
    // Without an encoder no flag is needed, as open_encoder reads the size from m_media. With one,
    // the next OnFrame must be told, because m_media already has the new size and comparing it
    // with the picture may show no change.
    if (m_encoder) {
        m_resolution_changed = true;
    }
}

void H264EncoderFilter::set_framerate(unsigned ticks_per_frame) {
    m_log.Trace("%s(%u)", "set_framerate", ticks_per_frame);
    // Ticks of the 90 kHz clock, 3000 being 30 frames per second. Zero is the mark for no pending
    // change.
    m_pending_ticks = ticks_per_frame;
}

void H264EncoderFilter::set_bitrate(unsigned bits_per_second) {
    m_log.Trace("%s(%u)", "set_bitrate", bits_per_second);
    // Kept in kbit/s: 1500000 becomes 1500. Anything under 1000 becomes 0, which the readers take
    // as no change.
    m_pending_bitrate = bits_per_second / 1000;
}

void H264EncoderFilter::on_incoming_fir() {
    m_log.Trace("on_incoming_fir");
    // Several requests before the next picture lead to a single IDR, as OnFrame takes the flag
    // once.
    m_fir = true;
}

bool H264EncoderFilter::is_screen_content() const {
    return is_screen || m_media.source_type == VideoMedia::SCREEN;
}

Error H264EncoderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    m_log.Trace("%s(): enter", "OnMediaChange");
    const auto* video = dynamic_cast<const VideoMedia*>(&media);
    // No frame rate to open an encoder with: refused like a wrong format.
    if (video == nullptr || video->width == 0 || video->height == 0 ||
        video->color_kind != VideoMedia::COLOR_YUV || video->pixel_format != VideoMedia::YV12 ||
        video->ticks_per_frame == 0) {
        m_log.Trace("%s(): exit", "OnMediaChange");
        return Error::MediaNotSupported;
    }
    m_media = *video;
    is_screen = video->source_type == VideoMedia::SCREEN;
    CompressedMedia out(true, PayloadClass::H264, m_payload_type, 90000, 0);
    out.SetTicksPerFrame(video->ticks_per_frame);
    const Error e = out_pin.OnMediaChange(out);
    m_log.Trace("%s(): exit", "OnMediaChange");
    return e;
}

void H264EncoderFilter::take_pending_parameters() {
    if (parameter_set* pending = m_pending.exchange(nullptr)) {
        m_current.reset(pending);
    }
}

// Screen content gets a target below its ceiling: with m_bitrate 2000 the results are 1600 and
// 2000. Other content gets 2000 and a maximum of 0.
void H264EncoderFilter::fill_bitrates(std::uint32_t& bitrate, std::uint32_t& max_bitrate) const {
    if (is_screen_content()) {
        bitrate = static_cast<std::uint32_t>(m_bitrate * 0.8);
        max_bitrate = m_bitrate;
    } else {
        bitrate = m_bitrate;
        max_bitrate = 0;
    }
}

// Takes the waiting values before it fills arg, so that the encoder starts with the newest
// parameters, frame rate and bitrate. It serves both OnStart and reopening. Without a frame time
// or an opener it gives false and does not try to open anything.
bool H264EncoderFilter::open_encoder() {
    m_log.Trace("%s(): enter", "open_encoder");
    take_pending_parameters();
    // This copy records what the encoder runs with; reconfigure_or_reopen and send rely on it.
    m_parameters = m_current->parameters;
    if (m_current->payload_type_override != 255) {
        m_log.Trace("%s(%u)", "SetPType", static_cast<unsigned>(m_current->payload_type_override));
        m_payload_type = m_current->payload_type_override;
    }
    // A frame rate or bitrate given before the opening shapes it, so the
    // first picture does not change (and with some coders reopen) it.
    if (const unsigned ticks = m_pending_ticks.exchange(0); ticks != 0) {
        m_media.SetTicksPerFrame(ticks);
    }
    if (const unsigned kbps = m_pending_bitrate.exchange(0); kbps != 0) {
        m_bitrate = kbps;
    }
    bool ok = false;
    if (m_media.ticks_per_frame != 0 && m_opener) {
        VideoEncoder::open_arg_t arg;
        arg.input_format = i420;
        arg.output_format = h264;
        arg.multithreading = m_multithreading;
        arg.legacy_mode = m_legacy_mode;
        arg.resolution = {m_media.width, m_media.height};
        arg.max_level = m_parameters.level();
        arg.profile = static_cast<std::uint32_t>(m_parameters.profile());
        arg.max_resolution = {0, 0};
        arg.frame_rate = {90000, m_media.ticks_per_frame};
        // Packetization mode 0 allows one NAL unit per packet and no fragments, so the encoder
        // itself must keep units within the payload size. In mode 1 send does the cutting.
        arg.max_nal_size = m_parameters.packetization_mode() == 0
                               ? static_cast<std::uint32_t>(m_max_payload_size)
                               : 0;
        fill_bitrates(arg.bitrate, arg.max_bitrate);
        arg.quality_preset = is_screen_content() ? VideoEncoder::high : VideoEncoder::normal;
        // Whole milliseconds: 3000 ticks give 33. The value is the threshold for the warning about
        // slow frames.
        m_frame_duration = std::chrono::milliseconds(m_media.ticks_per_frame / 90);
        // Legacy mode rules out hardware; otherwise the source kind picks which setting counts.
        const bool hardware =
            !m_legacy_mode && (is_screen_content() ? m_hw_presentation : m_hw_main);
        ok = m_opener(hardware, arg, m_encoder, m_capabilities);
    }
    m_log.Trace("%s(): exit", "open_encoder");
    return ok;
}

void H264EncoderFilter::close_encoder() {
    m_log.Trace("%s(): enter", "close_encoder");
    m_encoder.reset();
    // Cleared with the encoder so that its abilities are not credited to the next one.
    m_capabilities = {};
    m_log.Trace("%s(): exit", "close_encoder");
}

void H264EncoderFilter::open_dump() {
    if (!m_dump_enabled) {
        return;
    }
    char stamp[64];
    const zor::base::NtpTime now = zor::base::NtpTime::SystemNow();
    const std::time_t seconds = static_cast<std::time_t>(now.getTime());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::snprintf(stamp, sizeof stamp, "_%02d-%02d-%02d.%03lld", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<long long>(now.Microseconds() / 1000));
    const std::string name = std::string("AnnexBFromEnc") + stamp + "_" +
                             std::to_string(g_dump_counter.fetch_add(1) + 1) + ".h264";
    const std::string path = m_dump_folder.empty() ? name : m_dump_folder + "/" + name;
    m_dump_fd = m_dump_folder.empty() ? -1 : CreateDumpFile(m_dump_folder, name);
    if (m_dump_fd < 0) {
        m_log.Error("Can't create file \"%s\" for dump", path.c_str());
        return;
    }
    m_dump_path = path;
    m_log.Warn("%s: writing \"%s\"", "OnStart", path.c_str());
}

void H264EncoderFilter::close_dump() {
    if (m_dump_fd >= 0) {
        ::close(m_dump_fd);
    }
    m_dump_fd = -1;
    m_dump_path.clear();
}

Error H264EncoderFilter::OnStart(IMediaPin*) {
    m_log.Trace("%s(): enter", "OnStart");
    // The encoder comes first: if it cannot be opened, neither the dump nor the next filter is
    // started.
    if (!open_encoder()) {
        m_log.Trace("%s(): exit", "OnStart");
        return Error::EncoderOpenFailed;
    }
    // A second start without a stop would otherwise lose the open descriptor.
    close_dump();
    open_dump();
    const Error e = out_pin.OnStart();
    m_log.Trace("%s(): exit", "OnStart");
    return e;
}

void H264EncoderFilter::OnStop(IMediaPin*) {
    m_log.Trace("%s(): enter", "OnStop");
    close_dump();
    close_encoder();
    m_resolution_changed = false;
    m_pending_ticks = 0;
    out_pin.OnStop();
    m_log.Trace("%s(): exit", "OnStop");
}

// Brings the encoder in line with the changes OnFrame found, by a live reconfigure where possible
// and else by closing and reopening. The old_ values were saved before OnFrame applied those
// changes and serve the level check. False means that reopening failed and the picture must not be
// encoded.
bool H264EncoderFilter::reconfigure_or_reopen(bool resolution, bool frame_rate, bool bitrate,
                                              const VideoResolution& old_size, unsigned old_ticks,
                                              unsigned old_bitrate) {
    const std::uint8_t flags = m_capabilities.flags;
    // One change the encoder cannot make while running is enough to force reopening, which then
    // covers the others too.
    bool reopen = (resolution && (flags & VideoEncoder::resolution_change) == 0) ||
                  (frame_rate && (flags & VideoEncoder::frame_rate_change) == 0) ||
                  (bitrate && (flags & VideoEncoder::bitrate_change) == 0);
    if (parameter_set* pending = m_pending.exchange(nullptr)) {
        // Only m_current moves on here. m_parameters stays with what the encoder was opened with
        // until open_encoder copies the new set, so the tests below compare the new set with the
        // running encoder.
        m_current.reset(pending);
        const auto& p = m_current->parameters;
        const unsigned fps = old_ticks != 0 ? 90000 / old_ticks : 0;
        const auto minimum = SdpH264Parameters::determine_minimum_level(old_size, fps, old_bitrate);
        // Reopens for another packetization mode, a lower profile value, or a level that is both
        // below the running one and too low for the stream. Going from level 4 to 3.1 changes
        // nothing while the stream needs only 3; if it needs 3.2, the encoder is reopened.
        if (p.packetization_mode() != m_parameters.packetization_mode() ||
            p.profile() < m_parameters.profile() ||
            (p.level() < m_parameters.level() && p.level() < minimum)) {
            reopen = true;
        }
    }
    if (!reopen && (resolution || frame_rate || bitrate)) {
        VideoEncoder::reconfigure_arg_t arg;
        if (resolution) {
            m_log.Trace("reconfigure with resolution %ux%u", m_media.width, m_media.height);
            arg.resolution = {m_media.width, m_media.height};
            // Only the fields named in changes are filled, so each bit must be set together with
            // its value.
            arg.changes |= VideoEncoder::change_resolution;
        }
        if (frame_rate) {
            m_log.Trace("reconfigure with framerate %u:%u", 90000u, m_media.ticks_per_frame);
            arg.frame_rate = {90000, m_media.ticks_per_frame};
            arg.changes |= VideoEncoder::change_frame_rate;
        }
        if (bitrate) {
            m_log.Trace("reconfigure with bitrate %u KBps", m_bitrate);
            fill_bitrates(arg.bitrate, arg.max_bitrate);
            arg.changes |= VideoEncoder::change_bitrate;
        }
        if (m_encoder->reconfigure(arg)) {
            if (frame_rate) {
                m_frame_duration = std::chrono::milliseconds(m_media.ticks_per_frame / 90);
            }
            return true;
        }
        m_log.Error("Failed to reconfigure encoder");
        reopen = true;
    }
    if (reopen) {
        // The old encoder is gone before a new one is asked for.
        close_encoder();
        if (!open_encoder()) {
            m_log.Error("Failed to reopen encoder");
            return false;
        }
    }
    return true;
}

Error H264EncoderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    m_log.Trace("%s(): enter", "OnFrame");
    const auto* picture = dynamic_cast<const YUV420Block*>(block);
    if (picture == nullptr) {
        return Error::InvalidDestination;
    }
    if (!m_encoder) {
        return Error::EncoderFailure;
    }
    const VideoResolution old_size{m_media.width, m_media.height};
    const unsigned old_ticks = m_media.ticks_per_frame;
    const unsigned old_bitrate = m_bitrate;

    bool resolution = false;
    bool expected = true;
    if (m_resolution_changed.compare_exchange_strong(expected, false)) {
        resolution = true;
    }
    // The picture has the last word on size: after set_resolution with 640x360, a 1280x720 picture
    // sets m_media back to 1280x720.
    if (picture->width != m_media.width || picture->height != m_media.height) {
        m_media.width = picture->width;
        m_media.height = picture->height;
        resolution = true;
    }
    bool frame_rate = false;
    const unsigned ticks = m_pending_ticks.exchange(0);
    if (ticks != 0 && ticks != m_media.ticks_per_frame) {
        m_media.SetTicksPerFrame(ticks);
        frame_rate = true;
    }
    bool bitrate = false;
    const unsigned kbps = m_pending_bitrate.exchange(0);
    if (kbps != 0 && kbps != m_bitrate) {
        m_bitrate = kbps;
        bitrate = true;
    }
    if (!reconfigure_or_reopen(resolution, frame_rate, bitrate, old_size, old_ticks, old_bitrate)) {
        return Error::EncoderOpenFailed;
    }

    const bool timed = m_log.IsEnabledFor(zor::log::Priority::Notice);
    const auto started = timed ? zor::base::MonotonicNow() : std::chrono::nanoseconds{0};
    // Warns when a picture took longer than its frame time. It must be called on each return path
    // after the encoding, and the last call comes after send, so time spent downstream counts too.
    const auto time_check = [&] {
        if (!timed) {
            return;
        }
        const auto elapsed = zor::base::MonotonicNow() - started;
        if (elapsed > m_frame_duration) {
            m_log.Notice(
                "%s took too long (%u ms)", "OnFrame",
                static_cast<unsigned>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        }
    };

    VideoEncoder::encode_options_t options;
    const bool flagged = (picture->flags & MEMBLK_FLAG_SEND_IFRAME) != 0;
    if (flagged) {
        m_log.Trace("input block have MEMBLK_FLAG_SEND_IFRAME flag set");
    }
    // Taken before encoding, so a request that arrives while this picture is encoded stays set and
    // is served by the next one.
    const bool fir = m_fir.exchange(false);
    if (flagged || fir) {
        m_log.Debug("generate idr");
        options.force_idr = true;
    }

    uncompressed_video_t in;
    in.format = i420;
    in.width = picture->width;
    in.height = picture->height;
    in.timestamp = picture->time;
    in.y = picture->y;
    in.v = picture->v;
    in.u = picture->u;
    in.y_stride = picture->y_pitch;
    in.v_stride = picture->v_pitch;
    in.u_stride = picture->u_pitch;
    m_log.Trace(" input timestamp %zu", static_cast<std::size_t>(in.timestamp));
    compressed_video_t out;
    if (!m_encoder->encode(options, in, out)) {
        m_log.Error("failed to encode");
        time_check();
        return Error::EncoderFailure;
    }
    // An encoder may take a picture without giving output; the caller learns that nothing was
    // sent.
    if (out.nal_units.empty()) {
        time_check();
        return Error::NotPassedOn;
    }
    m_log.Trace("output timestamp %zu", static_cast<std::size_t>(out.timestamp));
    // The dump shows the encoder output with delimiters included, as it is written before the
    // units are sorted out. A start code before each unit makes it an Annex B stream. After a
    // write error the file is closed and encoding goes on.
    if (m_dump_fd >= 0) {
        static const std::uint8_t kStartCode[4] = {0, 0, 0, 1};
        for (const auto& unit : out.nal_units) {
            if (!zor::platform::WriteAll(m_dump_fd, kStartCode, 4) ||
                !zor::platform::WriteAll(m_dump_fd, unit.data(), unit.size())) {
                m_log.Error("%s: dump write failed: %s", "OnFrame", std::strerror(errno));
                close_dump();
                break;
            }
        }
    }
    std::vector<std::string> units;
    bool idr = false;
    for (const auto& unit : out.nal_units) {
        if (unit.empty()) {
            continue;
        }
        const auto header = static_cast<std::uint8_t>(unit[0]);
        m_log.Trace("%s nri %u size %u", nal_unit_type_name(header), (header >> 5) & 3u,
                    static_cast<unsigned>(unit.size()));
        // Delimiters carry no picture data, and the marker flag set in send already shows where
        // the access unit ends.
        if (NalType(unit) == kNalAud) {
            m_log.Trace("skip AUD");
            continue;
        }
        idr = idr || NalType(unit) == kNalIdrSlice;
        units.push_back(unit);
    }
    if (units.empty()) {
        time_check();
        return Error::NotPassedOn;
    }
    const Error e = send(units, out, picture->width, picture->height, idr);
    time_check();
    m_log.Trace("%s(): exit", "OnFrame");
    return e;
}

// Packs the units into payloads, copies each into a pooled block and sends the chain. In mode 1
// small units share a STAP-A and large ones are cut into FU-A fragments, all in their original
// order.
Error H264EncoderFilter::send(const std::vector<std::string>& units, const compressed_video_t& out,
                              std::uint32_t width, std::uint32_t height, bool idr) {
    const std::size_t limit = m_max_payload_size;
    byte_string_list payloads;
    if (m_parameters.packetization_mode() == 1) {
        byte_string_list group;
        // One byte for the STAP-A header; each unit adds two length bytes and itself. With a limit
        // of 1200, an SPS of 20 and a PPS of 8 bytes bring it to 23 and 33. A slice of 3000 does
        // not fit, so the two go out as one STAP-A of 33 bytes and the slice is fragmented.
        std::size_t stap_size = 1;
        const auto close_group = [&] {
            // A group of one is sent as a plain unit, since wrapping it would only add three
            // bytes.
            if (group.size() == 1) {
                payloads.push_back(std::move(group.front()));
            } else if (group.size() > 1) {
                byte_string stap;
                RFC6184::create_stap_a(stap, group.front());
                for (std::size_t i = 1; i < group.size(); ++i) {
                    RFC6184::add_to_stap_a(stap, group[i]);
                }
                payloads.push_back(std::move(stap));
            }
            group.clear();
            stap_size = 1;
        };
        for (const auto& unit : units) {
            if (stap_size + 2 + unit.size() <= limit) {
                group.push_back(Bytes(unit));
                stap_size += 2 + unit.size();
                continue;
            }
            // Closed before the unit is handled, because payloads must keep the order of the
            // units.
            close_group();
            if (1 + 2 + unit.size() <= limit) {
                group.push_back(Bytes(unit));
                stap_size += 2 + unit.size();
            } else if (unit.size() > limit) {
                byte_string_list fragments;
                RFC6184::split_to_fu_a(
                    Bytes(unit), static_cast<std::uint16_t>(std::min<std::size_t>(limit, 0xFFFF)),
                    fragments);
                if (fragments.empty()) {
                    // A limit too small to cut with: the unit goes whole.
                    payloads.push_back(Bytes(unit));
                }
                for (auto& f : fragments) {
                    payloads.push_back(std::move(f));
                }
            } else {
                // Too big to be wrapped but not to be sent bare: with a limit of 1200 these are
                // units of 1198 to 1200 bytes.
                payloads.push_back(Bytes(unit));
            }
        }
        close_group();
    } else {
        for (const auto& unit : units) {
            payloads.push_back(Bytes(unit));
        }
    }

    // Bits 0 to 12 hold half the width, bits 13 to 25 half the height and bit 26 the IDR mark. A
    // 1280x720 picture gives 640 + 360 * 8192 = 2949760, and an IDR adds 67108864.
    const std::uint32_t frame_info =
        ((width / 2) & 0x1FFF) | (((height / 2) & 0x1FFF) << 13) | (idr ? (1u << 26) : 0u);
    // Only the first block is held by a shared pointer; the others hang on its next links.
    std::shared_ptr<shared_mem_block_with_shared_data> head;
    mem_block* last = nullptr;
    for (const auto& payload : payloads) {
        mem_block_with_shared_data* block = nullptr;
        if (!head) {
            head =
                m_pool.shared_mem_alloc_block_with_shared_data(payload.size(), kCompressedHeadType);
            block = head.get();
        } else {
            block = m_pool.mem_alloc_block_with_shared_data(payload.size(), kCompressedHeadType);
        }
        if (block == nullptr) {
            m_log.Error("failed to allocate mem_block");
            return Error::ResourceFailure;
        }
        // Linked before its data is checked, so that an early return leaves no block outside the
        // chain.
        if (last != nullptr) {
            last->next = block;
        }
        last = block;
        if (block->data == nullptr && !payload.empty()) {
            m_log.Error("failed to allocate %u bytes for mem_block data",
                        static_cast<unsigned>(payload.size()));
            return Error::ResourceFailure;
        }
        std::memcpy(block->data, payload.data(), payload.size());
        block->length = static_cast<std::uint32_t>(payload.size());
        block->payload_type = m_payload_type;
        block->time = out.timestamp;
        block->frame_info = frame_info;
    }
    if (!head) {
        return Error::NotPassedOn;
    }
    last->flags |= MEMBLK_FLAG_MARKER;
    if (idr) {
        // On the way out this flag marks the chain as an IDR picture; on the way in it asks
        // OnFrame for one.
        head->flags |= MEMBLK_FLAG_SEND_IFRAME;
        m_log.Info("idr generated: %ux%u, %u packets", width, height,
                   static_cast<unsigned>(payloads.size()));
    }
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        for (const mem_block* b = head.get(); b != nullptr; b = b->next) {
            m_log.Trace("TS %zu  %c  %5u  %s", static_cast<std::size_t>(b->time),
                        (b->flags & MEMBLK_FLAG_MARKER) != 0 ? 'M' : ' ', b->length,
                        nal_unit_type_name(b->length > 0 ? b->data[0] : 0));
        }
    }
    // The local head keeps its hold on the first block until the call returns.
    return out_pin.OnFrame(head.get());
}

}  // namespace zor::medialib
