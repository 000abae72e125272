#pragma once

#include <memory>
#include <string>

#include "zor/mediadescription/VideoResolution.h"

namespace zor::medialib {

class mixer_panel_output;
class video_mixer_interface;

// A video source that a mixer joins to one of its panels.
class video_mixer_source {
public:
    using VideoResolution = zor::mediadescription::VideoResolution;

    virtual ~video_mixer_source() = default;
    // The output end for this mixer's panel; empty when the source sends none.
    virtual std::shared_ptr<mixer_panel_output> get_mixer_output(
        const std::shared_ptr<video_mixer_interface>& mixer, unsigned short panel) = 0;
    virtual void on_mixer_connected(unsigned mixer_id, unsigned short panel) = 0;
    virtual void on_mixer_disconnected(unsigned mixer_id, unsigned short panel) = 0;
    virtual void on_layout_resolution_changed(unsigned mixer_id, unsigned short panel,
                                              VideoResolution pane_size) = 0;
    // For log texts.
    virtual std::string get_name() const = 0;
};

}  // namespace zor::medialib
