// A stand-in for the background-segmentation library, for tests: the mask
// is the left half of the picture, blurring the mask and the blur effect
// copy through, the overlay takes the picture where the mask is set and the
// background elsewhere. Extra entries let a test inject failures and read
// what was asked.

#include <atomic>
#include <cstring>
#include <string>

#include "../../src/psy_seg.h"

namespace {

// The atomics let a test thread read these values while another thread is inside a call.
std::atomic<int> g_fail_code{0};
std::string g_fail_function;  // set while no call runs
std::atomic<int> g_alpha_calls{0};
std::atomic<int> g_objects{0};
std::atomic<std::uint32_t> g_created_width{0};
std::atomic<std::uint32_t> g_created_height{0};
std::atomic<int> g_mode{0};
// Its address is the handle given to every caller. Objects are therefore not told apart; only
// g_objects counts them.
int g_handle = 0;

// Gives the injected code to the one function named by the test and 0 to the others. The entry
// points pass their own names, so a renamed one must change its string too.
int Failure(const char* function) {
    return g_fail_function == function ? g_fail_code.load() : 0;
}

// Size of a tightly packed picture: I420 takes one and a half bytes per pixel, 12 for 4 x 2. Other
// formats are counted as one byte per pixel, which suits the mask.
std::size_t Bytes(const psy_seg_image* image) {
    const std::size_t pixels = static_cast<std::size_t>(image->width) * image->height;
    return image->format == PSY_SEG_FORMAT_I420 ? pixels * 3 / 2 : pixels;
}

}  // namespace

extern "C" {

// Default visibility keeps the entry points exported even when the library is built with hidden
// symbols.
__attribute__((visibility("default"))) const char* psy_seg_get_version() {
    return "fake 1.0";
}

__attribute__((visibility("default"))) void* psy_seg_create(const psy_seg_params* params) {
    // Creation has no error code to return, so an injected failure of any value shows as a null
    // handle. A refused call changes neither the recorded size nor the object count.
    if (Failure("psy_seg_create") != 0 || params == nullptr || params->flags != -1) {
        return nullptr;
    }
    g_created_width = params->width;
    g_created_height = params->height;
    ++g_objects;
    return &g_handle;
}

__attribute__((visibility("default"))) int psy_seg_set_mode(void*, int mode) {
    // Stored before the failure check, so the mode changes even when the call reports an error.
    g_mode = mode;
    return Failure("psy_seg_set_mode");
}

__attribute__((visibility("default"))) int psy_seg_get_mode(void*, int* mode) {
    *mode = g_mode;
    return Failure("psy_seg_get_mode");
}

// The mask's own width and height set the area written; the picture is not read.
__attribute__((visibility("default"))) int psy_seg_get_alpha(void*, const psy_seg_image* picture,
                                                             int, psy_seg_image* mask) {
    // Counted before the failure check, so failed calls are included.
    ++g_alpha_calls;
    if (const int e = Failure("psy_seg_get_alpha")) {
        return e;
    }
    for (std::uint32_t r = 0; r < mask->height; ++r) {
        std::uint8_t* row = mask->data + static_cast<std::size_t>(r) * mask->width;
        // An odd width gives the extra column to the background: of 5 pixels, 2 are set and 3 are
        // zero.
        std::memset(row, 255, mask->width / 2);
        std::memset(row + mask->width / 2, 0, mask->width - mask->width / 2);
    }
    (void)picture;
    return 0;
}

__attribute__((visibility("default"))) int psy_seg_blur_alpha(const psy_seg_image* mask,
                                                              psy_seg_image* blurred) {
    if (const int e = Failure("psy_seg_blur_alpha")) {
        return e;
    }
    // The length comes from the mask alone, so the blurred buffer must be at least as large.
    std::memcpy(blurred->data, mask->data, Bytes(mask));
    return 0;
}

__attribute__((visibility("default"))) int psy_seg_blur_effect_colorspace(
    const psy_seg_image*, const psy_seg_image* picture, psy_seg_image* output, int, int) {
    if (const int e = Failure("psy_seg_blur_effect_colorspace")) {
        return e;
    }
    // The mask and both numbers are ignored; the output is the unchanged picture and needs room
    // for all of it.
    std::memcpy(output->data, picture->data, Bytes(picture));
    return 0;
}

__attribute__((visibility("default"))) int psy_seg_overlay_bg_colorspace(
    const psy_seg_image* blurred, const psy_seg_image* picture, const psy_seg_image* background,
    psy_seg_image* output, int) {
    if (const int e = Failure("psy_seg_overlay_bg_colorspace")) {
        return e;
    }
    // The picture's size is used for all four images, so the mask, background and output must
    // match it and have no padding at the row ends.
    const std::uint32_t w = picture->width, h = picture->height;
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    for (std::size_t i = 0; i < luma; ++i) {
        output->data[i] = blurred->data[i] >= 128 ? picture->data[i] : background->data[i];
    }
    // Chroma: the mask sampled at the top-left pixel of each 2x2 block.
    for (int plane = 0; plane < 2; ++plane) {
        // Start of the U plane, then of the V plane: 8 and 10 for a 4 x 2 picture.
        const std::size_t base = luma + plane * (luma / 4);
        for (std::uint32_t r = 0; r < h / 2; ++r) {
            for (std::uint32_t c = 0; c < w / 2; ++c) {
                const std::size_t i = base + static_cast<std::size_t>(r) * (w / 2) + c;
                // One mask pixel decides for the whole block. At width 6 the mask covers columns 0
                // to 2, so the block over columns 2 and 3 counts as person although column 3 does
                // not.
                const bool person =
                    blurred->data[static_cast<std::size_t>(2 * r) * w + 2 * c] >= 128;
                output->data[i] = person ? picture->data[i] : background->data[i];
            }
        }
    }
    return 0;
}

__attribute__((visibility("default"))) void psy_seg_destroy(void*) {
    // Nothing is freed, since the handle is a static variable. The count returns to zero once each
    // successful create has its destroy.
    --g_objects;
}

// ---- test controls ----

__attribute__((visibility("default"))) void psy_seg_fake_fail(const char* function, int code) {
    // Only one name and one code are held, so each call replaces the earlier injection.
    g_fail_function = function != nullptr ? function : "";
    g_fail_code = code;
}

__attribute__((visibility("default"))) int psy_seg_fake_alpha_calls() {
    // Runs on from the loading of the library and is never reset, so a test should compare two
    // readings.
    return g_alpha_calls;
}

__attribute__((visibility("default"))) int psy_seg_fake_objects() {
    return g_objects;
}

// Reports the size from the latest successful create, not from a particular object.
__attribute__((visibility("default"))) void psy_seg_fake_created_size(std::uint32_t* w,
                                                                      std::uint32_t* h) {
    *w = g_created_width;
    *h = g_created_height;
}

}  // extern "C"
