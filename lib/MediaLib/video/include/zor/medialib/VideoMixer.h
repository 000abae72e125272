/*
 * Joins per-pane video input to per-viewer output around one Compositor held by value. Frames come
 * in tagged with a pane index, and each viewer is an output_filter that a media clock calls back
 * and that owns its image and output pin. The mixer holds viewers by shared pointer while they
 * point back weakly, so the two form no ownership cycle.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "zor/base/SequenceGuard.h"
#include "zor/log/Category.h"
#include "zor/medialib/Compositor.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/abstract_regular_video_mixer.h"
#include "zor/medialib/video_mixer_output_filter.h"

namespace zor::medialib {

// Incomplete types are enough for the smart pointers below, but deleting through a unique_ptr
// needs the full type, so ~output_filter must be defined where shared_video_image is complete.
class mixer_panel_output;
class shared_video_image;

// Turns several video sources into one continuous-presence stream: a panel
// per pane of the layout its owner hands over, each joined to a source, and
// viewers that each deliver the composite on a media clock of their own.
// Everything but the per-pane feeding runs on the owner's control thread.
// The composite follows the largest size a viewer wants.
class VideoMixer : public abstract_regular_video_mixer {
public:
    class output_filter;

    VideoMixer(unsigned int mixer_id, bool always_high_quality, bool single_pane_passthrough);
    ~VideoMixer() override;

    // Points into the mixer itself: do not delete it or keep it past the mixer's lifetime.
    Compositor* GetCompositor() { return &m_compositor; }

    unsigned get_mixer_id() const override { return m_mixer_id; }
    bool disconnect_viewer(unsigned viewer) override;
    // Constant 0, so it tells nothing about panels or viewers.
    int get_mixer_state() const override { return 0; }
    bool connect_source(unsigned short panel, const std::shared_ptr<video_mixer_source>& source,
                        const std::shared_ptr<mixer_source>& audio_source) override;
    void disconnect_source(unsigned short panel) override;
    unsigned short disconnect_all_sources() override;
    // Empty when the viewer id is in use.
    std::shared_ptr<video_mixer_output_filter> create_consumer_filter(
        unsigned viewer, const VideoResolution& resolution) override;
    void UpdateMaxResolution(unsigned viewer, const VideoResolution& resolution) override;
    void UpdateMaxResolution(const VideoResolution& resolution) override;
    bool is_valid_pane_index(unsigned short pane) const override;
    // The two overloads differ only in slot type. Pass a named slot_type, because a bare lambda
    // that converts to both is ambiguous.
    boost::signals2::connection connect(unsigned short panel,
                                        const layout_resolution_changed::slot_type& slot) override;
    boost::signals2::connection connect(unsigned short panel,
                                        const disconnected_from_layout::slot_type& slot) override;

    void OnMediaChange(unsigned short pane, const VideoMedia* media) override;
    Error OnStart(unsigned short pane) override;
    void OnFrame(unsigned short pane, const YUV420Block* frame, unsigned level) override;
    void OnStop(unsigned short pane) override;

    // An rvalue reference moves nothing by itself, so callers should not count on their pointer
    // being null or intact afterwards.
    bool set_video_layout(std::unique_ptr<VideoLayout>&& layout) override;
    void set_loudness_box_color(unsigned rgb) override;
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    std::size_t panel_count() const { return m_panels.size(); }

private:
    // Held through unique_ptr because signals cannot be copied; a Panel also keeps its address
    // when the vector grows.
    struct Panel {
        std::shared_ptr<video_mixer_source> source;
        // Weak, so lock it before use. An attached output keeps the pin's owner until detach, and
        // a strong link here could close a cycle.
        std::weak_ptr<mixer_panel_output> output_link;
        layout_resolution_changed::signal_type resolution_changed;
        disconnected_from_layout::signal_type disconnected;
    };

    void disconnect_panel(unsigned short panel);
    void choose_composite_size();
    void notify_pane_sizes();

    unsigned m_mixer_id;
    Compositor m_compositor;
    std::vector<std::unique_ptr<Panel>> m_panels;
    // Keyed by viewer id. Members are destroyed in reverse order, so these references go before
    // the panels and the compositor, though a filter shared elsewhere lives on.
    std::map<unsigned, std::shared_ptr<output_filter>> m_viewers;
    zor::log::Category m_category;
    zor::base::SequenceGuard m_sequence;
};

// One viewer: copies the composite at its own pace and pushes it downstream
// on the thread of its own media clock.
class VideoMixer::output_filter : public video_mixer_output_filter,
                                  public media_clock_listener,
                                  public std::enable_shared_from_this<VideoMixer::output_filter> {
public:
    // In nanoseconds, as overrun_threshold() reads it: 33000000 is 33 ms.
    static constexpr std::int64_t kDefaultOverrunThreshold = 33000000;

    // shared_from_this() works only once a shared_ptr owns the filter, so not inside this
    // constructor.
    output_filter(const std::shared_ptr<VideoMixer>& mixer, unsigned int viewer_id);
    ~output_filter() override;

    const char* GetFilterName() const override { return "video_mixer_output_filter"; }

    Error start() override;
    Error stop() override;
    void set_playout_interval_in_ticks(unsigned int ticks) override;
    void on_media_clock_event(media_clock_time_point tick) override;

    unsigned viewer_id() const { return m_viewer_id; }
    // Set by the mixer (control thread).
    void set_requested_resolution(VideoResolution r) { m_requested = r; }
    // Read it on the thread that sets it: the pair is not atomic, and a concurrent read could mix
    // a new width with an old height.
    VideoResolution requested_resolution() const { return m_requested; }
    const std::shared_ptr<MediaClock>& media_clock() const { return m_clock; }
    std::chrono::nanoseconds overrun_threshold() const {
        return std::chrono::nanoseconds(m_overrun_threshold.load());
    }
    // Starts at 0, so check before dividing by it.
    unsigned playout_interval() const { return m_playout_interval.load(); }

private:
    void start_media();
    void stop_media();

    PutBufferOutputPin m_out_pin;
    // Lock for each use and handle null, since a filter shared elsewhere can outlive the mixer.
    std::weak_ptr<VideoMixer> m_mixer;
    std::unique_ptr<shared_video_image> m_image;
    std::shared_ptr<MediaClock> m_clock;
    unsigned m_viewer_id;
    VideoResolution m_requested{0, 0};
    std::atomic<std::int64_t> m_overrun_threshold{kDefaultOverrunThreshold};
    std::atomic<unsigned> m_playout_interval{0};
    std::atomic<bool> m_started{false};
    // Unlike m_started this is a plain bool, so keep it to one thread or synchronise access.
    bool m_running = false;
    VideoResolution m_output_resolution{0, 0};
    zor::log::Category m_category;
};

}  // namespace zor::medialib
