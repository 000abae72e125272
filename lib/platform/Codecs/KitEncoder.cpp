// The encoder entries over openh264: one spatial layer, AVC syntax, prefix
// NAL units carrying the temporal id of each base-layer picture.

#include <wels/codec_api.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "zor/platform/CodecKit.h"
#include "zor/platform/CodecKitInternal.h"

// Encodes raw pictures to H.264 through openh264 and hands the result out as NAL units. An encoder
// is opened from checked settings; each picture put in is checked, brought to I420, encoded and
// cut into a chain of samples, which waits in a queue until a getter takes it. The getters and the
// input side share only that queue and the flush mark, so a caller alternates between putting
// frames in and draining. After a flush no more frames or rate changes are accepted, and an empty
// queue then means end of stream. Parameter sets are remembered as they pass by.
struct v4e_encoder {
    ISVCEncoder* coder = nullptr;
    v4e_settings_t settings{};
    std::deque<v4_media_sample_t*> ready;  // one access unit per chain
    bool flushed = false;
    std::vector<std::uint8_t> sps;
    std::vector<std::uint8_t> pps;
    std::vector<std::uint8_t> scratch;  // I420 copy of NV12 and YUY2 input

    // Also serves the failure paths of v4e_open_ex, so it must cope with an encoder that was never
    // created or never initialised. Chains nobody fetched are released here; fetched ones have
    // left the queue and belong to the caller.
    ~v4e_encoder() {
        for (v4_media_sample_t* chain : ready) {
            v4_media_samples_release(chain);
        }
        if (coder != nullptr) {
            coder->Uninitialize();
            WelsDestroySVCEncoder(coder);
        }
    }
};

namespace {

// The time scale counts fields, two per picture, hence the factor 2: 60 / (2 * 1) gives 30
// pictures per second. num_units must not be 0; v4e_check_settings and apply_rates both keep it
// positive. Results outside 1 to 120 are clamped, not refused.
float frame_rate(const v4e_settings_t& s) {
    const float rate =
        static_cast<float>(s.gop.time_scale) / (2.0f * static_cast<float>(s.gop.num_units));
    return std::clamp(rate, 1.0f, 120.0f);
}

// The product is formed in 64 bits and capped. The 2000000 kbps allowed at open still fits, but
// apply_rates sets no upper limit: 3000000 kbps would be 3000000000 and becomes INT32_MAX.
int bps(int32_t kbps) {
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(kbps) * 1000, INT32_MAX));
}

// Expects settings that passed v4e_check_settings and a p already filled by GetDefaultParams,
// because only some of its fields are set here.
void fill_params(const v4e_settings_t& s, SEncParamExt& p) {
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = s.input.width;
    p.iPicHeight = s.input.height;
    p.iTargetBitrate = bps(s.rc.kbps);
    // A peak counts only in average-and-peak mode and only when above the average; 500 with a peak
    // of 400 opens without one. apply_rates uses the same condition, so keep the two in step.
    p.iMaxBitrate = s.rc.type == V4E_RC_AVERAGE_AND_PEAK && s.rc.max_kbps > s.rc.kbps
                        ? bps(s.rc.max_kbps)
                        : UNSPECIFIED_BIT_RATE;
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = frame_rate(s);
    p.iTemporalLayerNum = s.svc.num_temporal_layers;
    p.iSpatialLayerNum = 1;
    p.bSimulcastAVC = false;
    // Without prefix units a layered receiver cannot tell the temporal layers.
    p.bPrefixNalAddingCtrl = true;
    p.bEnableSSEI = false;
    // CABAC does not exist in Baseline, so sym_mode is ignored for profile 66 and takes effect
    // from 77 on.
    p.iEntropyCodingModeFlag = s.sym_mode != 0 && s.profile_idc >= 77 ? 1 : 0;
    // Pictures are never dropped: every input gives one access unit.
    p.bEnableFrameSkip = false;
    // A period of 0 asks openh264 for no periodic intra pictures; later ones then come from
    // V4E_FRAME_FORCE_IDR or the encoder's own choice.
    p.uiIntraPeriod = static_cast<unsigned>(s.gop.keyframes);
    p.iNumRefFrame = std::max(1, s.me.max_refs);
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    // v4e_check_settings has already replaced 0 threads by a count for this machine, so 0 is not
    // passed on as openh264's automatic choice.
    p.iMultipleThreadIdc =
        static_cast<unsigned short>(s.mt.disable != 0 ? 1 : std::max(1, s.mt.num_threads));
    p.iLoopFilterDisableIdc = s.deblock_disable != 0 ? 1 : 0;
    // Higher speed means less work per picture: 0 to 5 gives high complexity, 6 to 11 medium, 12
    // and up low. The default speed of 8 lands on medium.
    p.iComplexityMode =
        s.speed >= 12 ? LOW_COMPLEXITY : (s.speed >= 6 ? MEDIUM_COMPLEXITY : HIGH_COMPLEXITY);
    p.bEnableDenoise = false;
    p.bEnableBackgroundDetection = false;
    p.bEnableSceneChangeDetect = s.rc.scene_detect != 0;
    p.bEnableFrameCroppingFlag = true;
    // openh264 takes size, rate and bitrate for the stream and again for each spatial layer. With
    // one layer both sets must agree, so the layer values are copied from the ones above.
    SSpatialLayerConfig& l = p.sSpatialLayers[0];
    l.iVideoWidth = s.input.width;
    l.iVideoHeight = s.input.height;
    l.fFrameRate = p.fMaxFrameRate;
    l.iSpatialBitrate = p.iTargetBitrate;
    l.iMaxSpatialBitrate = p.iMaxBitrate;
    l.uiProfileIdc = static_cast<EProfileIdc>(s.profile_idc);
    l.uiLevelIdc = static_cast<ELevelIdc>(s.level_idc);
    if (s.slice.mode == V4E_SLICE_MAX_BYTES) {
        l.sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
        l.sSliceArgument.uiSliceSizeConstraint = static_cast<unsigned>(s.slice.param);
        // The size limit is given twice, as the slice constraint and as the largest NAL unit, and
        // both must carry the same number.
        p.uiMaxNalSize = static_cast<unsigned>(s.slice.param);
    } else {
        l.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
        l.sSliceArgument.uiSliceNum = 1;
    }
}

// Cuts openh264's start-code separated output into one sample per NAL unit.
int32_t collect(v4e_encoder& e, const SFrameBSInfo& info, int64_t timestamp) {
    // tail points at the link to fill next, first head itself and then the next field of the last
    // sample, so the first sample needs no special case.
    v4_media_sample_t* head = nullptr;
    v4_media_sample_t** tail = &head;
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        const std::uint8_t* p = layer.pBsBuf;
        for (int n = 0; n < layer.iNalCount; ++n) {
            // The length covers the start code as well as the unit. For 00 00 00 01 67 and five
            // more bytes it is 10, skip ends at 4, and the sample gets the 6 bytes from 67 on.
            const int length = layer.pNalLengthInByte[n];
            int skip = 0;
            while (skip < length && p[skip] == 0) {
                ++skip;
            }
            if (skip < length && p[skip] == 1) {
                ++skip;
            }
            // A unit with nothing behind its start code yields no sample, but p still moves on by
            // its full length so the next unit is found.
            if (length - skip > 0) {
                v4_media_sample_t* s =
                    kit::new_sample(p + skip, static_cast<uint32_t>(length - skip), timestamp);
                if (s == nullptr) {
                    // The chain is not in the queue yet, so the destructor would not find it; it
                    // has to be released here.
                    v4_media_samples_release(head);
                    return V4_ERR_MEMORY;
                }
                // The low five bits of the first byte are the unit type: 0x67 gives 7, a sequence
                // parameter set, and 0x68 gives 8, a picture parameter set. The newest of each is
                // kept without start code for v4_enc_get_sps and v4_enc_get_pps.
                const int type = p[skip] & 0x1f;
                if (type == 7) {
                    e.sps.assign(p + skip, p + length);
                } else if (type == 8) {
                    e.pps.assign(p + skip, p + length);
                }
                *tail = s;
                tail = &s->next;
            }
            p += length;
        }
    }
    // An empty chain is never queued. The getters rely on this when they use the front entry
    // without a null check.
    if (head != nullptr) {
        e.ready.push_back(head);
    }
    return V4_OK;
}

// openh264 takes I420 only; NV12 and YUY2 are converted into scratch.
bool to_i420(v4e_encoder& e, const v4_frame_t& f, SSourcePicture& pic) {
    // On success pic points either into the caller's frame or into scratch, so both must stay
    // unchanged until EncodeFrame returns. The next conversion overwrites scratch.
    const int w = f.params.width;
    const int h = f.params.height;
    // Chroma sizes are rounded up. Open accepts only even dimensions, so in practice they are
    // exact halves.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    switch (f.params.colorspace) {
        case V4_CS_I420:
        case V4_CS_YV12:
            if (f.planes[1] == nullptr || f.planes[2] == nullptr || f.strides[1] < cw ||
                f.strides[2] < cw) {
                return false;
            }
            // Planar input is passed on without a copy, strides included.
            for (int i = 0; i < 3; ++i) {
                pic.pData[i] = f.planes[i];
                pic.iStride[i] = f.strides[i];
            }
            return true;
        case V4_CS_NV12: {
            // planes[1] is the CbCr plane, planes[2] the same plane plus one.
            if (f.planes[1] == nullptr || f.strides[1] < 2 * cw) {
                return false;
            }
            // Only chroma needs room, since luma is used where it lies: 640x480 takes 320 * 240 *
            // 2 = 153600 bytes. All pictures of an encoder have the same size, so the buffer is
            // allocated once and then reused.
            e.scratch.resize(static_cast<std::size_t>(cw) * ch * 2);
            std::uint8_t* u = e.scratch.data();
            std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
            for (int y = 0; y < ch; ++y) {
                const std::uint8_t* row =
                    f.planes[1] + static_cast<std::ptrdiff_t>(y) * f.strides[1];
                for (int x = 0; x < cw; ++x) {
                    u[y * cw + x] = row[2 * x];
                    v[y * cw + x] = row[2 * x + 1];
                }
            }
            pic.pData[0] = f.planes[0];
            pic.iStride[0] = f.strides[0];
            pic.pData[1] = u;
            pic.pData[2] = v;
            pic.iStride[1] = pic.iStride[2] = cw;
            return true;
        }
        case V4_CS_YUY2: {
            // YUY2 packs luma and chroma in one plane at two bytes per pixel. v4e_set_vp_frame
            // leaves the stride check for this format to this line.
            if (f.strides[0] < 2 * w) {
                return false;
            }
            // All three planes are written, one after the other: 640x480 takes 307200 bytes of
            // luma and 153600 of chroma. The u and v pointers below depend on this layout.
            e.scratch.resize(static_cast<std::size_t>(w) * h +
                             static_cast<std::size_t>(cw) * ch * 2);
            std::uint8_t* y = e.scratch.data();
            std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
            std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
            for (int r = 0; r < h; ++r) {
                const std::uint8_t* row =
                    f.planes[0] + static_cast<std::ptrdiff_t>(r) * f.strides[0];
                for (int x = 0; x < w; ++x) {
                    y[r * w + x] = row[2 * x];
                }
                // YUY2 has chroma on every row and I420 on every second one. Rows 0, 2, 4 supply
                // it; the chroma of odd rows is dropped, not averaged.
                if ((r & 1) == 0) {
                    for (int x = 0; x < cw; ++x) {
                        // Four bytes Y U Y V describe two pixels, so chroma pair x sits at 4x + 1
                        // and 4x + 3: bytes 1 and 3 for the first pair, 5 and 7 for the second.
                        u[(r / 2) * cw + x] = row[4 * x + 1];
                        v[(r / 2) * cw + x] = row[4 * x + 3];
                    }
                }
            }
            pic.pData[0] = y;
            pic.pData[1] = u;
            pic.pData[2] = v;
            pic.iStride[0] = w;
            pic.iStride[1] = pic.iStride[2] = cw;
            return true;
        }
        default:
            return false;
    }
}

// Zero means keep the present value, which lets the three public change calls share this routine.
// Negative values and changes after a flush are refused.
int32_t apply_rates(v4e_encoder& e, int32_t kbps, int32_t max_kbps, int32_t time_scale,
                    int32_t num_units) {
    if (e.flushed || kbps < 0 || max_kbps < 0 || time_scale < 0 || num_units < 0) {
        return V4_ERR_ARGUMENT;
    }
    // The changes are made on a copy, and e.settings takes it over only after openh264 has
    // accepted each option.
    v4e_settings_t s = e.settings;
    if (kbps != 0) {
        s.rc.kbps = kbps;
    }
    if (max_kbps != 0) {
        s.rc.max_kbps = max_kbps;
    }
    if (time_scale != 0) {
        s.gop.time_scale = time_scale;
    }
    if (num_units != 0) {
        s.gop.num_units = num_units;
    }
    // The peak goes before the average, so the encoder never sees an average
    // above its peak. openh264 refuses a peak of 0 (unspecified) once open:
    // without a peak above the average none is set, as at open.
    SBitrateInfo target{SPATIAL_LAYER_ALL, bps(s.rc.kbps)};
    if (s.rc.type == V4E_RC_AVERAGE_AND_PEAK && s.rc.max_kbps > s.rc.kbps) {
        SBitrateInfo peak{SPATIAL_LAYER_ALL, bps(s.rc.max_kbps)};
        if (e.coder->SetOption(ENCODER_OPTION_MAX_BITRATE, &peak) != cmResultSuccess) {
            return V4_ERR_CODEC;
        }
    }
    if (e.coder->SetOption(ENCODER_OPTION_BITRATE, &target) != cmResultSuccess) {
        return V4_ERR_CODEC;
    }
    float rate = frame_rate(s);
    if (e.coder->SetOption(ENCODER_OPTION_FRAME_RATE, &rate) != cmResultSuccess) {
        return V4_ERR_CODEC;
    }
    e.settings = s;
    return V4_OK;
}

}  // namespace

// The caller's settings are only read. The handle is set to null once the arguments pass and gets
// the encoder only at the very end, so a later failure leaves null there.
int32_t v4e_open_ex(v4e_handle_t* handle, const v4e_settings_t* settings, uint32_t flags) {
    if (handle == nullptr || settings == nullptr || settings->size != sizeof(v4e_settings_t) ||
        flags != 0) {
        return V4_ERR_ARGUMENT;
    }
    *handle = nullptr;
    v4e_settings_t s = *settings;
    // The check also fills in the frame size and thread count of the copy, which is why the copy,
    // not the caller's struct, is stored and used from here on.
    const int32_t checked = v4e_check_settings(&s);
    if (checked != V4_OK) {
        return checked;
    }
    auto* e = new (std::nothrow) v4e_encoder();
    if (e == nullptr) {
        return V4_ERR_MEMORY;
    }
    e->settings = s;
    if (WelsCreateSVCEncoder(&e->coder) != 0 || e->coder == nullptr) {
        delete e;
        return V4_ERR_CODEC;
    }
    int trace = WELS_LOG_QUIET;
    e->coder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
    SEncParamExt p;
    // Defaults must come first: fill_params would otherwise be overwritten, and the fields it does
    // not set would be undefined.
    e->coder->GetDefaultParams(&p);
    fill_params(s, p);
    if (e->coder->InitializeExt(&p) != cmResultSuccess) {
        // The destructor uninitialises and destroys the coder, so no separate clean-up is needed.
        delete e;
        return V4_ERR_CODEC;
    }
    int format = videoFormatI420;
    e->coder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    *handle = e;
    return V4_OK;
}

int32_t v4e_open(v4e_handle_t* handle, const v4e_settings_t* settings) {
    return v4e_open_ex(handle, settings, 0);
}

// Returns 1 or 0, not a V4 status. The frame comes back with null planes and zero strides; the
// caller must fill those and the timestamp before v4e_set_vp_frame accepts it.
int32_t v4e_init_vp_frame(v4_frame_t* frame, const v4_picture_params_t* params, int32_t flags) {
    if (frame == nullptr || params == nullptr || flags != 0) {
        return 0;
    }
    *frame = v4_frame_t{};
    frame->size = sizeof(v4_frame_t);
    frame->params = *params;
    return 1;
}

// Frames are encoded in order and the first failure ends the call. Frames before it stay encoded
// and their chains stay queued, so repeating the whole array would encode them twice.
int32_t v4e_set_vp_frame(v4e_handle_t e, const v4_frame_t* frames, int32_t count) {
    if (e == nullptr || frames == nullptr || count <= 0 || e->flushed) {
        return V4_ERR_ARGUMENT;
    }
    for (int32_t i = 0; i < count; ++i) {
        const v4_frame_t& f = frames[i];
        // Size and colorspace are fixed at open, and each frame must match them exactly.
        if (f.size != sizeof(v4_frame_t) || f.params.width != e->settings.input.width ||
            f.params.height != e->settings.input.height ||
            f.params.colorspace != e->settings.input.colorspace || f.planes[0] == nullptr ||
            (f.params.colorspace != V4_CS_YUY2 && f.strides[0] < f.params.width)) {
            return V4_ERR_ARGUMENT;
        }
        SSourcePicture pic{};
        pic.iColorFormat = videoFormatI420;
        pic.iPicWidth = f.params.width;
        pic.iPicHeight = f.params.height;
        // The timestamp is divided down from nanoseconds, so 33366667 becomes 33. The samples get
        // the full f.timestamp instead, and no precision is lost there.
        pic.uiTimeStamp = f.timestamp / 1000000;  // openh264 counts milliseconds
        // Conversion comes before the IDR request, so a frame refused here does not leave a forced
        // intra picture pending for the next one.
        if (!to_i420(*e, f, pic)) {
            return V4_ERR_ARGUMENT;
        }
        if (f.options != nullptr && f.options->size == sizeof(v4e_frame_options_t) &&
            (f.options->flags & V4E_FRAME_FORCE_IDR) != 0) {
            e->coder->ForceIntraFrame(true);
        }
        SFrameBSInfo info{};
        if (e->coder->EncodeFrame(&pic, &info) != cmResultSuccess) {
            return V4_ERR_CODEC;
        }
        // A skipped picture queues nothing and is not an error.
        if (info.eFrameType != videoFrameTypeSkip && info.eFrameType != videoFrameTypeInvalid) {
            const int32_t status = collect(*e, info, f.timestamp);
            if (status != V4_OK) {
                return status;
            }
        }
    }
    return V4_OK;
}

int32_t v4e_set_flush(v4e_handle_t e) {
    if (e == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    // openh264 holds no pictures back: what is queued is all there is.
    e->flushed = true;
    return V4_OK;
}

// Takes the oldest access unit whole and passes its ownership to the caller. End of stream is
// reported only when a flush has been made and the queue is empty. The wait argument has no
// effect, as encoding is finished before v4e_set_vp_frame returns.
int32_t v4e_get_nal_ex(v4e_handle_t e, v4_media_sample_t** chain, int32_t wait) {
    if (e == nullptr || chain == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    *chain = nullptr;
    if (e->ready.empty()) {
        return e->flushed ? V4_END_OF_STREAM : V4_NEED_MORE_DATA;
    }
    *chain = e->ready.front();
    e->ready.pop_front();
    return V4_OK;
}

// Delivers one NAL unit per call, where v4e_get_nal_ex delivers a whole access unit. After a
// partial read the rest stays at the front of the queue, and v4e_get_nal_ex would return just that
// rest.
int32_t v4e_get_nal(v4e_handle_t e, uint8_t* buffer, uint32_t capacity, uint32_t* size,
                    int64_t* timestamp) {
    if (e == nullptr || buffer == nullptr || size == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    if (e->ready.empty()) {
        return e->flushed ? V4_END_OF_STREAM : V4_NEED_MORE_DATA;
    }
    v4_media_sample_t* s = e->ready.front();
    // The unit stays queued and size is not written, so the call can be repeated with a larger
    // buffer.
    if (s->size > capacity) {
        return V4_ERR_BUFFER;
    }
    std::memcpy(buffer, s->data, s->size);
    *size = s->size;
    if (timestamp != nullptr) {
        *timestamp = s->timestamp;
    }
    // The remaining units take the place of the one just read and inherit its timestamp, so the
    // whole access unit reports one time.
    if (s->next != nullptr) {
        s->next->timestamp = s->timestamp;
        e->ready.front() = s->next;
    } else {
        e->ready.pop_front();
    }
    // Releasing works on whole chains. Without this cut the units just put back in the queue would
    // be freed too.
    s->next = nullptr;
    v4_media_samples_release(s);
    return V4_OK;
}

int32_t v4e_check_nal_ready(v4e_handle_t e) {
    return e != nullptr && !e->ready.empty() ? 1 : 0;
}

int32_t v4e_can_accept_frame(v4e_handle_t e) {
    return e != nullptr && !e->flushed ? 1 : 0;
}

// Chains still in the queue are lost with the encoder; drain it first if they matter.
int32_t v4e_close(v4e_handle_t e) {
    if (e == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    delete e;
    return V4_OK;
}

// The stored unit is empty until an encoded picture has brought an SPS along, so opening alone
// does not provide one.
int32_t v4_enc_get_sps(v4e_handle_t e, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
    return e == nullptr ? V4_ERR_ARGUMENT : kit::copy_unit(e->sps, buffer, capacity, size);
}

int32_t v4_enc_get_pps(v4e_handle_t e, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
    return e == nullptr ? V4_ERR_ARGUMENT : kit::copy_unit(e->pps, buffer, capacity, size);
}

// Gives the settings in effect, with the thread count resolved at open and any later rate or speed
// changes.
int32_t v4e_get_current_settings(v4e_handle_t e, v4e_settings_t* settings) {
    if (e == nullptr || settings == nullptr || settings->size != sizeof(v4e_settings_t)) {
        return V4_ERR_ARGUMENT;
    }
    *settings = e->settings;
    return V4_OK;
}

// A rate of 0 is accepted and leaves the bitrate as it is.
int32_t v4e_change_bitrate(v4e_handle_t e, int32_t kbps) {
    return e == nullptr ? V4_ERR_ARGUMENT : apply_rates(*e, kbps, 0, 0, 0);
}

int32_t v4e_change_bitrate_and_framerate(v4e_handle_t e, int32_t kbps, int32_t time_scale,
                                         int32_t num_units) {
    return e == nullptr ? V4_ERR_ARGUMENT : apply_rates(*e, kbps, 0, time_scale, num_units);
}

int32_t v4e_change_bitrates_and_framerate(v4e_handle_t e, int32_t kbps, int32_t max_kbps,
                                          int32_t time_scale, int32_t num_units) {
    return e == nullptr ? V4_ERR_ARGUMENT : apply_rates(*e, kbps, max_kbps, time_scale, num_units);
}

int32_t v4e_change_speed(v4e_handle_t e, int32_t speed) {
    if (e == nullptr || speed < 0 || speed > 16) {
        return V4_ERR_ARGUMENT;
    }
    // The complexity of an open openh264 encoder is fixed; kept for the record.
    e->settings.speed = speed;
    return V4_OK;
}

// Expects a bare unit without start code, whose first byte carries type 6. The new sample goes at
// the end of the chain and takes the timestamp of its first one; an empty chain becomes this
// single sample with timestamp 0.
int32_t v4e_attach_sei_to_list(v4_media_sample_t** chain, const uint8_t* sei, uint32_t size) {
    if (chain == nullptr || sei == nullptr || size < 2 || (sei[0] & 0x1f) != 6) {
        return V4_ERR_ARGUMENT;
    }
    const int64_t timestamp = *chain != nullptr ? (*chain)->timestamp : 0;
    v4_media_sample_t* s = kit::new_sample(sei, size, timestamp);
    if (s == nullptr) {
        return V4_ERR_MEMORY;
    }
    v4_media_sample_t** tail = chain;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = s;
    return V4_OK;
}

int32_t v4e_set_current_loss_percents(v4e_handle_t e, int32_t percent) {
    return e == nullptr || percent < 0 || percent > 100 ? V4_ERR_ARGUMENT : V4_OK;
}

int32_t v4e_set_thread_priority(v4e_handle_t e, int32_t) {
    return e == nullptr ? V4_ERR_ARGUMENT : V4_OK;
}
