#pragma once

#include "zor/base/sig.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/LetterBoxMode.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/VideoTarget.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>

namespace zor::base {
class SettingsIO;
}

namespace zor::medialib {

class UiExecutor;
struct VideoPlaybackInfo;

struct window_size_changed_tag {};
using window_size_changed_sig = zor::base::sig<void(unsigned, unsigned), window_size_changed_tag>;

// The filter at the end of a shown video stream: converts I420 frames to
// R,G,B,A on a worker thread of its own and hands each picture to a
// GLVideoLayer on the UI thread (through `ui`), attached to the target's
// view. Every operation but the constructor, GetFilterName and
// load_knowledge returns once its work has run on the worker thread. At
// most one converted picture waits for the UI thread: a newer one replaces
// it and the replaced one counts as skipped. Posts to the UI thread are
// guarded: a picture by its start (a stopped start's pictures are dropped),
// layer work by the renderer's life; only the detach at destruction runs
// after it, holding the layer and view it uses. A target of kind consumer
// (MakeConsumerTarget) also gets each I420 frame of a started renderer, as
// it comes, on the worker thread (VideoFrameConsumer).
class VideoRenderer : public Filter, public IPutBufferPinOwner {
public:
    explicit VideoRenderer(std::shared_ptr<UiExecutor> ui);
    ~VideoRenderer() override;

    const char* GetFilterName() const override { return "VideoRenderer"; }
    void load_knowledge(const zor::base::SettingsIO& settings);

    void set_video_target(const VideoTarget& target, LetterBoxMode mode);
    void reset_video_target();
    // Only a set target of type window or consumer connects; else an empty
    // connection. A consumer target without a view announces the size of the
    // pictures its consumer gets.
    boost::signals2::connection connect(const VideoTarget& target,
                                        const window_size_changed_sig::slot_type& slot);
    void fill_playback_info(VideoPlaybackInfo& info);

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    struct FrameCounts {
        std::uint64_t total = 0;
        std::uint64_t skipped = 0;
    };
    // Frames offered and skipped since the last start.
    FrameCounts GetFrameCounts();

    class Impl;
    class OpenGL;

private:
    PutBufferPin m_in{this};
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zor::medialib
