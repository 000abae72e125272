// The decoder entries over openh264, the parameter-set queries, the NAL
// header queue and the Annex B NAL extractor.

#include <wels/codec_api.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <utility>
#include <vector>

#include "zor/platform/CodecKit.h"
#include "zor/platform/CodecKitInternal.h"
#include "zor/platform/H264Sps.h"

namespace kit {

// The kit's answer over the shared parser; the kit takes at most 1024
// macroblocks a side.
std::int32_t parse_sps(const std::uint8_t* nal, std::uint32_t size, v4d_sps_info_t& info) {
    // The limits are tested before the narrowing casts below, and info is assigned only on
    // success, so a refused SPS leaves it untouched.
    zor::platform::H264Sps sps;
    if (!zor::platform::ParseH264Sps(nal, size, sps) || sps.width_mbs > 1024 ||
        sps.height_map_units > 1024) {
        return V4_ERR_BITSTREAM;
    }
    v4d_sps_info_t out{};
    out.profile_idc = sps.profile_idc;
    out.level_idc = sps.level_idc;
    out.seq_parameter_set_id = static_cast<std::int32_t>(sps.seq_parameter_set_id);
    out.chroma_format_idc = static_cast<std::int32_t>(sps.chroma_format_idc);
    out.frame_mbs_only = sps.frame_mbs_only ? 1 : 0;
    out.cropping = sps.cropping ? 1 : 0;
    out.coded_width = static_cast<std::int32_t>(sps.coded_width);
    out.coded_height = static_cast<std::int32_t>(sps.coded_height);
    out.display_width = static_cast<std::int32_t>(sps.display_width);
    out.display_height = static_cast<std::int32_t>(sps.display_height);
    info = out;
    return V4_OK;
}

// Needs the header byte plus at least one payload byte. Range checks wait until all three fields
// are read, because a failed read shows only in r.failed().
std::int32_t parse_pps(const std::uint8_t* nal, std::uint32_t size, v4d_pps_info_t& info) {
    if (nal == nullptr || size < 2 || (nal[0] & 0x1f) != 8) {
        return V4_ERR_BITSTREAM;
    }
    zor::platform::H264RbspReader r(nal + 1, size - 1);
    v4d_pps_info_t out{};
    const std::uint32_t pps_id = r.ue();
    const std::uint32_t sps_id = r.ue();
    out.entropy_coding_mode = static_cast<std::int32_t>(r.bits(1));
    if (r.failed() || pps_id > 255 || sps_id > 31) {
        return V4_ERR_BITSTREAM;
    }
    out.pic_parameter_set_id = static_cast<std::int32_t>(pps_id);
    out.seq_parameter_set_id = static_cast<std::int32_t>(sps_id);
    info = out;
    return V4_OK;
}

// Offset of the next start code (00 00 01) at or after from, or size.
std::size_t find_start_code(const std::uint8_t* data, std::size_t size, std::size_t from) {
    // Written as i + 2 < size so that sizes below 3 cannot wrap around. A lone 00 00 at the end is
    // not reported, and callers take a result equal to size as "none".
    for (std::size_t i = from; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i;
        }
    }
    return size;
}

}  // namespace kit

namespace {
// An access unit larger than this is refused rather than buffered.
constexpr std::size_t kMaxAccessUnit = 16u << 20;
// Bound on header records waiting to be fetched from a decoder.
constexpr std::size_t kMaxNalInfos = 64;
}  // namespace

// State behind one decoder handle. Two paths share it without mixing: v4d_feed_data fills unit for
// v4d_get_frame to decode, while v4d_set_nal_unit only parses headers into infos. The stored sps
// and pps hold the latest fed units, header byte first and without a start code.
struct v4d_decoder {
    ISVCDecoder* coder = nullptr;
    v4d_settings_t settings{};
    std::vector<std::uint8_t> unit;  // Annex B access unit being collected
    int64_t timestamp = -1;
    bool flushed = false;
    std::vector<std::uint8_t> sps;
    std::vector<std::uint8_t> pps;
    std::deque<v4d_nal_info_t> infos;

    // Copes with a null coder because v4d_open also deletes the object when creating the openh264
    // decoder failed.
    ~v4d_decoder() {
        if (coder != nullptr) {
            coder->Uninitialize();
            WelsDestroyDecoder(coder);
        }
    }
};

// Turns low delay on, which makes v4d_get_frame push held-back pictures out at once. The mode is
// stored without a check.
int32_t v4d_default_settings(v4d_settings_t* settings, int32_t mode) {
    if (settings == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    *settings = v4d_settings_t{};
    settings->options = V4D_OPT_LOW_DELAY;
    settings->num_threads = 1;
    settings->mode = mode;
    return V4_OK;
}

// *handle is set only after openh264 is fully initialised; on later failures it stays null and the
// half-built object is deleted. The settings are copied, so the caller's structure need not last.
int32_t v4d_open(v4d_handle_t* handle, const v4d_settings_t* settings) {
    if (handle == nullptr || settings == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    *handle = nullptr;
    auto* d = new (std::nothrow) v4d_decoder();
    if (d == nullptr) {
        return V4_ERR_MEMORY;
    }
    d->settings = *settings;
    if (WelsCreateDecoder(&d->coder) != 0 || d->coder == nullptr) {
        delete d;
        return V4_ERR_CODEC;
    }
    // Set before Initialize so that openh264 is already quiet while starting up.
    int trace = WELS_LOG_QUIET;
    d->coder->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace);
    SDecodingParam p{};
    p.sVideoProperty.size = sizeof(p.sVideoProperty);
    p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    p.eEcActiveIdc = (settings->options & V4D_OPT_ERROR_CONCEALMENT) != 0 ? ERROR_CON_SLICE_COPY
                                                                          : ERROR_CON_DISABLE;
    if (d->coder->Initialize(&p) != 0) {
        delete d;
        return V4_ERR_CODEC;
    }
    *handle = d;
    return V4_OK;
}

// Answers 0 between v4d_set_flush and the next feed. This is advice to the caller: v4d_feed_data
// does not test the flag, and clears it when it stores a unit.
int32_t v4d_can_accept_nal_unit(v4d_handle_t d) {
    return d != nullptr && !d->flushed ? 1 : 0;
}

// Appends one whole NAL unit, given without a start code, to the access unit being collected.
// Nothing is decoded here, so bitstream errors surface later in v4d_get_frame. Partial units
// (whole other than 1) are refused.
int32_t v4d_feed_data(v4d_handle_t d, const uint8_t* nal, uint32_t size, int32_t whole,
                      int64_t timestamp, int32_t flags) {
    if (d == nullptr || (nal == nullptr && size != 0) || whole != 1) {
        return V4_ERR_ARGUMENT;
    }
    if (size == 0) {
        return V4_OK;  // nothing to decode
    }
    const int type = nal[0] & 0x1f;
    // Unspecified types and the RTP aggregates (STAP, MTAP, FU, PACSI) are
    // the transport's, never openh264's.
    if (type == 0 || type >= 24) {
        return V4_OK;
    }
    // The 4 is the start code added below. On overflow the units already collected are dropped
    // too, so the caller has to begin again with a new access unit.
    if (d->unit.size() + size + 4 > kMaxAccessUnit) {
        d->unit.clear();
        return V4_ERR_BUFFER;
    }
    static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
    d->unit.insert(d->unit.end(), kStartCode, kStartCode + 4);
    d->unit.insert(d->unit.end(), nal, nal + size);
    // The picture takes the time of the last unit stored before it is decoded.
    d->timestamp = timestamp;
    d->flushed = false;
    // Keeps a copy for v4d_get_sps and v4d_get_pps, since unit is emptied at each decode.
    if (type == 7) {
        d->sps.assign(nal, nal + size);
    } else if (type == 8) {
        d->pps.assign(nal, nal + size);
    }
    return V4_OK;
}

// Decodes all that was fed since the last call as one access unit, so call it between access
// units. Returns 1 when there is no picture: nothing was fed, or the data, parameter sets alone
// for instance, gave none.
int32_t v4d_get_frame(v4d_handle_t d, v4d_frame_t* frame, int32_t flags) {
    if (d == nullptr || frame == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    if (d->unit.empty()) {
        return 1;
    }
    std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info{};
    const DECODING_STATE state = d->coder->DecodeFrameNoDelay(
        d->unit.data(), static_cast<int>(d->unit.size()), planes, &info);
    // Emptied whatever the outcome, so a damaged access unit is not decoded again with the next
    // one.
    d->unit.clear();
    // openh264 holds pictures of profiles above Baseline back for reordering;
    // with low delay asked for, each access unit's picture comes out at once
    // (streams without B pictures arrive in display order).
    if (info.iBufferStatus != 1 && state == dsErrorFree &&
        (d->settings.options & V4D_OPT_LOW_DELAY) != 0) {
        // Flushes only when openh264 says it holds a picture.
        int remaining = 0;
        d->coder->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
        if (remaining > 0) {
            // Cleared so that the test below sees the result of the flush and not of the decode
            // before it.
            info = SBufferInfo{};
            d->coder->FlushFrame(planes, &info);
        }
    }
    if (info.iBufferStatus != 1) {
        // An error is reported only when no picture came out; a picture that did is delivered
        // whatever the state says.
        return state != dsErrorFree ? V4_ERR_BITSTREAM : 1;
    }
    const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
    // The frame's fields are 16 bits wide: a width of 70000 would otherwise be stored as 4464.
    if (b.iWidth <= 0 || b.iHeight <= 0 || b.iWidth > 0xFFFF || b.iHeight > 0xFFFF ||
        b.iStride[0] > 0xFFFF || b.iStride[1] > 0xFFFF) {
        return V4_ERR_CODEC;
    }
    frame->width = static_cast<uint16_t>(b.iWidth);
    frame->height = static_cast<uint16_t>(b.iHeight);
    // The planes are openh264's own memory, not copies, so they must be used or copied before the
    // next decode call or v4d_close.
    frame->y = planes[0];
    frame->cb = planes[1];
    frame->cr = planes[2];
    frame->luma_stride = static_cast<uint16_t>(b.iStride[0]);
    frame->chroma_stride = static_cast<uint16_t>(b.iStride[1]);
    frame->timestamp = d->timestamp;
    return V4_OK;
}

int32_t v4d_set_end_of_access_unit(v4d_handle_t d) {
    // The next v4d_get_frame decodes what was fed; nothing to do before.
    return d == nullptr ? V4_ERR_ARGUMENT : V4_OK;
}

// Only raises the flag; units already collected stay for the next v4d_get_frame.
int32_t v4d_set_flush(v4d_handle_t d) {
    if (d == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    d->flushed = true;
    return V4_OK;
}

// Despite its name it decodes nothing itself: the unit is queued, and v4d_get_frame does the work.
int32_t v4d_set_nal_unit_and_decode(v4d_handle_t d, const uint8_t* nal, uint32_t size,
                                    int64_t timestamp) {
    const int32_t status = v4d_feed_data(d, nal, size, 1, timestamp, 0);
    return status != V4_OK ? status : v4d_set_end_of_access_unit(d);
}

// Needs no decoder state, so d is not looked at and may be null.
int32_t v4d_decode_sps(v4d_handle_t d, const uint8_t* sps, uint32_t size, v4d_sps_info_t* info) {
    if (info == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    return kit::parse_sps(sps, size, *info);
}

int32_t v4d_decode_pps(v4d_handle_t d, const uint8_t* pps, uint32_t size, v4d_pps_info_t* info) {
    if (info == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    return kit::parse_pps(pps, size, *info);
}

// Records what a unit's header says, for v4d_get_decoded_nal_unit; the unit is neither stored nor
// decoded. A malformed slice or SPS returns an error and leaves the queue as it was. The top bit
// tested here is forbidden_zero_bit, which must be 0.
int32_t v4d_set_nal_unit(v4d_handle_t d, const uint8_t* nal, uint32_t size, int64_t timestamp) {
    if (d == nullptr || nal == nullptr || size == 0 || (nal[0] & 0x80) != 0) {
        return V4_ERR_ARGUMENT;
    }
    v4d_nal_info_t info{};
    // For example 0x65 gives type 5 and nal_ref_idc 3.
    info.nal_unit_type = nal[0] & 0x1f;
    info.nal_ref_idc = (nal[0] >> 5) & 3;
    info.size = size;
    info.timestamp = timestamp;
    // -1 marks the slice fields as absent, since 0 is a valid value for both.
    info.first_mb_in_slice = -1;
    info.slice_type = -1;
    // Slices of types 1 and 5 begin with first_mb_in_slice and slice_type, so two reads are
    // enough.
    if (info.nal_unit_type == 1 || info.nal_unit_type == 5) {
        zor::platform::H264RbspReader r(nal + 1, size - 1);
        const uint32_t first_mb = r.ue();
        const uint32_t slice_type = r.ue();
        if (r.failed() || slice_type > 9 || first_mb > 139264) {
            return V4_ERR_BITSTREAM;
        }
        info.first_mb_in_slice = static_cast<int32_t>(first_mb);
        info.slice_type = static_cast<int32_t>(slice_type);
    } else if (info.nal_unit_type == 7) {
        v4d_sps_info_t sps{};
        const int32_t status = kit::parse_sps(nal, size, sps);
        if (status != V4_OK) {
            return status;
        }
        info.width = sps.display_width;
        info.height = sps.display_height;
    }
    // A caller that does not fetch records loses the oldest: the 65th pushes out the first.
    if (d->infos.size() == kMaxNalInfos) {
        d->infos.pop_front();
    }
    d->infos.push_back(info);
    return V4_OK;
}

// Hands records out in the order they were set, each one once.
int32_t v4d_get_decoded_nal_unit(v4d_handle_t d, v4d_nal_info_t* info) {
    if (d == nullptr || info == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    if (d->infos.empty()) {
        return V4_NEED_MORE_DATA;
    }
    *info = d->infos.front();
    d->infos.pop_front();
    return V4_OK;
}

// Gives the last SPS passed to v4d_feed_data; one seen only by v4d_set_nal_unit is not kept.
int32_t v4d_get_sps(v4d_handle_t d, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
    return d == nullptr ? V4_ERR_ARGUMENT : kit::copy_unit(d->sps, buffer, capacity, size);
}

int32_t v4d_get_pps(v4d_handle_t d, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
    return d == nullptr ? V4_ERR_ARGUMENT : kit::copy_unit(d->pps, buffer, capacity, size);
}

// Ready means that bytes are waiting to be decoded; v4d_get_frame may still find no picture in
// them.
int32_t v4d_check_frame_ready(v4d_handle_t d) {
    return d != nullptr && !d->unit.empty() ? 1 : 0;
}

// Frames own nothing, so there is only the argument check.
int32_t v4d_release_frame(v4d_handle_t d, v4d_frame_t* frame) {
    return d == nullptr || frame == nullptr ? V4_ERR_ARGUMENT : V4_OK;
}

int32_t v4d_set_output_delay(v4d_handle_t d, int32_t pictures) {
    if (d == nullptr || pictures < 0) {
        return V4_ERR_ARGUMENT;
    }
    // Pictures come out as soon as they are decoded; only 0 is honoured.
    return pictures == 0 ? V4_OK : V4_ERR_NOT_SUPPORTED;
}

int32_t v4d_close(v4d_handle_t d) {
    if (d == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    delete d;
    return V4_OK;
}

// Forgets undecoded units and unread header records. The stored parameter sets, the flush flag and
// openh264's own state remain.
int32_t v4d_purge(v4d_handle_t d) {
    if (d == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    d->unit.clear();
    d->infos.clear();
    return V4_OK;
}

// ---- NAL extractor

struct v4d_nal_extractor {
    // Bytes not yet handed out. Offsets in feeds are relative to its start, so both must be
    // changed together, as consume does.
    std::vector<std::uint8_t> data;
    std::vector<std::pair<std::size_t, int64_t>> feeds;  // offset where each feed began
    // Set when no more data is to come, which lets the last unit end without a following start
    // code.
    bool flushed = false;
};

namespace {
constexpr std::size_t kMaxExtractorBytes = 32u << 20;

// Time of the feed that holds the byte at offset. The list is in ascending order, so the search
// can stop early: with feeds at 0 (time 100) and 50 (time 200), offset 48 gives 100.
int64_t feed_time(const v4d_nal_extractor& x, std::size_t offset) {
    int64_t t = 0;
    for (const auto& f : x.feeds) {
        if (f.first > offset) {
            break;
        }
        t = f.second;
    }
    return t;
}

// Removes the first n bytes and moves the feed offsets along with them. It invalidates pointers
// into x.data.
void consume(v4d_nal_extractor& x, std::size_t n) {
    x.data.erase(x.data.begin(), x.data.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<std::pair<std::size_t, int64_t>> kept;
    for (std::size_t i = 0; i < x.feeds.size(); ++i) {
        // A feed is spent once the next one starts at or before the cut. With feeds at 0 and 10
        // and n = 12, the first goes and the second stays with offset 0, as its bytes from 12 on
        // remain.
        const bool last_before = i + 1 < x.feeds.size() && x.feeds[i + 1].first <= n;
        if (last_before) {
            continue;
        }
        kept.emplace_back(x.feeds[i].first > n ? x.feeds[i].first - n : 0, x.feeds[i].second);
    }
    x.feeds = std::move(kept);
}
}  // namespace

// No flags are defined here, so a value other than 0 is refused.
int32_t v4d_nal_extractor_create_ex(v4d_nal_extractor_t* extractor, uint32_t flags) {
    if (extractor == nullptr || flags != 0) {
        return V4_ERR_ARGUMENT;
    }
    *extractor = new (std::nothrow) v4d_nal_extractor();
    return *extractor != nullptr ? V4_OK : V4_ERR_MEMORY;
}

int32_t v4d_nal_extractor_create(v4d_nal_extractor_t* extractor) {
    return v4d_nal_extractor_create_ex(extractor, 0);
}

int32_t v4d_nal_extractor_close(v4d_nal_extractor_t x) {
    if (x == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    delete x;
    return V4_OK;
}

// Accepts chunks cut at any byte, even inside a start code. When the limit would be passed the
// chunk is refused whole and the earlier data stays, so the caller can take units out and feed it
// again.
int32_t v4d_nal_extractor_feed_data(v4d_nal_extractor_t x, const uint8_t* data, uint32_t size,
                                    int64_t timestamp) {
    if (x == nullptr || (data == nullptr && size != 0)) {
        return V4_ERR_ARGUMENT;
    }
    if (x->data.size() + size > kMaxExtractorBytes) {
        return V4_ERR_BUFFER;
    }
    // Must come before the insert: the size at this moment is the offset of the chunk's first
    // byte.
    x->feeds.emplace_back(x->data.size(), timestamp);
    x->data.insert(x->data.end(), data, data + size);
    x->flushed = false;
    return V4_OK;
}

int32_t v4d_nal_extractor_flush(v4d_nal_extractor_t x) {
    if (x == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    x->flushed = true;
    return V4_OK;
}

// Returns the next unit as a new sample without its start code; the caller releases it, for
// example through v4d_nal_extractor_put_nalu. Call it until it gives V4_NEED_MORE_DATA.
int32_t v4d_nal_extractor_get_nalu(v4d_nal_extractor_t x, v4_media_sample_t** nalu) {
    if (x == nullptr || nalu == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    *nalu = nullptr;
    for (;;) {
        const std::uint8_t* p = x->data.data();
        const std::size_t n = x->data.size();
        const std::size_t start = kit::find_start_code(p, n, 0);
        if (start == n) {
            // No start code: only the last two bytes can still begin one.
            if (n > 2) {
                consume(*x, n - 2);
            }
            if (x->flushed) {
                // After a flush no start code can be completed any more, so the tail goes as well.
                consume(*x, x->data.size());
            }
            return V4_NEED_MORE_DATA;
        }
        const std::size_t begin = start + 3;
        std::size_t end = kit::find_start_code(p, n, begin);
        // Without a second start code the unit may still grow, so it is held back. Bytes before
        // its own start code are dropped meanwhile.
        if (end == n && !x->flushed) {
            if (start > 0) {
                consume(*x, start);
            }
            return V4_NEED_MORE_DATA;
        }
        // Kept before the trim below, so that consume removes the zeros along with the unit.
        const std::size_t next = end;
        // Zero bytes before a start code belong to it (or trail the unit).
        while (end > begin && p[end - 1] == 0) {
            --end;
        }
        // Two start codes with nothing but zeros between them hold no unit, so the search goes on.
        if (end == begin) {
            consume(*x, next);
            continue;
        }
        // Copied before consume, because p points into the data that consume erases. The time is
        // that of the chunk in which the start code begins.
        v4_media_sample_t* s =
            kit::new_sample(p + begin, static_cast<uint32_t>(end - begin), feed_time(*x, start));
        if (s == nullptr) {
            // Nothing has been consumed yet, so the same unit can be asked for again.
            return V4_ERR_MEMORY;
        }
        consume(*x, next);
        *nalu = s;
        return V4_OK;
    }
}

int32_t v4d_nal_extractor_get_status_flags(v4d_nal_extractor_t x, uint32_t* flags) {
    if (x == nullptr || flags == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    const std::size_t n = x->data.size();
    const std::size_t start = kit::find_start_code(x->data.data(), n, 0);
    bool has = false;
    if (start != n) {
        // Same condition as in v4d_nal_extractor_get_nalu: a unit counts once a second start code
        // or a flush marks its end.
        has = x->flushed || kit::find_start_code(x->data.data(), n, start + 3) != n;
    }
    *flags = (has ? V4D_NALX_HAS_NALU : 0u) | (x->flushed ? V4D_NALX_FLUSHED : 0u);
    return V4_OK;
}

// Drops the caller's reference on the sample and on those chained to it; the extractor itself
// keeps no list of samples.
int32_t v4d_nal_extractor_put_nalu(v4d_nal_extractor_t x, v4_media_sample_t* nalu) {
    if (x == nullptr || nalu == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    return v4_media_samples_release(nalu);
}
