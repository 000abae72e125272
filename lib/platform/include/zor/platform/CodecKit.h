#pragma once

// C interface of the H.264 codec kit libCodecs. The engine never links the
// kit: zor::medialib::Codecs loads it at run time and binds these names; the
// prototypes are here so the pointer types have one source. Every call
// returns a 32-bit status, 0 success unless a comment says otherwise.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
// The kit exports exactly these names.
#pragma GCC visibility push(default)

// Status values.
#define V4_OK 0
#define V4_END_OF_STREAM 7       // v4e_get_nal_ex: the encoder was flushed and is empty
#define V4_NEED_MORE_DATA (-59)  // v4e_get_nal_ex, extractors: nothing ready yet
#define V4_ERR_ARGUMENT (-1)     // null handle or record, bad size field, bad value
#define V4_ERR_UNKNOWN_PARAM (-2)
#define V4_ERR_NOT_SUPPORTED (-3)  // SVC spatial, ROI, dual-pass, substream extraction...
#define V4_ERR_CODEC (-4)          // the coder underneath failed
#define V4_ERR_MEMORY (-5)
#define V4_ERR_BITSTREAM (-6)  // malformed or truncated NAL unit
#define V4_ERR_BUFFER (-7)     // the caller's buffer is too small

// One buffer of the kit, chained: an encoder output chain holds one NAL unit
// (header byte first, no start code) per sample, the first carrying the
// access unit's time stamp. Released as a whole chain.
typedef struct v4_media_sample {
    struct v4_media_sample* next;
    int64_t timestamp;
    uint8_t* data;
    uint32_t size;
    uint32_t capacity;
    int32_t refs;  // kit-owned
} v4_media_sample_t;

// Colour layout codes of v4_picture_params_t::colorspace.
#define V4_CS_I420 0   // Y, Cb, Cr planes
#define V4_CS_YV12 1   // three planes handed as Y, Cb, Cr like I420
#define V4_CS_YUY2 2   // one packed 4:2:2 plane
#define V4_CS_NV12 12  // Y plane, Cb plane = CbCr plane, Cr plane = CbCr plane + 1

typedef struct v4_picture_params {
    int32_t width;             // "input.width"
    int32_t height;            // "input.height"
    int32_t colorspace;        // "input.colorspace"
    int32_t sample_size;       // "input.sample_size", bytes per sample (1)
    int32_t significant_bits;  // "input.significant_bits" (8)
} v4_picture_params_t;

// Per-picture options of v4e_set_vp_frame.
#define V4E_FRAME_FORCE_IDR 0x1
typedef struct v4e_frame_options {
    uint32_t size;  // sizeof(v4e_frame_options_t)
    uint32_t flags;
} v4e_frame_options_t;

// One input picture, prepared by v4e_init_vp_frame.
typedef struct v4_frame {
    uint32_t size;  // sizeof(v4_frame_t)
    v4_picture_params_t params;
    uint8_t* planes[3];  // by colorspace: Y, Cb, Cr (YUY2: planes[0] only)
    int32_t strides[3];  // bytes per row
    int64_t timestamp;
    const v4e_frame_options_t* options;  // null: none
} v4_frame_t;

// Rate-control modes ("rc.type").
#define V4E_RC_AVERAGE_AND_PEAK 1  // rc.kbps average, rc.max_kbps peak
#define V4E_RC_CONSTANT 2          // rc.kbps

// Slice modes ("slice.mode").
#define V4E_SLICE_NONE 0
#define V4E_SLICE_MAX_BYTES 2  // slice.param bytes per slice at most

// Encoder settings. Every int32 field is also reached by the name in its
// comment through v4e_setparambyname / v4e_getparambyname.
typedef struct v4e_settings {
    uint32_t size;        // sizeof(v4e_settings_t), set by the caller first
    int32_t profile_idc;  // "profile_idc"
    int32_t level_idc;    // "level_idc"
    v4_picture_params_t input;
    int32_t frame_width;             // "frame_width", coded size, filled by v4e_check_settings
    int32_t frame_height;            // "frame_height"
    int32_t chroma_format;           // "chroma_format", 1 = 4:2:0 only
    int32_t bit_depth_luma;          // "bit_depth_luma", 8 only
    int32_t bit_depth_chroma;        // "bit_depth_chroma", 8 only
    int32_t sym_mode;                // "sym_mode", 1 = CABAC where the profile allows it
    int32_t constrained_intra_pred;  // "constrained_intra_pred"
    int32_t interlace_flags;         // "interlace_flags", 0 only
    int32_t speed;                   // "speed", 0 slowest .. 16 fastest
    struct {
        int32_t num_units;    // "gop.num_units": units per tick
        int32_t time_scale;   // "gop.time_scale": frame rate = time_scale / (2 num_units)
        int32_t keyframes;    // "gop.keyframes": IDR period in pictures, 0 = on request only
        int32_t idr_period;   // "gop.idr_period"
        int32_t bframes;      // "gop.bframes", 0 only
        int32_t min_bframes;  // "gop.min_bframes"
        int32_t emulate_b;    // "gop.emulate_b"
    } gop;
    struct {
        int32_t type;             // "rc.type", V4E_RC_*
        int32_t flags;            // "rc.flags"
        int32_t kbps;             // "rc.kbps"
        int32_t max_kbps;         // "rc.max_kbps", 0 = none
        int32_t qp_intra;         // "rc.qp_intra"
        int32_t qp_modulation;    // "rc.qp_modulation"
        int32_t scene_detect;     // "rc.scene_detect"
        int32_t auto_qp;          // "rc.auto_qp"
        int32_t mb_update;        // "rc.mb_update"
        int32_t look_ahead;       // "rc.look_ahead"
        int32_t dual_pass_param;  // "rc.dual_pass_param"
    } rc;
    struct {
        int32_t max_refs;      // "me.max_refs"
        int32_t subdiv;        // "me.subdiv"
        int32_t flags;         // "me.flags"
        int32_t search_range;  // "me.search_range"
    } me;
    struct {
        int32_t mode;   // "slice.mode", V4E_SLICE_*
        int32_t param;  // "slice.param"
    } slice;
    int32_t deblock_disable;  // "deblock.disable"
    int32_t transform_8x8;    // "frext.transform_8x8"
    struct {
        int32_t num_threads;  // "mt.num_threads", 0 = one per core (v4e_check_settings)
        int32_t disable;      // "mt.disable", 1 = single-threaded
    } mt;
    struct {
        int32_t num_layers;             // "svc.num_layers", spatial; 0 or 1 only
        int32_t num_temporal_layers;    // "svc.num_temporal_layers", 1..4
        int32_t key_picture_period;     // "svc.key_picture_period"
        int32_t multistream_mode;       // "svc.multistream_mode", 0 only
        int32_t flags;                  // "svc.flags"
        int32_t t_ids[4];               // "svc.t_ids[0]".."svc.t_ids[3]"
        int32_t temporal_br_weight[4];  // "svc.temporal_br_weight[0]".."[3]", percent
    } svc;
} v4e_settings_t;

// Decoder option bits of v4d_settings_t::options.
#define V4D_OPT_LOW_DELAY 0x0001
#define V4D_OPT_ERROR_CONCEALMENT 0x0004
#define V4D_OPT_SKIP_UNKNOWN_NAL 0x0008
#define V4D_OPT_THREADS 0x1000
#define V4D_OPT_ANNEXB_INPUT_OFF 0x2000

typedef struct v4d_settings {
    uint32_t options;      // V4D_OPT_* bits
    int32_t num_threads;   // 0 or 1 = single-threaded
    int32_t output_delay;  // pictures
    int32_t mode;          // the flag given to v4d_default_settings
} v4d_settings_t;

// A decoded picture, valid until the next v4d_get_frame, v4d_feed_data or
// v4d_close of its decoder.
typedef struct v4d_frame {
    uint16_t width;
    uint16_t height;
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    uint16_t luma_stride;
    uint16_t chroma_stride;
    int64_t timestamp;  // -1: none
} v4d_frame_t;

typedef struct v4d_sps_info {
    int32_t profile_idc;
    int32_t level_idc;
    int32_t seq_parameter_set_id;
    int32_t chroma_format_idc;
    int32_t frame_mbs_only;
    int32_t coded_width;  // pixels
    int32_t coded_height;
    int32_t cropping;       // frame_cropping_flag
    int32_t display_width;  // coded size less the cropping
    int32_t display_height;
} v4d_sps_info_t;

typedef struct v4d_pps_info {
    int32_t pic_parameter_set_id;
    int32_t seq_parameter_set_id;
    int32_t entropy_coding_mode;  // 1 CABAC
} v4d_pps_info_t;

// Header of a NAL unit handed to v4d_set_nal_unit.
typedef struct v4d_nal_info {
    int32_t nal_unit_type;
    int32_t nal_ref_idc;
    uint32_t size;
    int64_t timestamp;
    int32_t first_mb_in_slice;  // slices (1, 5), else -1
    int32_t slice_type;         // slices, else -1
    int32_t width;              // SPS: displayed size, else 0
    int32_t height;
} v4d_nal_info_t;

// NAL extractor status bits.
#define V4D_NALX_HAS_NALU 0x1  // a NAL unit can be taken
#define V4D_NALX_FLUSHED 0x2

typedef struct v4e_encoder* v4e_handle_t;
typedef struct v4d_decoder* v4d_handle_t;
typedef struct v4d_nal_extractor* v4d_nal_extractor_t;
typedef struct v4d_substream_extractor* v4d_substream_extractor_t;

// The 105 entry points, in binding order.
// clang-format off
#define ZOR_CODEC_KIT_ENTRY_POINTS(X)               \
    X(v4_assign_vpl_from_yuv)                       \
    X(v4_malloc)                                    \
    X(v4_free)                                      \
    X(v4_get_version)                               \
    X(v4_get_caps)                                  \
    X(v4_start_coding_engine)                       \
    X(v4_stop_coding_engine)                        \
    X(v4_error_text)                                \
    X(v4_alloc_media_sample)                        \
    X(v4_alloc_empty_media_sample)                  \
    X(v4_realloc_media_sample)                      \
    X(v4_media_samples_release)                     \
    X(v4_media_samples_addref)                      \
    X(v4e_default_settings)                         \
    X(v4e_read_cmd_line)                            \
    X(v4e_read_config_file)                         \
    X(v4e_write_config_file)                        \
    X(v4e_check_settings)                           \
    X(v4e_buf2settings)                             \
    X(v4e_setparambyname)                           \
    X(v4e_settings2buf)                             \
    X(v4e_getparambyname)                           \
    X(v4e_settings2buf_ex)                          \
    X(check_preproc_settings)                       \
    X(v4e_open)                                     \
    X(v4e_open_ex)                                  \
    X(v4e_set_vp_frame)                             \
    X(v4e_set_vp_frame_and_mbs_data)                \
    X(v4e_set_flush)                                \
    X(v4e_get_nal_ex)                               \
    X(v4e_get_nal)                                  \
    X(v4e_check_nal_ready)                          \
    X(v4e_can_accept_frame)                         \
    X(v4e_get_dual_pass_log)                        \
    X(v4e_set_dual_pass_log)                        \
    X(v4e_close)                                    \
    X(v4_enc_get_sps)                               \
    X(v4_enc_get_pps)                               \
    X(v4_enc_get_svc_subsps)                        \
    X(v4_enc_get_svc_pps)                           \
    X(v4e_get_current_settings)                     \
    X(v4e_change_bitrate)                           \
    X(v4e_change_bitrate_and_framerate)             \
    X(v4e_change_svc_bitrate_and_framerate)         \
    X(v4e_change_bitrates_and_framerate)            \
    X(v4e_change_svc_bitrates)                      \
    X(v4e_change_speed)                             \
    X(v4e_attach_sei_to_list)                       \
    X(v4e_set_scaling_matrix)                       \
    X(v4e_set_vui_parameters)                       \
    X(v4e_set_current_loss_percents)                \
    X(v4e_init_vp_frame)                            \
    X(v4e_add_ROI)                                  \
    X(v4e_clear_ROIs)                               \
    X(v4e_set_thread_priority)                      \
    X(v4e_multi_can_accept_frame)                   \
    X(v4e_cancel_can_accept_frame)                  \
    X(v4e_multi_check_nal_ready)                    \
    X(v4e_cancel_check_nal_ready)                   \
    X(v4e_set_preproc_callback)                     \
    X(v4e_set_H264SVCLayerIDs)                      \
    X(v4e_get_picture_nal_list_and_mbs_data)        \
    X(v4d_default_settings)                         \
    X(v4d_open)                                     \
    X(v4d_can_accept_nal_unit)                      \
    X(v4d_set_nal_unit)                             \
    X(v4d_feed_data)                                \
    X(v4d_set_flush)                                \
    X(v4d_set_end_of_access_unit)                   \
    X(v4d_decode_sps)                               \
    X(v4d_decode_pps)                               \
    X(v4d_get_decoded_nal_unit)                     \
    X(v4d_set_nal_unit_and_decode)                  \
    X(v4d_film_grain)                               \
    X(v4d_post_filter)                              \
    X(v4d_get_frame)                                \
    X(v4d_get_sps)                                  \
    X(v4d_get_pps)                                  \
    X(v4d_check_frame_ready)                        \
    X(v4d_multi_check_frame_ready)                  \
    X(v4d_cancel_check_frame_ready)                 \
    X(v4d_multi_can_accept_nal_unit)                \
    X(v4d_cancel_can_accept_nal_unit)               \
    X(v4d_release_frame)                            \
    X(v4d_add_frame_ref)                            \
    X(v4d_get_frame_macroblocks_data)               \
    X(v4d_get_next_frame_view)                      \
    X(v4d_set_output_delay)                         \
    X(v4d_close)                                    \
    X(v4d_purge)                                    \
    X(v4d_nal_extractor_create_ex)                  \
    X(v4d_nal_extractor_create)                     \
    X(v4d_nal_extractor_close)                      \
    X(v4d_nal_extractor_feed_data)                  \
    X(v4d_nal_extractor_flush)                      \
    X(v4d_nal_extractor_get_nalu)                   \
    X(v4d_nal_extractor_get_status_flags)           \
    X(v4d_nal_extractor_put_nalu)                   \
    X(v4d_substream_extractor_create)               \
    X(v4d_substream_extractor_close)                \
    X(v4d_substream_extractor_feed_nalu)            \
    X(v4d_substream_extractor_get_nalu)             \
    X(v4d_substream_extractor_feed_pict_nalu_list)  \
    X(v4d_substream_extractor_set_svc_bitrate)      \
    X(v4d_substream_extractor_get_vbv_buffer)
// clang-format on

// ---- common
// Fills a picture's planes: Y, Cb, Cr with a luma and a chroma stride.
int32_t v4_assign_vpl_from_yuv(v4_frame_t* frame, uint8_t* y, uint8_t* cb, uint8_t* cr,
                               int32_t luma_stride, int32_t chroma_stride);
void* v4_malloc(size_t size);
void v4_free(void* p);
int32_t v4_get_version(int32_t* version, int32_t* build);
// Bits: 0x1 encoder, 0x2 decoder, 0x4 temporal layers, 0x8 NAL extractor.
int32_t v4_get_caps(uint32_t* caps);
int32_t v4_start_coding_engine(void);
int32_t v4_stop_coding_engine(void);
const char* v4_error_text(int32_t status);  // never null
v4_media_sample_t* v4_alloc_media_sample(uint32_t capacity);
v4_media_sample_t* v4_alloc_empty_media_sample(void);
int32_t v4_realloc_media_sample(v4_media_sample_t* sample, uint32_t capacity);
int32_t v4_media_samples_release(v4_media_sample_t* chain);  // whole chain
int32_t v4_media_samples_addref(v4_media_sample_t* chain);

// ---- encoder settings
int32_t v4e_default_settings(v4e_settings_t* settings);
// "name=value" arguments; argv[0] is skipped.
int32_t v4e_read_cmd_line(v4e_settings_t* settings, int32_t argc, const char* const* argv);
int32_t v4e_read_config_file(v4e_settings_t* settings, const char* path);
int32_t v4e_write_config_file(const v4e_settings_t* settings, const char* path);
// Negative: refused. Fills frame_width/frame_height and a zero mt.num_threads.
int32_t v4e_check_settings(v4e_settings_t* settings);
// "name=value" lines.
int32_t v4e_buf2settings(const char* buffer, uint32_t size, v4e_settings_t* settings);
int32_t v4e_setparambyname(v4e_settings_t* settings, const char* name, int32_t value);
// Writes "name=value\n" lines and a terminating zero; returns the length
// without it, or V4_ERR_BUFFER when capacity is too small.
int32_t v4e_settings2buf(const v4e_settings_t* settings, char* buffer, uint32_t capacity);
int32_t v4e_getparambyname(const v4e_settings_t* settings, const char* name, int32_t* value);
// As v4e_settings2buf; flags 0x1 writes only values differing from the defaults.
int32_t v4e_settings2buf_ex(const v4e_settings_t* settings, char* buffer, uint32_t capacity,
                            uint32_t flags);
int32_t check_preproc_settings(const void* preproc_settings);

// ---- encoder
int32_t v4e_open(v4e_handle_t* handle, const v4e_settings_t* settings);
int32_t v4e_open_ex(v4e_handle_t* handle, const v4e_settings_t* settings, uint32_t flags);
int32_t v4e_set_vp_frame(v4e_handle_t handle, const v4_frame_t* frames, int32_t count);
int32_t v4e_set_vp_frame_and_mbs_data(v4e_handle_t handle, const v4_frame_t* frame,
                                      const void* mbs_data);
int32_t v4e_set_flush(v4e_handle_t handle);
// 0: *chain is one access unit's NAL units; V4_NEED_MORE_DATA; V4_END_OF_STREAM.
int32_t v4e_get_nal_ex(v4e_handle_t handle, v4_media_sample_t** chain, int32_t wait);
// Copies the next NAL unit into buffer (V4_ERR_BUFFER when it does not fit,
// the unit stays queued); statuses as v4e_get_nal_ex.
int32_t v4e_get_nal(v4e_handle_t handle, uint8_t* buffer, uint32_t capacity, uint32_t* size,
                    int64_t* timestamp);
int32_t v4e_check_nal_ready(v4e_handle_t handle);   // 1 ready, 0 not
int32_t v4e_can_accept_frame(v4e_handle_t handle);  // 1 yes, 0 no
int32_t v4e_get_dual_pass_log(v4e_handle_t handle, void* buffer, uint32_t capacity);
int32_t v4e_set_dual_pass_log(v4e_handle_t handle, const void* buffer, uint32_t size);
int32_t v4e_close(v4e_handle_t handle);
// Latest parameter sets the encoder wrote, header byte first.
int32_t v4_enc_get_sps(v4e_handle_t handle, uint8_t* buffer, uint32_t capacity, uint32_t* size);
int32_t v4_enc_get_pps(v4e_handle_t handle, uint8_t* buffer, uint32_t capacity, uint32_t* size);
int32_t v4_enc_get_svc_subsps(v4e_handle_t handle, int32_t layer, uint8_t* buffer,
                              uint32_t capacity, uint32_t* size);
int32_t v4_enc_get_svc_pps(v4e_handle_t handle, int32_t layer, uint8_t* buffer, uint32_t capacity,
                           uint32_t* size);
int32_t v4e_get_current_settings(v4e_handle_t handle, v4e_settings_t* settings);
// Rates in kbit/s; a 0 keeps the value in force.
int32_t v4e_change_bitrate(v4e_handle_t handle, int32_t kbps);
int32_t v4e_change_bitrate_and_framerate(v4e_handle_t handle, int32_t kbps, int32_t time_scale,
                                         int32_t num_units);
int32_t v4e_change_svc_bitrate_and_framerate(v4e_handle_t handle, int32_t layer, int32_t kbps,
                                             int32_t time_scale, int32_t num_units);
int32_t v4e_change_bitrates_and_framerate(v4e_handle_t handle, int32_t kbps, int32_t max_kbps,
                                          int32_t time_scale, int32_t num_units);
int32_t v4e_change_svc_bitrates(v4e_handle_t handle, const int32_t* kbps, int32_t layers);
int32_t v4e_change_speed(v4e_handle_t handle, int32_t speed);
// Appends a copy of one SEI NAL unit (header byte first) to a chain.
int32_t v4e_attach_sei_to_list(v4_media_sample_t** chain, const uint8_t* sei, uint32_t size);
int32_t v4e_set_scaling_matrix(v4e_handle_t handle, const void* matrix);
int32_t v4e_set_vui_parameters(v4e_handle_t handle, const void* vui);
int32_t v4e_set_current_loss_percents(v4e_handle_t handle, int32_t percent);
// Nonzero on success: frame holds params and no planes.
int32_t v4e_init_vp_frame(v4_frame_t* frame, const v4_picture_params_t* params, int32_t flags);
int32_t v4e_add_ROI(v4e_handle_t handle, const void* roi);
int32_t v4e_clear_ROIs(v4e_handle_t handle);
int32_t v4e_set_thread_priority(v4e_handle_t handle, int32_t priority);
int32_t v4e_multi_can_accept_frame(v4e_handle_t* handles, int32_t count, int32_t timeout_ms);
int32_t v4e_cancel_can_accept_frame(v4e_handle_t handle);
int32_t v4e_multi_check_nal_ready(v4e_handle_t* handles, int32_t count, int32_t timeout_ms);
int32_t v4e_cancel_check_nal_ready(v4e_handle_t handle);
int32_t v4e_set_preproc_callback(v4e_handle_t handle, void* callback, void* context);
int32_t v4e_set_H264SVCLayerIDs(v4e_handle_t handle, const int32_t* ids, int32_t count);
int32_t v4e_get_picture_nal_list_and_mbs_data(v4e_handle_t handle, v4_media_sample_t** chain,
                                              void** mbs_data);

// ---- decoder
int32_t v4d_default_settings(v4d_settings_t* settings, int32_t mode);
int32_t v4d_open(v4d_handle_t* handle, const v4d_settings_t* settings);
int32_t v4d_can_accept_nal_unit(v4d_handle_t handle);  // 1 yes
// Reads the header of one NAL unit (header byte first) into the queue that
// v4d_get_decoded_nal_unit empties (oldest first, at most 64 kept).
int32_t v4d_set_nal_unit(v4d_handle_t handle, const uint8_t* nal, uint32_t size, int64_t timestamp);
// One NAL unit without start code; whole = 1. Units are collected until
// v4d_get_frame or v4d_set_end_of_access_unit decodes them as one access unit.
int32_t v4d_feed_data(v4d_handle_t handle, const uint8_t* nal, uint32_t size, int32_t whole,
                      int64_t timestamp, int32_t flags);
int32_t v4d_set_flush(v4d_handle_t handle);
int32_t v4d_set_end_of_access_unit(v4d_handle_t handle);
// SPS NAL unit from its header byte.
int32_t v4d_decode_sps(v4d_handle_t handle, const uint8_t* sps, uint32_t size,
                       v4d_sps_info_t* info);
int32_t v4d_decode_pps(v4d_handle_t handle, const uint8_t* pps, uint32_t size,
                       v4d_pps_info_t* info);
// 0 with the oldest queued header, V4_NEED_MORE_DATA when none.
int32_t v4d_get_decoded_nal_unit(v4d_handle_t handle, v4d_nal_info_t* info);
// v4d_feed_data of one unit, then v4d_set_end_of_access_unit.
int32_t v4d_set_nal_unit_and_decode(v4d_handle_t handle, const uint8_t* nal, uint32_t size,
                                    int64_t timestamp);
int32_t v4d_film_grain(v4d_handle_t handle, int32_t enable);
int32_t v4d_post_filter(v4d_handle_t handle, int32_t mode);
// Decodes the units fed since the last call; 0 picture, 1 none yet,
// negative error.
int32_t v4d_get_frame(v4d_handle_t handle, v4d_frame_t* frame, int32_t flags);
int32_t v4d_get_sps(v4d_handle_t handle, uint8_t* buffer, uint32_t capacity, uint32_t* size);
int32_t v4d_get_pps(v4d_handle_t handle, uint8_t* buffer, uint32_t capacity, uint32_t* size);
int32_t v4d_check_frame_ready(v4d_handle_t handle);  // 1 ready, 0 not
int32_t v4d_multi_check_frame_ready(v4d_handle_t* handles, int32_t count, int32_t timeout_ms);
int32_t v4d_cancel_check_frame_ready(v4d_handle_t handle);
int32_t v4d_multi_can_accept_nal_unit(v4d_handle_t* handles, int32_t count, int32_t timeout_ms);
int32_t v4d_cancel_can_accept_nal_unit(v4d_handle_t handle);
int32_t v4d_release_frame(v4d_handle_t handle, v4d_frame_t* frame);
int32_t v4d_add_frame_ref(v4d_handle_t handle, v4d_frame_t* frame);
int32_t v4d_get_frame_macroblocks_data(v4d_handle_t handle, void** data);
int32_t v4d_get_next_frame_view(v4d_handle_t handle, v4d_frame_t* frame);
int32_t v4d_set_output_delay(v4d_handle_t handle, int32_t pictures);
int32_t v4d_close(v4d_handle_t handle);
int32_t v4d_purge(v4d_handle_t handle);  // drops queued units and pictures

// ---- NAL extractor: cuts an Annex B byte stream into NAL units.
int32_t v4d_nal_extractor_create_ex(v4d_nal_extractor_t* extractor, uint32_t flags);
int32_t v4d_nal_extractor_create(v4d_nal_extractor_t* extractor);
int32_t v4d_nal_extractor_close(v4d_nal_extractor_t extractor);
int32_t v4d_nal_extractor_feed_data(v4d_nal_extractor_t extractor, const uint8_t* data,
                                    uint32_t size, int64_t timestamp);
// The bytes after the last start code form the last unit.
int32_t v4d_nal_extractor_flush(v4d_nal_extractor_t extractor);
// 0: *nalu is one unit without start code (release it with
// v4d_nal_extractor_put_nalu or v4_media_samples_release); V4_NEED_MORE_DATA.
int32_t v4d_nal_extractor_get_nalu(v4d_nal_extractor_t extractor, v4_media_sample_t** nalu);
int32_t v4d_nal_extractor_get_status_flags(v4d_nal_extractor_t extractor, uint32_t* flags);
int32_t v4d_nal_extractor_put_nalu(v4d_nal_extractor_t extractor, v4_media_sample_t* nalu);

// ---- substream extractor (SVC): not supported by this kit.
int32_t v4d_substream_extractor_create(v4d_substream_extractor_t* extractor, const void* params);
int32_t v4d_substream_extractor_close(v4d_substream_extractor_t extractor);
int32_t v4d_substream_extractor_feed_nalu(v4d_substream_extractor_t extractor,
                                          v4_media_sample_t* nalu);
int32_t v4d_substream_extractor_get_nalu(v4d_substream_extractor_t extractor,
                                         v4_media_sample_t** nalu);
int32_t v4d_substream_extractor_feed_pict_nalu_list(v4d_substream_extractor_t extractor,
                                                    v4_media_sample_t* chain);
int32_t v4d_substream_extractor_set_svc_bitrate(v4d_substream_extractor_t extractor, int32_t kbps);
int32_t v4d_substream_extractor_get_vbv_buffer(v4d_substream_extractor_t extractor, int32_t* size);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
