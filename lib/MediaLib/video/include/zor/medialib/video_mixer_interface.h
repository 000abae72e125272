/*
 * Joins video sources to the panels of one composite picture and hands that composite to any
 * number of viewers. A source's frames enter per pane through OnMediaChange, OnStart, OnFrame and
 * OnStop, while viewers take the result from filters made by create_consumer_filter. Two signals
 * carry news the other way: a pane's new size, and the loss of a panel. Panels and viewers are
 * addressed by number throughout.
 */
#pragma once

#include <memory>

#include "zor/base/sig.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/abstract_mixer.h"

// Declared outside zor::medialib because the block type is a global one; the same line inside the
// namespace would declare a different class.
class YUV420Block;

namespace zor::medialib {

class VideoLayout;
class VideoMedia;
class mixer_source;
class video_mixer_output_filter;
class video_mixer_source;

// A continuous-presence video mixer: panels joined to sources, viewers that
// take the composite. Owned through shared pointers.
class video_mixer_interface : public abstract_mixer,
                              public std::enable_shared_from_this<video_mixer_interface> {
public:
    using VideoResolution = zor::mediadescription::VideoResolution;

    struct layout_resolution_changed_tag {};
    struct disconnected_from_layout_tag {};
    // (mixer id, panel, pane size)
    using layout_resolution_changed =
        zor::base::sig<void(unsigned, unsigned short, VideoResolution),
                       layout_resolution_changed_tag, boost::signals2::dummy_mutex>;
    // (mixer id, panel)
    using disconnected_from_layout =
        zor::base::sig<void(unsigned, unsigned short), disconnected_from_layout_tag,
                       boost::signals2::dummy_mutex>;

    ~video_mixer_interface() override = default;

    virtual unsigned get_mixer_id() const = 0;
    virtual bool disconnect_viewer(unsigned viewer) = 0;
    // Reserved; answers 0.
    virtual int get_mixer_state() const = 0;
    virtual bool connect_source(unsigned short panel,
                                const std::shared_ptr<video_mixer_source>& source,
                                const std::shared_ptr<mixer_source>& audio_source) = 0;
    virtual void disconnect_source(unsigned short panel) = 0;
    virtual unsigned short disconnect_all_sources() = 0;
    virtual std::shared_ptr<video_mixer_output_filter> create_consumer_filter(
        unsigned viewer, const VideoResolution& resolution) = 0;
    virtual void UpdateMaxResolution(unsigned viewer, const VideoResolution& resolution) = 0;
    virtual void UpdateMaxResolution(const VideoResolution& resolution) = 0;
    virtual bool is_valid_pane_index(unsigned short pane) const = 0;
    // Both signals use boost's dummy_mutex, which locks nothing, so connecting, disconnecting and
    // emitting must be kept from overlapping by other means. The slot type selects the overload.
    virtual boost::signals2::connection connect(
        unsigned short panel, const layout_resolution_changed::slot_type& slot) = 0;
    virtual boost::signals2::connection connect(
        unsigned short panel, const disconnected_from_layout::slot_type& slot) = 0;

    // Per-pane feeding, from the threads that deliver a source's frames.
    virtual void OnMediaChange(unsigned short pane, const VideoMedia* media) = 0;
    virtual Error OnStart(unsigned short pane) = 0;
    virtual void OnFrame(unsigned short pane, const YUV420Block* frame, unsigned level) = 0;
    virtual void OnStop(unsigned short pane) = 0;

    // An rvalue reference moves nothing by itself: the caller's pointer is emptied only if the
    // implementation takes the layout, so a refused one can stay with the caller.
    virtual bool set_video_layout(std::unique_ptr<VideoLayout>&& layout) = 0;
    // 0xRRGGBB; 0 disables the loudness border.
    virtual void set_loudness_box_color(unsigned rgb) = 0;
};

}  // namespace zor::medialib
