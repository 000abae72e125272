#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zor/base/SequenceGuard.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/knowledge_consumer.h"

class YUV420Block;

namespace zor::log {
class Category;
}

namespace zor::medialib {

class VideoLayout;
class shared_video_image;

// Draws the pictures of several sources into one composite by a
// continuous-presence layout. Frames are drawn on the threads that deliver
// them, under one mutex; consumers copy the finished picture out. Work that
// must not run on the caller's thread (blanking, rescaling after a size
// change) is queued without a lock and done by the next drawing or copying
// call. Layout, size and settings changes come from the owner's thread.
class Compositor : public knowledge_consumer {
public:
    using VideoResolution = zor::mediadescription::VideoResolution;

    // White, the border of overlay panes.
    static constexpr std::uint8_t overlay_border_color[3] = {235, 128, 128};

    Compositor(bool always_high_quality, bool single_pane_passthrough);
    ~Compositor() override;
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    static VideoResolution get_default_resolution() { return {640, 360}; }
    static unsigned get_default_width() { return 640; }
    static unsigned get_default_height() { return 360; }
    static unsigned get_pane_default_width() { return 320; }
    static unsigned get_pane_default_height() { return 180; }

    // "LoudnessBoxThreshold" 0..128, defaulting to "LoudnessThreshold"
    // 0..128, default 80.
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    // Takes a layout whose panes are all valid; false changes nothing.
    bool set_video_layout(std::unique_ptr<VideoLayout>&& layout);
    void set_resolution(VideoResolution resolution);
    VideoResolution get_resolution() const;
    // 0x0 without a layout or past its panes.
    VideoResolution get_pane_resolution(unsigned short pane) const;
    bool is_valid_pane_index(unsigned short pane) const;

    // Draws one frame into its pane; `level` is the speaker's loudness.
    void update(unsigned short pane, const YUV420Block& frame, unsigned int level);
    // Copies the finished picture; false while there is none.
    bool fetch_image(std::unique_ptr<shared_video_image>& out);

    // Queue blanking of one pane / of the whole picture; never wait.
    void reset_pane(unsigned short pane) { schedule_fill_black(pane); }
    void reset_panes() { schedule_fill_black(); }

    void set_loudness_border_color_rgb(unsigned char r, unsigned char g, unsigned char b);
    void set_loudness_border_color_yuv(unsigned char y, unsigned char u, unsigned char v);
    void disable_loudness_border();

    // The stored border colour (Y, U, V, enabled) and threshold.
    struct loudness_border {
        std::uint8_t y = 0;
        std::uint8_t u = 0;
        std::uint8_t v = 0;
        std::uint8_t enabled = 0;
    };
    loudness_border get_loudness_border_color() const;
    unsigned get_loudness_box_threshold() const;

    void schedule_fill_black();
    void schedule_fill_black(unsigned short pane);

private:
    struct drawing_state;
    struct task_node;
    struct rect;

    void schedule_fill_with_resized_image(std::unique_ptr<shared_video_image>&& image);
    void push_task(task_node* node) noexcept;
    void discard_tasks() noexcept;
    // Under the mutex.
    void run_tasks();
    bool init_composite();
    bool allocate_composite_image();
    bool init_background_image();
    bool allocate_background_image();
    bool init_background_image_mask();
    void fill_black();
    void fill_black(unsigned short pane);
    void fill(unsigned short pane, const std::uint8_t* colour);
    void paint_bars(unsigned short pane, const rect& picture);
    void draw_loudness_border(unsigned short pane);

    std::unique_ptr<drawing_state> m_state;
    mutable std::mutex m_mutex;
    loudness_border m_border;
    std::atomic<task_node*> m_pending{nullptr};
    zor::log::Category& m_category;
    zor::base::SequenceGuard m_sequence;
};

// The width of a frame's picture on a square-pixel display (the CIF and
// D1 families have non-square pixels).
unsigned GetAdjustedBlockWidth(unsigned width, unsigned height);

}  // namespace zor::medialib
