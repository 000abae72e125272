/*
 * Encodes YUV pictures to H.264 through the function pointers in Codecs and sends the result as
 * RTP payloads with a PACSI unit (RFC 6190) ahead of each slice. OnMediaChange stores the picture
 * format and OnStart opens the encoder with it. EncodeFrame then submits a picture and drains the
 * output into HandleNalUnits, which gathers parameter sets and layer information in members until
 * a slice arrives. SendFrame packs what was gathered with that slice and clears it, so the order
 * of units coming from the encoder matters.
 */
#include "zor/medialib/H264UCEncoderFilter.h"

#include <algorithm>
#include <string>

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/H264UC.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaUtils.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/RFC6190.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

constexpr std::uint8_t kType = 0x1F;
// The two NRI bits of the NAL header, which tell how important a unit is for decoding; zero marks
// a unit not used as reference.
constexpr std::uint8_t kNri = 0x60;
// Must stay equal to the table of the same name in H264UC.cpp, which is what is_new_stream
// compares against.
constexpr std::uint8_t kStreamLayoutUuid[16] = {0x13, 0x9F, 0xB1, 0xA9, 0x44, 0x6A, 0x4D, 0xEC,
                                                0x8C, 0xBF, 0x65, 0xB1, 0xE1, 0x2D, 0x2C, 0xFD};

std::string Text(unsigned w, unsigned h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace

H264UCEncoderFilter::H264UCEncoderFilter()
    : m_log(zor::log::Category::GetInstance("medialib.H264UCencoder")) {}

// Frees the encoder and the profiler job even if OnStop was not called; after an earlier close
// this does nothing.
H264UCEncoderFilter::~H264UCEncoderFilter() {
    CloseEncoder();
}

void H264UCEncoderFilter::set_parameters(const zor::sip::SdpH264UCParameters& parameters) {
    m_parameters = parameters;
}

void H264UCEncoderFilter::set_bitrate(unsigned bits_per_second) {
    // The encoder takes whole kilobits, so the remainder is dropped: 512999 becomes 512.
    const unsigned kbps = bits_per_second / 1000;
    // Before the encoder is open the value is only stored, and OpenEncoder picks it up later.
    if (m_encoder == nullptr) {
        m_bitrate = kbps;
        return;
    }
    if (kbps == m_bitrate || Codecs::v4e_change_bitrate == nullptr) {
        return;
    }
    // m_bitrate follows only when the encoder accepts the change, so it keeps describing the rate
    // in use and a refused value can be tried again.
    if (Codecs::v4e_change_bitrate(m_encoder, static_cast<std::int32_t>(kbps)) == 0) {
        m_bitrate = kbps;
    }
}

// Takes the frame duration in ticks of the 90 kHz clock, so 3000 means 30 frames per second. Zero
// is turned away because it is a divisor below.
void H264UCEncoderFilter::set_framerate(unsigned ticks) {
    if (ticks == 0 || ticks == media.ticks_per_frame) {
        return;
    }
    // Stored before the encoder check, so that a rate set while the encoder is closed is used by
    // the next OpenEncoder.
    media.SetTicksPerFrame(ticks);
    m_log.Trace("on_new_frame_rate: ticks_per_frame = %u, %u fps", ticks, 90000 / ticks);
    if (m_encoder == nullptr) {
        m_log.Warn("%s: _encoder is null", "set_framerate");
        return;
    }
    if (Codecs::v4e_change_bitrate_and_framerate != nullptr) {
        // The kit's rate is time scale / (2 x units per tick): 180000 and the
        // ticks give 90000 / ticks exactly. Keeping the time scale of the open
        // (fps x 20000) would not.
        const std::int32_t status = Codecs::v4e_change_bitrate_and_framerate(
            m_encoder, 0, 180000, static_cast<std::int32_t>(ticks));
        if (status != 0) {
            m_log.Error("v4e_change_bitrate_and_framerate failed with error : '%s'",
                        Codecs::v4_error_text != nullptr ? Codecs::v4_error_text(status) : "");
        }
    }
}

void H264UCEncoderFilter::set_resolution(const zor::mediadescription::VideoResolution& size) {
    if (size.width == media.width && size.height == media.height) {
        return;
    }
    // Taken before media is overwritten, for the log line below.
    const std::string old = Text(media.width, media.height);
    media.width = size.width;
    media.height = size.height;
    if (m_encoder != nullptr) {
        m_log.Debug("encoding resolution changed: %s=>%s", old.c_str(),
                    Text(size.width, size.height).c_str());
        // The picture size is handed over only in the settings for opening, so a running encoder
        // has to be closed and opened again. media must already hold the new size, as OpenEncoder
        // reads it from there.
        CloseEncoder();
        OpenEncoder();
    }
}

// Accepts only YV12 video with a non-zero size. The format is kept for OpenEncoder, while the base
// class is told of the compressed H264UC output at a 90 kHz clock with the same frame duration.
Error H264UCEncoderFilter::OnMediaChange(IMediaPin* pin, const Media& m) {
    if (m.GetMediaType() != VideoMedia::kType) {
        m_log.Error("OnMediaChange(): media is not video.");
        return Error::MediaNotSupported;
    }
    const auto& v = static_cast<const VideoMedia&>(m);
    // This test comes before media is assigned, so a refused format leaves the previous one in
    // place.
    if (v.color_kind != VideoMedia::COLOR_YUV || v.pixel_format != VideoMedia::YV12 ||
        v.width == 0 || v.height == 0) {
        m_log.Error("OnMediaChange(): media is not compatible.");
        return Error::MediaNotSupported;
    }
    media = v;
    m_screen = v.source_type == VideoMedia::SCREEN;
    is_screen = m_screen;
    CompressedMedia out(true, PayloadClass::H264UC, m_payload_type, 90000, 0);
    out.SetTicksPerFrame(v.ticks_per_frame);
    return YUVVideoEncoderFilter::OnMediaChange(pin, out);
}

Error H264UCEncoderFilter::OnStart(IMediaPin*) {
    const Error opened = OpenEncoder();
    if (opened != Error::Success) {
        return opened;
    }
    const Error started = out_pin.OnStart();
    if (started != Error::Success) {
        // OpenEncoder refuses to run while a handle is set, so leaving the encoder open here would
        // make the next OnStart fail.
        CloseEncoder();
    }
    return started;
}

void H264UCEncoderFilter::OnStop(IMediaPin* pin) {
    CloseEncoder();
    YUVVideoEncoderFilter::OnStop(pin);
}

// Starts from the library's defaults, overrides settings by name, has them checked and then opens
// the encoder. Members change only after the open has succeeded, so a failure leaves the filter
// closed.
Error H264UCEncoderFilter::OpenEncoder() {
    if (m_encoder != nullptr) {
        m_log.Error("Trying to open H264UC encoder which was not closed");
        return Error::EncoderOpenFailed;
    }
    m_log.Trace("Opening H264UC encoder");
    // A frame duration of zero would divide by zero in the fps calculation further down.
    if (Codecs::v4e_default_settings == nullptr || media.ticks_per_frame == 0) {
        m_log.Warn("Failed to check H264UC encoder settings, error code: %d", -1);
        return Error::EncoderOpenFailed;
    }
    v4e_settings_t settings{};
    // The structure carries its own size, which is filled in before it is passed to the library;
    // the other structures in this file are treated the same way.
    settings.size = sizeof(settings);
    Codecs::v4e_default_settings(&settings);
    auto set = [&](const char* name, std::int32_t value) {
        Codecs::v4e_setparambyname(&settings, name, value);
    };
    set("input.width", static_cast<std::int32_t>(media.width));
    set("input.height", static_cast<std::int32_t>(media.height));
    set("input.colorspace", 0);
    set("input.sample_size", 1);
    set("input.significant_bits", 8);
    // Whole frames per second, rounded down: 4000 ticks give 22. With 10000 units per tick and a
    // time scale of fps x 20000, the rate works out as fps again: for 30, 600000 / (2 x 10000) =
    // 30.
    const unsigned fps = 90000 / media.ticks_per_frame;
    zor::mediadescription::VideoResolution size{media.width, media.height};
    // The level depends on size, frame rate and bitrate, and also steers the profile: with
    // multithreading on, a level below 42 selects profile 66 (Baseline), and other cases select
    // 100 (High).
    const int level = zor::sip::SdpH264Parameters::determine_minimum_level(size, fps, m_bitrate);
    m_log.Info("level_idc = %d", level);
    set("level_idc", level);
    set("profile_idc", multithreading && level < 42 ? 66 : 100);
    set("bit_depth_luma", 8);
    set("bit_depth_chroma", 8);
    set("sym_mode", 1);
    set("constrained_intra_pred", 1);
    set("interlace_flags", 0);
    set("speed", 16);
    set("gop.num_units", 10000);
    set("gop.time_scale", static_cast<std::int32_t>(fps * 20000));
    set("gop.keyframes", 0);
    set("gop.idr_period", 1);
    set("gop.bframes", 0);
    set("gop.min_bframes", 0);
    set("gop.emulate_b", 0);
    set("rc.type", 2);
    set("rc.flags", 0x800);
    set("rc.kbps", static_cast<std::int32_t>(m_bitrate));
    set("rc.qp_intra", 34);
    set("rc.qp_modulation", 1);
    set("rc.scene_detect", 5);
    set("rc.auto_qp", 1);
    set("rc.mb_update", 0);
    set("rc.look_ahead", 0);
    set("rc.max_kbps", 0);
    set("rc.dual_pass_param", 0);
    set("me.max_refs", 1);
    set("me.subdiv", 0x49);
    set("me.flags", 0x50);
    set("me.search_range", 1);
    set("slice.mode", 0);
    set("deblock.disable", 1);
    set("frext.transform_8x8", 1);
    set("mt.num_threads", 0);
    const auto hd = zor::mediadescription::HD1080_RESOLUTION;
    // Threads are switched off only when multithreading is not requested and the picture has no
    // more pixels than HD1080_RESOLUTION. The product is taken in 64 bits so that large sizes
    // cannot overflow.
    if (multithreading ||
        std::uint64_t{media.width} * media.height <= std::uint64_t{hd.width} * hd.height) {
        set("mt.disable", multithreading ? 0 : 1);
        m_log.Debug("Multithreading %sabled", multithreading ? "en" : "dis");
    } else {
        set("mt.disable", 0);
        m_log.Debug("Enable multithreading for resolution is %ux%u", media.width, media.height);
    }
    set("svc.num_layers", 0);
    set("svc.num_temporal_layers", 2);
    set("svc.key_picture_period", 0);
    set("svc.multistream_mode", 0);
    set("svc.flags", 0x100);
    // The names are indexed, from svc.temporal_br_weight[0] to [3]. All four are set although two
    // temporal layers are configured above.
    for (int i = 0; i < 4; ++i) {
        const std::string name = "svc.temporal_br_weight[" + std::to_string(i) + "]";
        set(name.c_str(), LAYER_BITRATE_WEIGHT[static_cast<std::size_t>(i)]);
    }
    std::int32_t status = Codecs::v4e_check_settings(&settings);
    if (status != 0) {
        m_log.Warn("Failed to check H264UC encoder settings, error code: %d", status);
        return Error::EncoderOpenFailed;
    }
    v4e_handle_t handle = nullptr;
    status = Codecs::v4e_open(&handle, &settings);
    // Success needs both a zero status and a handle, since the rest of the class takes a non-null
    // m_encoder to mean open.
    if (status != 0 || handle == nullptr) {
        m_log.Warn("Failed to open H264UC encoder, error code: %d", status);
        return Error::EncoderOpenFailed;
    }
    m_encoder = handle;
    // The counters describe the output of one encoder instance, so numbering starts again with the
    // new one.
    m_nal_counter = 0;
    m_ref_slices = 0;
    m_pacsi_donc = 0;
    if (auto& profiler = GetProfiler()) {
        m_job = static_cast<std::int32_t>(profiler->CreateJob("H264UC encoder"));
    }
    return Error::Success;
}

// Asks the running encoder for its current settings rather than repeating what OpenEncoder
// requested. Returns false when no encoder is open or the name cannot be read.
bool H264UCEncoderFilter::current_parameter(const char* name, std::int32_t& value) const {
    if (m_encoder == nullptr || Codecs::v4e_get_current_settings == nullptr) {
        return false;
    }
    v4e_settings_t current{};
    current.size = sizeof(current);
    return Codecs::v4e_get_current_settings(m_encoder, &current) == 0 &&
           Codecs::v4e_getparambyname(&current, name, &value) == 0;
}

// May be called repeatedly: the job index goes back to -1 and the handle to null, so a second call
// finds nothing to do. The flush has to come before the close, while the handle is still valid.
void H264UCEncoderFilter::CloseEncoder() {
    if (m_job >= 0) {
        if (auto& profiler = GetProfiler()) {
            profiler->DeleteJob(static_cast<unsigned>(m_job));
        }
        m_job = -1;
    }
    if (m_encoder != nullptr) {
        if (Codecs::v4e_set_flush != nullptr) {
            Codecs::v4e_set_flush(m_encoder);
        }
        if (Codecs::v4e_close != nullptr) {
            Codecs::v4e_close(m_encoder);
        }
        m_log.Trace("encoder closed %p", static_cast<const void*>(m_encoder));
        m_encoder = nullptr;
    }
}

// Submits one picture and sends everything the encoder has ready before returning. The plane
// pointers are passed on as they are, so the picture must stay valid during the call.
Error H264UCEncoderFilter::EncodeFrame(const YUV420Block* picture, bool key_frame) {
    if (m_encoder == nullptr || picture == nullptr) {
        return Error::NotPassedOn;
    }
    const auto begin = zor::base::MonotonicNow();
    auto& profiler = GetProfiler();
    if (profiler && m_job >= 0) {
        profiler->StartJob(static_cast<unsigned>(m_job));
    }
    v4e_frame_options_t options{};
    options.size = sizeof(options);
    options.flags = V4E_FRAME_FORCE_IDR;
    v4_frame_t frame{};
    frame.size = sizeof(frame);
    frame.params.width = static_cast<std::int32_t>(picture->width);
    frame.params.height = static_cast<std::int32_t>(picture->height);
    frame.params.colorspace = V4_CS_I420;
    frame.params.sample_size = 1;
    frame.params.significant_bits = 8;
    frame.planes[0] = picture->y;
    frame.planes[1] = picture->u;
    frame.planes[2] = picture->v;
    frame.strides[0] = static_cast<std::int32_t>(picture->y_pitch);
    frame.strides[1] = static_cast<std::int32_t>(picture->u_pitch);
    frame.strides[2] = static_cast<std::int32_t>(picture->v_pitch);
    frame.timestamp = picture->time;
    // The options always ask for an IDR picture, but they are attached only when a key frame is
    // wanted; otherwise the encoder chooses the picture type.
    frame.options = key_frame ? &options : nullptr;
    // After an accepted picture the layer settings are read back, so that the stream layout sent
    // with an IDR describes what the encoder really uses. A value that cannot be read keeps its
    // previous content.
    if (Codecs::v4e_set_vp_frame(m_encoder, &frame, 1) == 0) {
        v4e_settings_t current{};
        current.size = sizeof(current);
        if (Codecs::v4e_get_current_settings(m_encoder, &current) == 0) {
            std::int32_t value = 0;
            if (Codecs::v4e_getparambyname(&current, "svc.num_temporal_layers", &value) == 0) {
                // Limited to 4 because the weight and temporal id arrays have four entries.
                m_layers = static_cast<unsigned>(std::clamp(value, 1, 4));
            }
            for (int i = 0; i < 4; ++i) {
                const std::string w = "svc.temporal_br_weight[" + std::to_string(i) + "]";
                const std::string t = "svc.t_ids[" + std::to_string(i) + "]";
                if (Codecs::v4e_getparambyname(&current, w.c_str(), &value) == 0) {
                    m_weights[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
                }
                if (Codecs::v4e_getparambyname(&current, t.c_str(), &value) == 0) {
                    m_t_ids[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
                }
            }
        }
        // One picture can yield several chains, so the loop runs until the encoder reports an
        // error or has nothing left.
        for (;;) {
            v4_media_sample_t* chain = nullptr;
            if (Codecs::v4e_get_nal_ex(m_encoder, &chain, 0) != 0 || chain == nullptr) {
                break;
            }
            byte_string_list units;
            for (const v4_media_sample_t* s = chain; s != nullptr; s = s->next) {
                if (s->data != nullptr && s->size != 0) {
                    // Units are copied and the timestamp is read before the chain is released,
                    // because the samples belong to the library and are gone afterwards.
                    units.emplace_back(s->data, s->data + s->size);
                }
            }
            const std::int64_t time = chain->timestamp;
            Codecs::v4_media_samples_release(chain);
            HandleNalUnits(units, time);
        }
        if (profiler && m_job >= 0) {
            profiler->EndJob(static_cast<unsigned>(m_job));
        }
    } else if (profiler && m_job >= 0) {
        // A refused picture cancels the job, so its time is not recorded as a finished encode.
        profiler->CancelJob(static_cast<unsigned>(m_job));
    }
    if (profiler && m_job >= 0) {
        zor::mediadescription::VideoResolution size{picture->width, picture->height};
        // Works on a copy, so m_mbps changes only when CalculateMBPS reports a new figure.
        unsigned mbps = m_mbps;
        if (CalculateMBPS(profiler, static_cast<unsigned>(m_job), size, mbps)) {
            m_mbps = mbps;
            m_log.Debug("H.264 UC Encoder performance %u MBps", m_mbps);
            report_performance(m_mbps);
        }
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(zor::base::MonotonicNow() - begin);
    if (took.count() > 100) {
        m_log.Notice("%s took too long (%u ms)", "EncodeFrame",
                     static_cast<unsigned>(took.count()));
    }
    return Error::Success;
}

// Writes the stream layout SEI with one 16-byte description per temporal layer, in the format that
// H264UC::is_pacsi_contains_full_ms_stream_layout reads.
void H264UCEncoderFilter::build_stream_layout(byte_string& out, unsigned width, unsigned height,
                                              unsigned kbps, unsigned layers,
                                              const std::array<std::uint8_t, 4>& weights,
                                              const std::array<std::uint8_t, 4>& t_ids) {
    layers = std::clamp(layers, 1u, 4u);
    out.clear();
    out.push_back(0x06);
    out.push_back(0x05);
    // Counts the bytes after this one: 16 for the UUID, 8 for the mask, 2 for flag and description
    // size, plus 16 per layer. Two layers give 58, and 61 bytes in all.
    out.push_back(static_cast<std::uint8_t>(layers * 16 + 26));
    out.insert(out.end(), std::begin(kStreamLayoutUuid), std::end(kStreamLayoutUuid));
    // Mask 0x03 announces layers 0 and 1. After it come the flag that descriptions follow and
    // their size, 0x10.
    out.insert(out.end(), {0x03, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x10});
    auto be16 = [&](unsigned v) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    };
    for (unsigned i = 0; i < layers; ++i) {
        be16(width);
        be16(height);
        be16(width);
        be16(height);
        // The weight is a percentage and the result is in bits per second, hence the factor 10:
        // weight 60 at 500 kbps gives 300000.
        const std::uint32_t bps = std::uint32_t{weights[i]} * kbps * 10;
        be16(bps >> 16);
        be16(bps & 0xFFFF);
        out.push_back(static_cast<std::uint8_t>((i == 0 ? 0x10 : 0x20) | (t_ids[i] != 0 ? 1 : 0)));
        // The reader shifts this byte right by two to get the layer number, so 0x00 names layer 0
        // and 0x04 names layer 1.
        out.push_back(i == 0 ? 0x00 : 0x04);
        out.push_back(0);
        out.push_back(0);
    }
}

// Sorts the encoder's units by type. Parameter sets and the layer header are held in members until
// a slice (type 1 or 5) comes, and the slice triggers sending. The members outlive the call, so
// sets delivered in one chain can go out with a slice from the next.
Error H264UCEncoderFilter::HandleNalUnits(const byte_string_list& units, std::int64_t time) {
    Error result = Error::Success;
    for (const auto& n : units) {
        if (n.empty()) {
            continue;
        }
        switch (n[0] & kType) {
            case 7:
                // Counts parameter sets and slices but not the prefix units, since those are not
                // sent themselves.
                ++m_nal_counter;
                m_sps.insert(m_sps.end(), n.begin(), n.end());
                break;
            case 8:
                ++m_nal_counter;
                m_pps.insert(m_pps.end(), n.begin(), n.end());
                break;
            case 14:
            case 20:
                // The top bit of the second byte marks the SVC form of the three-byte header
                // extension, the only form decoded here. Its fields are copied into the PACSI,
                // while the unit itself is not sent.
                if (n.size() >= 4 && (n[1] & 0x80) != 0) {
                    H264::nalu_header_svc_extension_t e{};
                    e.idr_flag = (n[1] >> 6) & 1;
                    e.priority_id = n[1] & 0x3F;
                    e.no_inter_layer_pred_flag = n[2] >> 7;
                    e.dependency_id = (n[2] >> 4) & 7;
                    e.quality_id = n[2] & 0xF;
                    e.temporal_id = n[3] >> 5;
                    e.use_ref_base_pic_flag = (n[3] >> 4) & 1;
                    e.discardable_flag = (n[3] >> 3) & 1;
                    e.output_flag = (n[3] >> 2) & 1;
                    RFC6190::create_pacsi(m_pacsi, e, m_pacsi_donc);
                    // Any temporal layer above the base is enhancement. A fourth byte of 0x20
                    // gives temporal id 1 and is sent as secondary stream.
                    m_enhancement = e.temporal_id != 0;
                }
                break;
            case 1:
            case 5:
                ++m_nal_counter;
                // The layout goes out only with IDR slices, where a receiver can start decoding.
                if ((n[0] & kType) == 5) {
                    build_stream_layout(m_stream_layout, media.width, media.height, m_bitrate,
                                        m_layers, m_weights, m_t_ids);
                }
                // Rebuilt for every slice, because SendFrame clears it and writes the current
                // counters into it.
                H264UC::create_ms_bitstream_info(m_bitstream_info);
                if ((n[0] & kNri) != 0) {
                    // Raised before sending, so the number in the bitstream info includes this
                    // slice.
                    ++m_ref_slices;
                }
                result = SendFrame(n, m_enhancement, time);
                // The next PACSI carries the number of units counted up to here. After opening,
                // SPS, PPS and an IDR go out under 0, the next slice under 3 and the one after it
                // under 4. Updating only after a slice keeps the number independent of whether the
                // prefix comes before or after the parameter sets.
                m_pacsi_donc = m_nal_counter;
                m_enhancement = false;
                break;
            default:
                break;
        }
    }
    return result;
}

// Sends one payload as a single packet. The block lives on the stack and only points at the
// payload, so whoever needs the data after OnFrame returns has to copy it.
Error H264UCEncoderFilter::Send(const byte_string& payload, bool marker, bool enhancement,
                                std::int64_t time) {
    mem_block block(7);
    block.data = const_cast<std::uint8_t*>(payload.data());
    block.length = static_cast<std::uint32_t>(payload.size());
    block.payload_type = m_payload_type;
    block.time = time;
    block.flags = (marker ? MEMBLK_FLAG_MARKER : 0) |
                  (enhancement ? MEMBLK_FLAG_SECONDARY_STREAM : MEMBLK_FLAG_PRIORITY);
    return out_pin.OnFrame(&block);
}

// Sends one slice as a complete frame: the marker is set on its last packet and on no earlier one.
// Without a PACSI nothing is sent, and the gathered units are still cleared at the end.
Error H264UCEncoderFilter::SendFrame(const byte_string& slice, bool enhancement,
                                     std::int64_t time) {
    Error result = Error::Success;
    if (!m_pacsi.empty()) {
        if (!m_stream_layout.empty()) {
            RFC6190::add_sei_to_pacsi(m_pacsi, m_stream_layout);
        }
        // Counts the slice and the parameter sets but not the PACSI: 3 with both sets, 1 for a
        // slice alone.
        const unsigned count = (m_sps.empty() ? 0 : 1) + 1 + (m_pps.empty() ? 0 : 1);
        H264UC::update_ms_bitstream_info(m_bitstream_info, m_ref_slices,
                                         static_cast<std::uint8_t>(count));
        // The counters have to be written before this point, because the message becomes part of
        // the PACSI here.
        RFC6190::add_sei_to_pacsi(m_pacsi, m_bitstream_info);
        // The PACSI takes the highest NRI of the units it describes. The bits can be compared in
        // place without shifting: a PACSI header of 0x1E with an IDR slice of 0x65 becomes 0x7E.
        std::uint8_t nri = m_pacsi[0] & kNri;
        for (const byte_string* b : {static_cast<const byte_string*>(&m_sps),
                                     static_cast<const byte_string*>(&m_pps), &slice}) {
            if (!b->empty()) {
                nri = std::max<std::uint8_t>(nri, (*b)[0] & kNri);
            }
        }
        m_pacsi[0] = static_cast<std::uint8_t>((m_pacsi[0] & ~kNri) | nri);
        // Parameter sets ride in the single STAP-A too, so a receiver waiting
        // for SPS, PPS and IDR is never starved by it.
        std::size_t sets =
            (m_sps.empty() ? 0 : m_sps.size() + 2) + (m_pps.empty() ? 0 : m_pps.size() + 2);
        // The 5 stands for the STAP-A header byte and the two-byte lengths of PACSI and slice. A
        // PACSI of 40 and a slice of 1000 need 1045 bytes; an SPS of 20 and a PPS of 8 add 32.
        // When a stream layout is present the separate packets below are used whatever the size.
        if (m_stream_layout.empty() &&
            m_pacsi.size() + slice.size() + 5 + sets <= max_payload_size) {
            byte_string stap;
            RFC6184::create_stap_a(stap, m_pacsi);
            for (const byte_string* b : {static_cast<const byte_string*>(&m_sps),
                                         static_cast<const byte_string*>(&m_pps)}) {
                if (!b->empty()) {
                    RFC6184::add_to_stap_a(stap, *b);
                }
            }
            RFC6184::add_to_stap_a(stap, slice);
            result = Send(stap, true, enhancement, time);
        } else {
            // The PACSI goes first and the parameter sets follow, so that both arrive before the
            // slice that depends on them.
            Send(m_pacsi, false, enhancement, time);
            if (!m_sps.empty() && !m_pps.empty()) {
                byte_string stap;
                RFC6184::create_stap_a(stap, m_sps);
                RFC6184::add_to_stap_a(stap, m_pps);
                Send(stap, false, enhancement, time);
            }
            if (slice.size() <= max_payload_size) {
                byte_string stap;
                RFC6184::create_stap_a(stap, slice);
                result = Send(stap, true, enhancement, time);
            } else {
                byte_string_list fragments;
                // The size parameter has 16 bits, so a larger limit is capped first; a plain cast
                // would turn 70000 into 4464.
                RFC6184::split_to_fu_a(
                    slice,
                    static_cast<std::uint16_t>(std::min<std::uint32_t>(max_payload_size, 0xFFFF)),
                    fragments);
                // Created at full size and never grown, because each block stores a pointer to its
                // neighbour and a reallocation would leave those pointers dangling.
                std::vector<mem_block> blocks(fragments.size());
                for (std::size_t i = 0; i < fragments.size(); ++i) {
                    blocks[i].type = 7;
                    blocks[i].data = fragments[i].data();
                    blocks[i].length = static_cast<std::uint32_t>(fragments[i].size());
                    blocks[i].payload_type = m_payload_type;
                    blocks[i].time = time;
                    blocks[i].flags =
                        (i + 1 == fragments.size() ? MEMBLK_FLAG_MARKER : 0) |
                        (enhancement ? MEMBLK_FLAG_SECONDARY_STREAM : MEMBLK_FLAG_PRIORITY);
                    // The fragments are linked and handed over in one OnFrame call, so the next
                    // stage gets the frame as one chain. Only the last block carries the marker.
                    blocks[i].next = i + 1 < fragments.size() ? &blocks[i + 1] : nullptr;
                }
                if (!blocks.empty()) {
                    result = out_pin.OnFrame(blocks.data());
                }
            }
        }
    }
    // Clearing the PACSI means each slice needs a fresh prefix unit before it. The rest is emptied
    // so that parameter sets and a layout are not repeated with the next slice.
    m_pacsi.clear();
    m_stream_layout.clear();
    m_bitstream_info.clear();
    m_sps.clear();
    m_pps.clear();
    return result;
}

}  // namespace zor::medialib
