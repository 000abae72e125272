/*
 * Combines the frames of several sources into one picture, pane by pane, as a VideoLayout directs.
 * update draws a frame into its pane and fetch_image copies the result out, both under m_mutex.
 * Changes of layout or size only queue their filling and rescaling on a lock-free list, which the
 * next update or fetch_image works off before anything else. When panes overlap, the panes beneath
 * are drawn into a background image that is copied into the composite through a mask sparing the
 * overlays. A lone full-size pane can bypass scaling through direct_image, which fetch_image
 * prefers to the composite.
 */
#include "zor/medialib/Compositor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VideoLayout.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/shared_video_image.h"

namespace zor::medialib {

namespace {

constexpr unsigned kLoudnessBorder = 2;
// What the layout's fixed-aspect getters are checked against in update; a pane that yields it
// cannot be drawn for that frame.
constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;

// The copy mask of the background: a luma part (one byte per pixel) followed
// by one chroma part at half size that serves both U and V.
struct background_mask_t {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

}  // namespace

// Position and size in luma pixels of the composite, unlike a pane, which holds its four edges.
struct Compositor::rect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

// What drawing works on, guarded by the compositor's m_mutex. The images and the mask may be null:
// they are dropped when layout or size make them stale and created again by init_composite or
// update.
struct Compositor::drawing_state {
    std::unique_ptr<VideoLayout> layout;
    VideoResolution resolution = zor::mediadescription::HD360_RESOLUTION;
    unsigned loudness_box_threshold = 0;
    std::unique_ptr<shared_video_image> composite_image;
    std::unique_ptr<shared_video_image> background_image;
    // Tied to the pane positions as well as the size, so it is dropped with every new layout, even
    // when the background image is kept.
    std::unique_ptr<background_mask_t> background_mask;
    std::shared_ptr<resampler_buffer_t> resampler_buffer = std::make_shared<resampler_buffer_t>();
    // When set, this is what fetch_image delivers instead of the composite. Each path that draws
    // into the composite must therefore clear it, or viewers would go on receiving the old
    // picture.
    std::unique_ptr<shared_video_image> direct_image;
    bool always_high_quality = false;
    bool single_pane_passthrough = false;

    bool has_overlays() const { return layout && layout->has_overlay_panes(); }
    bool is_overlay(unsigned short i) const { return has_overlays() && layout->is_overlay_pane(i); }

    // The pane when it can be drawn: valid and inside the composite. A
    // layout at a size too small for its gaps wraps edges past the picture.
    bool pane_rect(unsigned short i, pane& out) const {
        if (!layout) {
            return false;
        }
        const pane& p = layout->pane_at(i);
        if (!p.is_valid() || p.right > resolution.width || p.bottom > resolution.height) {
            return false;
        }
        out = p;
        return true;
    }
};

// One deferred task; a node of the lock-free list, newest first.
struct Compositor::task_node {
    // The first two kinds redo the whole picture, so scheduling one throws away what was queued
    // before it. pane_black touches one pane and queues up behind the others.
    enum kind_t { full_black, resized_image, pane_black };
    kind_t kind = full_black;
    unsigned short pane = 0;
    std::unique_ptr<shared_video_image> image;
    task_node* next = nullptr;
};

// Gives the width a picture would have with square pixels, for sizes known to use others: 352x288
// becomes 352 * 12 / 11 = 384 and 720x480 becomes 654. update takes the aspect ratio from it, not
// the number of pixels to draw. Sizes not listed come back unchanged.
unsigned GetAdjustedBlockWidth(unsigned width, unsigned height) {
    struct entry {
        unsigned w, h;
    };
    static constexpr entry k12over11[] = {{128, 96},  {176, 144}, {352, 288},
                                          {704, 576}, {720, 576}, {1408, 1152}};
    static constexpr entry k10over11[] = {{352, 240}, {704, 480}, {720, 480}};
    for (const entry& e : k12over11) {
        if (e.w == width && e.h == height) {
            return width * 12 / 11;
        }
    }
    for (const entry& e : k10over11) {
        if (e.w == width && e.h == height) {
            return width * 10 / 11;
        }
    }
    // Pictures stored with reduced width cover the same screen area as the full ones: 352 or 528
    // by 576 counts as 704 does (768), and 480 by 576 as 720 does (785).
    if (height == 576) {
        if (width == 352 || width == 528) {
            return 768;
        }
        if (width == 480) {
            return 785;
        }
    }
    if (height == 480) {
        if (width == 352 || width == 528) {
            return 640;
        }
        if (width == 480) {
            return 654;
        }
    }
    return width;
}

Compositor::Compositor(bool always_high_quality, bool single_pane_passthrough)
    : m_state(std::make_unique<drawing_state>()),
      m_category(zor::log::Category::GetInstance("medialib.compositor")) {
    m_state->always_high_quality = always_high_quality;
    m_state->single_pane_passthrough = single_pane_passthrough;
}

Compositor::~Compositor() {
    // The list holds plain pointers, so nodes that never ran must be deleted by hand, together
    // with any image they own.
    discard_tasks();
    m_state->direct_image.reset();
    m_state->resampler_buffer.reset();
    m_state->background_mask.reset();
    m_state->background_image.reset();
    m_state->composite_image.reset();
    m_state->layout.reset();
}

void Compositor::load_knowledge(const zor::base::SettingsIO& settings) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Both settings are read before m_mutex is taken, so drawing does not wait for them.
    const int base = settings.ReadInt("LoudnessThreshold", 0, 128, 80);
    const int box = settings.ReadInt("LoudnessBoxThreshold", 0, 128, base);
    std::lock_guard lock(m_mutex);
    m_state->loudness_box_threshold = static_cast<unsigned>(box);
}

// --- deferred tasks ---

void Compositor::push_task(task_node* node) noexcept {
    // A failed exchange writes the current head into node->next, so the loop needs no body: each
    // round retries with the right successor. The release order makes the node's fields visible to
    // the thread that later takes the list with acquire.
    node->next = m_pending.load(std::memory_order_relaxed);
    while (!m_pending.compare_exchange_weak(node->next, node, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
}

void Compositor::discard_tasks() noexcept {
    // Detaches the whole list in one step, so each node ends up with exactly one thread. Tasks
    // pushed after this point are not affected.
    task_node* node = m_pending.exchange(nullptr, std::memory_order_acquire);
    while (node) {
        task_node* next = node->next;
        delete node;
        node = next;
    }
}

void Compositor::schedule_fill_black() {
    discard_tasks();
    push_task(new task_node{task_node::full_black, 0, nullptr, nullptr});
}

// Takes no lock, so the caller does not wait for a drawing in progress; the pane turns black at
// the next update or fetch_image.
void Compositor::schedule_fill_black(unsigned short pane) {
    push_task(new task_node{task_node::pane_black, pane, nullptr, nullptr});
}

// Takes over the picture of the old size and keeps it alive inside the task until it has been
// scaled or discarded.
void Compositor::schedule_fill_with_resized_image(std::unique_ptr<shared_video_image>&& image) {
    discard_tasks();
    push_task(new task_node{task_node::resized_image, 0, std::move(image), nullptr});
}

// Called by update and fetch_image with m_mutex held. Tasks A, B, C pushed in that order lie in
// the list as C, B, A, and order matters: a pane filled black after a full redraw has to stay
// black.
void Compositor::run_tasks() {
    task_node* node = m_pending.exchange(nullptr, std::memory_order_acquire);
    // Newest first: reverse to run the oldest first.
    task_node* oldest = nullptr;
    while (node) {
        task_node* next = node->next;
        node->next = oldest;
        oldest = node;
        node = next;
    }
    while (oldest) {
        // The node gets its owner first, then oldest moves on while the node still exists; the
        // node is freed at the end of each round.
        std::unique_ptr<task_node> task(oldest);
        oldest = oldest->next;
        switch (task->kind) {
            case task_node::full_black:
                if (init_composite()) {
                    fill_black();
                }
                break;
            case task_node::resized_image: {
                pane p;
                // Scaling into pane 0 is enough, because set_resolution queues this task only for
                // a layout whose single pane covers the picture.
                if (init_composite() && task->image && m_state->pane_rect(0, p)) {
                    m_state->composite_image->shrink_to(
                        *task->image, static_cast<int>(p.left), static_cast<int>(p.top),
                        static_cast<int>(p.right - p.left), static_cast<int>(p.bottom - p.top),
                        false, false, m_state->resampler_buffer);
                }
                break;
            }
            case task_node::pane_black:
                fill(task->pane, shared_video_image::black_color);
                // direct_image stands for the sole pane, number 0. If it stayed, fetch_image would
                // prefer it and the black would not show.
                if (task->pane == 0) {
                    m_state->direct_image.reset();
                }
                break;
        }
    }
}

// --- pictures ---

bool Compositor::init_composite() {
    // Creates what is absent, in an order that matters: the background copies the composite's
    // media, and the mask takes its size from the background. Without overlays the composite alone
    // suffices. On failure the parts already made are kept, and the next call goes on from there.
    if (!m_state->composite_image && !allocate_composite_image()) {
        return false;
    }
    if (!m_state->has_overlays()) {
        return true;
    }
    if (!m_state->background_image && !allocate_background_image()) {
        return false;
    }
    if (!m_state->background_mask && !init_background_image_mask()) {
        return false;
    }
    return true;
}

bool Compositor::allocate_composite_image() {
    m_state->composite_image = shared_video_image::create(
        m_state->resolution.width, m_state->resolution.height, VideoMedia::LIVE);
    return m_state->composite_image != nullptr;
}

bool Compositor::init_background_image() {
    return m_state->background_image || allocate_background_image();
}

bool Compositor::allocate_background_image() {
    m_state->background_image.reset();
    if (!m_state->composite_image) {
        return false;
    }
    m_state->background_image = shared_video_image::create(m_state->composite_image->media());
    return m_state->background_image != nullptr;
}

// Builds a mask of ones with zeros where overlay panes lie, so that copying the background leaves
// the overlays in the composite alone.
bool Compositor::init_background_image_mask() {
    const shared_video_image* background = m_state->background_image.get();
    if (!background || !m_state->layout) {
        return false;
    }
    auto mask = std::unique_ptr<background_mask_t>(new (std::nothrow) background_mask_t);
    if (!mask) {
        return false;
    }
    const std::uint32_t w = background->width;
    const std::uint32_t h = background->height;
    try {
        // Luma needs w * h bytes and the shared chroma part a quarter of that: 640x360 takes
        // 230400 + 57600 = 288000. A lack of memory is turned into false here.
        mask->bytes.assign(static_cast<std::size_t>(w) * h * 5 / 4, 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    mask->width = w;
    mask->height = h;
    std::uint8_t* luma = mask->bytes.data();
    std::uint8_t* chroma = luma + static_cast<std::size_t>(w) * h;
    const VideoLayout& layout = *m_state->layout;
    for (unsigned short i = 0; i < layout.panes.size(); ++i) {
        if (!layout.is_overlay_pane(i)) {
            continue;
        }
        const pane& p = layout.pane_at(i);
        if (!(p.left < p.right && p.top < p.bottom && p.left < w && p.top < h)) {
            continue;
        }
        // Clamped to the picture, so that clearing a pane that sticks out does not run into the
        // next row or past the buffer.
        const std::uint32_t right = std::min(p.right, w);
        const std::uint32_t bottom = std::min(p.bottom, h);
        for (std::uint32_t row = p.top; row < bottom; ++row) {
            std::memset(luma + static_cast<std::size_t>(row) * w + p.left, 0, right - p.left);
        }
        // Chroma rows are half as long and half as many. A pane from column 100 to 300 clears 100
        // bytes starting at byte 50.
        const std::uint32_t cw = w / 2;
        for (std::uint32_t row = p.top / 2; row < bottom / 2; ++row) {
            std::memset(chroma + static_cast<std::size_t>(row) * cw + p.left / 2, 0,
                        (right - p.left) / 2);
        }
    }
    // Stored only when complete, so a mask found in the state can be used as it is.
    m_state->background_mask = std::move(mask);
    return true;
}

// Picks the same target as update does for a picture: the composite without overlays, the
// composite plus a fresh border for an overlay, and the background for a pane that overlays may
// cover. A pane that cannot be drawn is skipped.
void Compositor::fill(unsigned short i, const std::uint8_t* colour) {
    pane p;
    if (!m_state->composite_image || !m_state->pane_rect(i, p)) {
        return;
    }
    const int x = static_cast<int>(p.left);
    const int y = static_cast<int>(p.top);
    const int w = static_cast<int>(p.right - p.left);
    const int h = static_cast<int>(p.bottom - p.top);
    if (!m_state->has_overlays()) {
        m_state->composite_image->fill_back_color(x, y, w, h, colour);
    } else if (m_state->is_overlay(i)) {
        m_state->composite_image->fill_back_color(x, y, w, h, colour);
        m_state->composite_image->add_border(
            x, y, w, h, static_cast<int>(m_state->layout->border_width()), overlay_border_color);
    } else if (m_state->background_image) {
        m_state->background_image->fill_back_color(x, y, w, h, colour);
    }
}

void Compositor::fill_black() {
    shared_video_image* composite = m_state->composite_image.get();
    if (!composite) {
        return;
    }
    if (shared_video_image* background = m_state->background_image.get()) {
        background->fill_back_color(0, 0, static_cast<int>(background->width),
                                    static_cast<int>(background->height),
                                    shared_video_image::black_color);
    }
    // Grey goes over the whole composite first and the panes turn black afterwards, so the gaps
    // between panes remain grey.
    composite->fill_back_color(0, 0, static_cast<int>(composite->width),
                               static_cast<int>(composite->height),
                               shared_video_image::charcoal_grey_color);
    if (m_state->layout) {
        for (unsigned short i = 0; i < m_state->layout->panes.size(); ++i) {
            fill(i, shared_video_image::black_color);
        }
    }
}

void Compositor::fill_black(unsigned short i) {
    fill(i, shared_video_image::black_color);
}

// --- drawing ---

void Compositor::paint_bars(unsigned short i, const rect& picture) {
    // Relies on update having checked the pane, so the result is not tested. The bars must go to
    // the image that receives the picture, hence the same choice between composite and background.
    pane p;
    m_state->pane_rect(i, p);
    shared_video_image* target = m_state->composite_image.get();
    if (m_state->has_overlays() && !m_state->is_overlay(i) && m_state->background_image) {
        target = m_state->background_image.get();
    }
    if (!target) {
        return;
    }
    const std::uint32_t W = p.right - p.left;
    const std::uint32_t H = p.bottom - p.top;
    const std::uint8_t* black = shared_video_image::black_color;
    auto bar = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        target->fill_back_color(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                static_cast<int>(h), black);
    };
    // A 480x360 picture centred at x = 80 in a 640x360 pane at the origin gets two bars 80 wide,
    // at 0 and at 80 + 480 = 560. A side without space gets none.
    if (picture.w < W) {
        if (picture.x > p.left) {
            bar(p.left, p.top, picture.x - p.left, H);
        }
        if (picture.x + picture.w < p.right) {
            bar(picture.x + picture.w, p.top, p.right - (picture.x + picture.w), H);
        }
    }
    if (picture.h < H) {
        if (picture.y > p.top) {
            bar(p.left, p.top, W, picture.y - p.top);
        }
        if (picture.y + picture.h < p.bottom) {
            bar(p.left, picture.y + picture.h, W, p.bottom - (picture.y + picture.h));
        }
    }
}

void Compositor::draw_loudness_border(unsigned short i) {
    const std::uint8_t colour[3] = {m_border.y, m_border.u, m_border.v};
    // A direct picture is delivered in place of the composite, so the border goes along its own
    // edges, at its own size.
    if (shared_video_image* direct = m_state->direct_image.get()) {
        direct->add_border(0, 0, static_cast<int>(direct->width), static_cast<int>(direct->height),
                           kLoudnessBorder, colour);
        return;
    }
    pane p;
    shared_video_image* composite = m_state->composite_image.get();
    if (!composite || !m_state->pane_rect(i, p)) {
        return;
    }
    const int W = static_cast<int>(p.right - p.left);
    const int H = static_cast<int>(p.bottom - p.top);
    // An overlay already has a frame of width b, so the loudness border moves inside it: a
    // 400-wide pane with b = 4 gets a border 392 wide.
    if (m_state->is_overlay(i)) {
        const int b = static_cast<int>(m_state->layout->border_width());
        composite->add_border(static_cast<int>(p.left) + b, static_cast<int>(p.top) + b, W - 2 * b,
                              H - 2 * b, kLoudnessBorder, colour);
    } else {
        composite->add_border(static_cast<int>(p.left), static_cast<int>(p.top), W, H,
                              kLoudnessBorder, colour);
    }
}

// Queued tasks run before anything else: they create the images and must not wipe the new picture
// afterwards. A frame for a pane that is invalid or outside the composite is dropped, but the
// tasks have still been done.
void Compositor::update(unsigned short i, const YUV420Block& frame, unsigned int level) {
    std::lock_guard lock(m_mutex);
    run_tasks();
    pane p;
    if (!m_state->pane_rect(i, p)) {
        return;
    }
    const std::uint32_t W = p.right - p.left;
    const std::uint32_t H = p.bottom - p.top;
    const VideoLayout& layout = *m_state->layout;

    // A 2x2 frame is taken as a plain colour: the first sample of each plane fills the pane, with
    // no scaling.
    if (frame.width == 2 && frame.height == 2) {
        m_state->direct_image.reset();
        const std::uint8_t colour[3] = {frame.y[0], frame.u[0], frame.v[0]};
        fill(i, colour);
    } else if (m_state->single_pane_passthrough && layout.panes.size() == 1 && W == layout.width &&
               H == layout.height && frame.width <= W && frame.height <= H) {
        // With passthrough on, a sole pane covering the layout keeps a frame that is no larger at
        // its own size. The buffer is replaced only when the frame size changes. If creation
        // fails, the pointer is null and fetch_image falls back to the composite.
        auto& direct = m_state->direct_image;
        if (!direct || direct->width != frame.width || direct->height != frame.height) {
            direct = shared_video_image::create(frame.width, frame.height, VideoMedia::LIVE);
        }
        if (direct) {
            direct->copy_from(frame);
        }
    } else {
        m_state->direct_image.reset();
        const unsigned d = GetAdjustedBlockWidth(frame.width, frame.height);
        const std::uint32_t fw = layout.get_pane_width_fixed_aspect(i, d, frame.height);
        const std::uint32_t fh = layout.get_pane_height_fixed_aspect(i, d, frame.height);
        const std::uint32_t A = fw * fh;
        const std::uint32_t P = W * H;
        rect picture{p.left, p.top, W, H};
        // A fitted picture whose area is within about 5 percent of the pane's is stretched over
        // the whole pane instead of leaving thin bars. For 640x360 the limits are 218880 and
        // 241920: 640x352 (225280) fills the pane, 480x360 (172800) gets bars. An unknown width or
        // height wraps the product to a value outside these limits and reaches the check below.
        if (!(P * 95 / 100 < A && A < P * 105 / 100)) {
            std::uint32_t x = layout.get_pane_left_fixed_aspect(i, d, frame.height);
            std::uint32_t y = layout.get_pane_top_fixed_aspect(i, d, frame.height);
            if (fw == kUnknown || fh == kUnknown || x == kUnknown || y == kUnknown) {
                return;
            }
            // Rounded down to even numbers because chroma has half the resolution; an odd edge
            // such as 81 would fall between two chroma samples.
            picture = {x & ~1u, y & ~1u, fw & ~1u, fh & ~1u};
            // Repeated for each such frame, so that remains of an earlier picture with another
            // shape are covered.
            paint_bars(i, picture);
        }
        bool hq = m_state->always_high_quality;
        // Stored material gets the better scaling even when live pictures do not. A frame that
        // carries no source type counts as live.
        if (!hq) {
            if (const auto* cached = dynamic_cast<const yuv420_block_with_cache*>(&frame)) {
                hq = cached->source_type == VideoMedia::STORED;
            }
        }
        const int x = static_cast<int>(picture.x);
        const int y = static_cast<int>(picture.y);
        const int w = static_cast<int>(picture.w);
        const int h = static_cast<int>(picture.h);
        shared_video_image* composite = m_state->composite_image.get();
        if (!m_state->has_overlays()) {
            if (composite) {
                composite->shrink_to(frame, x, y, w, h, hq, hq, m_state->resampler_buffer);
            }
        } else if (m_state->is_overlay(i)) {
            if (composite) {
                composite->shrink_to(frame, x, y, w, h, hq, hq, m_state->resampler_buffer);
                // The scaled picture has just covered the pane's edge, so the overlay's border is
                // drawn again after every frame.
                composite->add_border(static_cast<int>(p.left), static_cast<int>(p.top),
                                      static_cast<int>(W), static_cast<int>(H),
                                      static_cast<int>(layout.border_width()),
                                      overlay_border_color);
            }
        } else if (shared_video_image* background = m_state->background_image.get()) {
            // Drawn into the background first, since scaling straight into the composite would
            // overwrite the overlays. The masked copy then carries over everything outside them.
            background->shrink_to(frame, x, y, w, h, hq, hq, m_state->resampler_buffer);
            if (composite && m_state->background_mask) {
                background->copy_to(m_state->composite_image, 0, 0,
                                    m_state->background_mask->bytes.data());
            }
        }
    }

    // Comes last so that the new picture does not cover it. The level must exceed the threshold:
    // at 80 a level of 80 draws nothing and 81 draws the border.
    if (m_border.enabled && m_state->loudness_box_threshold < level) {
        draw_loudness_border(i);
    }
}

// Copies the picture, so the caller can work with it after the lock is released. A buffer of the
// right size is reused, otherwise it is replaced. Returns false as long as no queued task has
// created the composite.
bool Compositor::fetch_image(std::unique_ptr<shared_video_image>& out) {
    std::lock_guard lock(m_mutex);
    run_tasks();
    if (!m_state->composite_image) {
        return false;
    }
    const shared_video_image& source =
        m_state->direct_image ? *m_state->direct_image : *m_state->composite_image;
    if (!out || out->width != source.width || out->height != source.height) {
        out = shared_video_image::create(source.media());
        if (!out) {
            return false;
        }
    }
    return source.copy_to(out);
}

// --- layout and size ---

bool Compositor::set_video_layout(std::unique_ptr<VideoLayout>&& layout) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Refused before anything is moved, so the caller still owns a rejected layout.
    if (!layout || !layout->is_all_panes_valid()) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    // The new layout takes on the current size before it becomes visible to drawing, so its panes
    // match the composite from the start.
    layout->set_resolution(m_state->resolution.width, m_state->resolution.height);
    m_state->layout = std::move(layout);
    if (!m_state->layout->has_overlay_panes()) {
        m_state->background_image.reset();
    }
    // The mask describes the old pane positions. The next init_composite builds a new one, which
    // the full black task queued below brings about.
    m_state->background_mask.reset();
    m_state->direct_image.reset();
    schedule_fill_black();
    return true;
}

void Compositor::set_resolution(VideoResolution r) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_mutex);
    // Remembered even without a layout; set_video_layout applies it later.
    m_state->resolution = r;
    if (!m_state->layout) {
        return;
    }
    VideoLayout& layout = *m_state->layout;
    layout.set_resolution(r.width, r.height);
    std::unique_ptr<shared_video_image> picture;
    // With a single pane covering everything, the old composite is kept and scaled to the new
    // size, so viewers do not see black in between. Other layouts start from black, as their panes
    // have moved.
    if (layout.panes.size() == 1 && layout.get_pane_width(0) == r.width &&
        layout.get_pane_height(0) == r.height) {
        picture = std::move(m_state->composite_image);
    }
    // Empty already if the picture was moved out above. A composite of the right size is created
    // when the queued task runs.
    m_state->composite_image.reset();
    m_state->background_mask.reset();
    m_state->background_image.reset();
    if (picture) {
        schedule_fill_with_resized_image(std::move(picture));
    } else {
        schedule_fill_black();
    }
}

Compositor::VideoResolution Compositor::get_resolution() const {
    std::lock_guard lock(m_mutex);
    return m_state->resolution;
}

Compositor::VideoResolution Compositor::get_pane_resolution(unsigned short i) const {
    std::lock_guard lock(m_mutex);
    // An index past the last pane, or no layout at all, gives 0x0 rather than an error.
    if (!m_state->layout || i >= m_state->layout->panes.size()) {
        return {0, 0};
    }
    return {m_state->layout->get_pane_width(i), m_state->layout->get_pane_height(i)};
}

bool Compositor::is_valid_pane_index(unsigned short i) const {
    std::lock_guard lock(m_mutex);
    return m_state->layout && i < m_state->layout->panes.size();
}

// --- loudness border ---

void Compositor::set_loudness_border_color_rgb(unsigned char r, unsigned char g, unsigned char b) {
    const int R = r;
    const int G = g;
    const int B = b;
    // Integer form of the BT.601 studio range conversion: weights scaled by 256, with 128 added
    // for rounding. Pure red (255, 0, 0) gives y = (16958 >> 8) + 16 = 82, u = 90 and v = 240.
    const auto y = static_cast<std::uint8_t>(((66 * R + 129 * G + 25 * B + 128) >> 8) + 16);
    const auto u = static_cast<std::uint8_t>(((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128);
    const auto v = static_cast<std::uint8_t>(((112 * R - 94 * G - 18 * B + 128) >> 8) + 128);
    set_loudness_border_color_yuv(y, u, v);
}

void Compositor::set_loudness_border_color_yuv(unsigned char y, unsigned char u, unsigned char v) {
    std::lock_guard lock(m_mutex);
    // The last value is the enabled mark, so setting a colour also switches the border on.
    m_border = {y, u, v, 1};
}

void Compositor::disable_loudness_border() {
    std::lock_guard lock(m_mutex);
    // The colour stays as it was; only the mark that update checks is cleared.
    m_border.enabled = 0;
}

Compositor::loudness_border Compositor::get_loudness_border_color() const {
    std::lock_guard lock(m_mutex);
    return m_border;
}

unsigned Compositor::get_loudness_box_threshold() const {
    std::lock_guard lock(m_mutex);
    return m_state->loudness_box_threshold;
}

}  // namespace zor::medialib
