#pragma once

// The C interface of the background-segmentation library ("psyseg"), bound
// by name at run time. Pictures are Y, then U, then V, rows without padding;
// masks one byte per pixel.

#include <cstdint>

extern "C" {

struct psy_seg_image {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;  // PSY_SEG_FORMAT_*
    std::uint8_t* data;
};

struct psy_seg_params {
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t flags;  // -1
};

enum : std::uint32_t { PSY_SEG_FORMAT_MASK = 1, PSY_SEG_FORMAT_I420 = 3 };
enum : int { PSY_SEG_MODE_ULTRA_LITE = 2, PSY_SEG_COLORSPACE_I420 = 4 };

using psy_seg_get_version_t = const char* (*)();
using psy_seg_create_t = void* (*)(const psy_seg_params* params);
using psy_seg_set_mode_t = int (*)(void* handle, int mode);
using psy_seg_get_mode_t = int (*)(void* handle, int* mode);
using psy_seg_get_alpha_t = int (*)(void* handle, const psy_seg_image* picture, int colorspace,
                                    psy_seg_image* mask);
using psy_seg_blur_alpha_t = int (*)(const psy_seg_image* mask, psy_seg_image* blurred);
using psy_seg_blur_effect_colorspace_t = int (*)(const psy_seg_image* blurred,
                                                 const psy_seg_image* picture,
                                                 psy_seg_image* output, int colorspace, int level);
using psy_seg_overlay_bg_colorspace_t = int (*)(const psy_seg_image* blurred,
                                                const psy_seg_image* picture,
                                                const psy_seg_image* background,
                                                psy_seg_image* output, int colorspace);
using psy_seg_destroy_t = void (*)(void* handle);

}  // extern "C"
