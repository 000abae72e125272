// Buffers, version, error texts and the entries this kit does not support.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zor/platform/CodecKit.h"
#include "zor/platform/CodecKitInternal.h"

// Points the frame at the caller's planes without copying, so those buffers must outlive the
// frame's use of them. Only the luma plane and its stride are checked; null chroma pointers are
// stored as given.
int32_t v4_assign_vpl_from_yuv(v4_frame_t* frame, uint8_t* y, uint8_t* cb, uint8_t* cr,
                               int32_t luma_stride, int32_t chroma_stride) {
    if (frame == nullptr || y == nullptr || luma_stride <= 0) {
        return V4_ERR_ARGUMENT;
    }
    frame->planes[0] = y;
    frame->planes[1] = cb;
    frame->planes[2] = cr;
    frame->strides[0] = luma_stride;
    frame->strides[1] = chroma_stride;
    frame->strides[2] = chroma_stride;
    return V4_OK;
}

// A request for 0 bytes becomes 1, because malloc(0) may return null and the caller could not tell
// that from a lack of memory.
void* v4_malloc(size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

// Releases blocks from v4_malloc; null is accepted, as with free.
void v4_free(void* p) {
    std::free(p);
}

// Both pointers are checked before either is written, so a failed call changes nothing.
int32_t v4_get_version(int32_t* version, int32_t* build) {
    if (version == nullptr || build == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    *version = 4;
    *build = 1;
    return V4_OK;
}

// Reports a fixed mask with the four lowest bits set, 0xF in total.
int32_t v4_get_caps(uint32_t* caps) {
    if (caps == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    *caps = 0x1 | 0x2 | 0x4 | 0x8;
    return V4_OK;
}

// Start and stop keep no state here, so calls need not be paired.
int32_t v4_start_coding_engine(void) {
    return V4_OK;
}
int32_t v4_stop_coding_engine(void) {
    return V4_OK;
}

// Returns string literals, which the caller must not free. An unlisted status still gets a text,
// never null.
const char* v4_error_text(int32_t status) {
    switch (status) {
        case V4_OK:
            return "success";
        case V4_END_OF_STREAM:
            return "end of stream";
        case V4_NEED_MORE_DATA:
            return "more data needed";
        case V4_ERR_ARGUMENT:
            return "invalid argument";
        case V4_ERR_UNKNOWN_PARAM:
            return "unknown parameter name";
        case V4_ERR_NOT_SUPPORTED:
            return "not supported";
        case V4_ERR_CODEC:
            return "codec failure";
        case V4_ERR_MEMORY:
            return "out of memory";
        case V4_ERR_BITSTREAM:
            return "malformed bitstream";
        case V4_ERR_BUFFER:
            return "buffer too small";
        default:
            return "unknown status";
    }
}

// Makes one sample with a single reference, to be given back through v4_media_samples_release. The
// bytes are not cleared and size is not set from capacity; the caller fills in both.
v4_media_sample_t* v4_alloc_media_sample(uint32_t capacity) {
    auto* s = new (std::nothrow) v4_media_sample_t{};
    if (s == nullptr) {
        return nullptr;
    }
    // The one-byte minimum keeps a null result meaning lack of memory, even for capacity 0.
    s->data = static_cast<uint8_t*>(std::malloc(capacity == 0 ? 1 : capacity));
    if (s->data == nullptr) {
        // The structure already exists at this point and would leak without this.
        delete s;
        return nullptr;
    }
    s->capacity = capacity;
    s->refs = 1;
    return s;
}

// Gives a sample with one reference but allocates no bytes for it; v4_realloc_media_sample can add
// them later, since realloc on a null pointer acts as malloc.
v4_media_sample_t* v4_alloc_empty_media_sample(void) {
    auto* s = new (std::nothrow) v4_media_sample_t{};
    if (s != nullptr) {
        s->refs = 1;
    }
    return s;
}

// Changes the room for data and keeps the bytes that still fit. The block may move, so pointers
// taken from sample->data before the call must not be used after it.
int32_t v4_realloc_media_sample(v4_media_sample_t* sample, uint32_t capacity) {
    if (sample == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    // The result goes to a local first: on failure the old block is still valid and still owned by
    // the sample. Capacity 0 asks for one byte, since realloc to 0 may free the block.
    void* p = std::realloc(sample->data, capacity == 0 ? 1 : capacity);
    if (p == nullptr) {
        return V4_ERR_MEMORY;
    }
    sample->data = static_cast<uint8_t*>(p);
    sample->capacity = capacity;
    // Keeps size within capacity: a sample holding 100 bytes cut to 60 reports 60.
    if (sample->size > capacity) {
        sample->size = capacity;
    }
    return V4_OK;
}

// Drops one reference from each sample in the chain, and goes on past samples that others still
// hold. A null chain counts as success, unlike in v4_media_samples_addref.
int32_t v4_media_samples_release(v4_media_sample_t* chain) {
    while (chain != nullptr) {
        // The link must be read first, as the sample may be deleted below.
        v4_media_sample_t* next = chain->next;
        if (--chain->refs <= 0) {
            // Data is released with free, so a buffer attached to a sample must come from malloc
            // or v4_malloc.
            std::free(chain->data);
            delete chain;
        }
        chain = next;
    }
    return V4_OK;
}

// Takes one reference on each sample, not just the head, to match what a release of the same chain
// gives back.
int32_t v4_media_samples_addref(v4_media_sample_t* chain) {
    if (chain == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    for (; chain != nullptr; chain = chain->next) {
        ++chain->refs;
    }
    return V4_OK;
}

// Spatial SVC, ROI, dual pass, pre-processing, multi-handle waits, macroblock
// data, film grain, post filters, views and substream extraction: not here.
#define V4_UNSUPPORTED(name, ...)    \
    int32_t name(__VA_ARGS__) {      \
        return V4_ERR_NOT_SUPPORTED; \
    }

// These entries ignore their arguments: a null handle also gets V4_ERR_NOT_SUPPORTED, and output
// pointers are left unwritten.
V4_UNSUPPORTED(check_preproc_settings, const void*)
V4_UNSUPPORTED(v4e_set_vp_frame_and_mbs_data, v4e_handle_t, const v4_frame_t*, const void*)
V4_UNSUPPORTED(v4e_get_dual_pass_log, v4e_handle_t, void*, uint32_t)
V4_UNSUPPORTED(v4e_set_dual_pass_log, v4e_handle_t, const void*, uint32_t)
V4_UNSUPPORTED(v4_enc_get_svc_subsps, v4e_handle_t, int32_t, uint8_t*, uint32_t, uint32_t*)
V4_UNSUPPORTED(v4_enc_get_svc_pps, v4e_handle_t, int32_t, uint8_t*, uint32_t, uint32_t*)
V4_UNSUPPORTED(v4e_change_svc_bitrate_and_framerate, v4e_handle_t, int32_t, int32_t, int32_t,
               int32_t)
V4_UNSUPPORTED(v4e_change_svc_bitrates, v4e_handle_t, const int32_t*, int32_t)
V4_UNSUPPORTED(v4e_set_scaling_matrix, v4e_handle_t, const void*)
V4_UNSUPPORTED(v4e_set_vui_parameters, v4e_handle_t, const void*)
V4_UNSUPPORTED(v4e_add_ROI, v4e_handle_t, const void*)
V4_UNSUPPORTED(v4e_clear_ROIs, v4e_handle_t)
V4_UNSUPPORTED(v4e_multi_can_accept_frame, v4e_handle_t*, int32_t, int32_t)
V4_UNSUPPORTED(v4e_cancel_can_accept_frame, v4e_handle_t)
V4_UNSUPPORTED(v4e_multi_check_nal_ready, v4e_handle_t*, int32_t, int32_t)
V4_UNSUPPORTED(v4e_cancel_check_nal_ready, v4e_handle_t)
V4_UNSUPPORTED(v4e_set_preproc_callback, v4e_handle_t, void*, void*)
V4_UNSUPPORTED(v4e_set_H264SVCLayerIDs, v4e_handle_t, const int32_t*, int32_t)
V4_UNSUPPORTED(v4e_get_picture_nal_list_and_mbs_data, v4e_handle_t, v4_media_sample_t**, void**)
V4_UNSUPPORTED(v4d_film_grain, v4d_handle_t, int32_t)
V4_UNSUPPORTED(v4d_post_filter, v4d_handle_t, int32_t)
V4_UNSUPPORTED(v4d_multi_check_frame_ready, v4d_handle_t*, int32_t, int32_t)
V4_UNSUPPORTED(v4d_cancel_check_frame_ready, v4d_handle_t)
V4_UNSUPPORTED(v4d_multi_can_accept_nal_unit, v4d_handle_t*, int32_t, int32_t)
V4_UNSUPPORTED(v4d_cancel_can_accept_nal_unit, v4d_handle_t)
V4_UNSUPPORTED(v4d_add_frame_ref, v4d_handle_t, v4d_frame_t*)
V4_UNSUPPORTED(v4d_get_frame_macroblocks_data, v4d_handle_t, void**)
V4_UNSUPPORTED(v4d_get_next_frame_view, v4d_handle_t, v4d_frame_t*)
V4_UNSUPPORTED(v4d_substream_extractor_create, v4d_substream_extractor_t*, const void*)
V4_UNSUPPORTED(v4d_substream_extractor_close, v4d_substream_extractor_t)
V4_UNSUPPORTED(v4d_substream_extractor_feed_nalu, v4d_substream_extractor_t, v4_media_sample_t*)
V4_UNSUPPORTED(v4d_substream_extractor_get_nalu, v4d_substream_extractor_t, v4_media_sample_t**)
V4_UNSUPPORTED(v4d_substream_extractor_feed_pict_nalu_list, v4d_substream_extractor_t,
               v4_media_sample_t*)
V4_UNSUPPORTED(v4d_substream_extractor_set_svc_bitrate, v4d_substream_extractor_t, int32_t)
#ifndef KIT_LACK_LAST_ENTRY
// The test build of a kit lacking one name leaves this one out.
V4_UNSUPPORTED(v4d_substream_extractor_get_vbv_buffer, v4d_substream_extractor_t, int32_t*)
#endif

namespace kit {

// Copies the bytes, so the source may change or go once this returns. The new sample has one
// reference, owned by the caller; null means no memory.
v4_media_sample_t* new_sample(const std::uint8_t* data, std::uint32_t size,
                              std::int64_t timestamp) {
    v4_media_sample_t* s = v4_alloc_media_sample(size);
    if (s == nullptr) {
        return nullptr;
    }
    // With size 0 the data pointer may be null, which memcpy does not allow.
    if (size != 0) {
        std::memcpy(s->data, data, size);
    }
    s->size = size;
    s->timestamp = timestamp;
    return s;
}

// Shared by the SPS and PPS getters. An empty unit means none has been seen yet and gives
// V4_NEED_MORE_DATA; a unit of 30 bytes with room for 20 gives V4_ERR_BUFFER, with neither the
// buffer nor *size written.
int32_t copy_unit(const std::vector<std::uint8_t>& unit, uint8_t* buffer, uint32_t capacity,
                  uint32_t* size) {
    if (buffer == nullptr || size == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    if (unit.empty()) {
        return V4_NEED_MORE_DATA;
    }
    if (unit.size() > capacity) {
        return V4_ERR_BUFFER;
    }
    std::memcpy(buffer, unit.data(), unit.size());
    *size = static_cast<uint32_t>(unit.size());
    return V4_OK;
}

}  // namespace kit
