#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/medialib/DynamicVideoLayout.h"
#include "zor/medialib/Pins.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {
class VideoMixer;
class video_mixer_output_filter;
}  // namespace zor::medialib

namespace zor::net {
class IOChannelDispatcher;
}  // namespace zor::net

namespace recording {

// The layout of a recording with `pane_count` panes at 1280x720: pane 0 is
// the whole picture, every further pane a thumbnail on the right edge,
// stacked upwards from the bottom with 2-pixel gaps, drawn as an overlay.
class MediaTimeStamper;

class RecordingVideoLayout : public zor::medialib::DynamicVideoLayout {
public:
    explicit RecordingVideoLayout(int pane_count);
    ~RecordingVideoLayout() override;
};

// Composes the presentation, the incoming main video and the outgoing video
// of a recorded call into one 1280x720 picture sequence at 30 pictures per
// second. The fixed order of the streams, not their arrival, decides the
// panes: the presentation, when present, fills the picture; otherwise the
// incoming video; the outgoing video comes last.
//
// The engine's mixer is bound to one control thread, while attaching and
// detaching happen on the feeding threads; so every call into the mixer's
// control side runs on a dispatcher of this object ("RecVideoMixer").
class VideoMixer : public zor::medialib::IPutBufferPinOwner {
public:
    static constexpr std::uint16_t kNotAttached = 65535;
    static constexpr unsigned kWidth = 1280;
    static constexpr unsigned kHeight = 720;
    static constexpr unsigned kViewer = 1;
    // 90 kHz ticks: one picture every 33.3 ms.
    static constexpr unsigned kPlayoutTicks = 3000;

    struct PinInfo {
        PinInfo(const zor::medialib::IMediaPin* p, const char* n) : pin(p), name(n) {}
        PinInfo(const PinInfo& other) : pin(other.pin), name(other.name), pane(other.pane.load()) {}
        PinInfo& operator=(const PinInfo& other) {
            pin = other.pin;
            name = other.name;
            pane.store(other.pane.load());
            return *this;
        }

        const zor::medialib::IMediaPin* pin;
        const char* name;
        // Read by the callbacks without the lock.
        std::atomic<std::uint16_t> pane{kNotAttached};
    };

    VideoMixer();
    ~VideoMixer() override;
    VideoMixer(const VideoMixer&) = delete;
    VideoMixer& operator=(const VideoMixer&) = delete;

    zor::medialib::PutBufferPin* get_primary_video_pin() { return &m_primary; }
    zor::medialib::PutBufferPin* get_secondary_video_pin() { return &m_secondary; }
    zor::medialib::PutBufferPin* get_outgoing_video_pin() { return &m_outgoing; }

    bool is_our_pin(const zor::medialib::IMediaPin* pin) const;
    // Throw std::out_of_range for a pin that is not one of the three.
    const PinInfo& get_pin_info(const zor::medialib::IMediaPin* pin) const;
    PinInfo& get_pin_info(const zor::medialib::IMediaPin* pin);
    // The pin's pane, attaching the pin first when it is not attached.
    std::uint16_t get_pane(const zor::medialib::IMediaPin* pin);

    // Starts the composed output into `target`; nothing when connected.
    void connect_outbound(zor::medialib::PutBufferPin* target);
    // Stops and removes the output (the target gets its stop first);
    // nothing when not connected.
    void disconnect_outbound();

    std::uint16_t attach_channel(const zor::medialib::IMediaPin* pin);
    void detach_channel(const zor::medialib::IMediaPin* pin);

    zor::medialib::Error OnMediaChange(zor::medialib::IMediaPin* pin,
                                       const zor::medialib::Media& media) override;
    zor::medialib::Error OnStart(zor::medialib::IMediaPin* pin) override;
    void OnStop(zor::medialib::IMediaPin* pin) override;
    zor::medialib::Error OnFrame(zor::medialib::IPutBufferPin* pin, mem_block* block) override;

    // For tests: the installed layout's panes in order, with the stream each
    // shows ("-" for none), and the output's clock dispatcher (null while not
    // connected).
    struct PaneView {
        std::string name;
        unsigned left, top, right, bottom;
    };
    std::vector<PaneView> GetPanesForTest();
    zor::net::IOChannelDispatcher* GetOutputDispatcherForTest();
    zor::medialib::VideoMixer& GetMixerForTest() { return *m_mixer; }

private:
    // The caller holds m_lock.
    void update_layout();
    std::uint16_t set_attached(const zor::medialib::IMediaPin* pin, bool attached);

    // Declared first so that it ends last: the mixer's control calls run on it.
    std::unique_ptr<zor::net::IOChannelDispatcher> m_control;
    zor::log::Category& m_category;
    zor::medialib::PutBufferPin m_primary;
    zor::medialib::PutBufferPin m_secondary;
    zor::medialib::PutBufferPin m_outgoing;
    std::shared_ptr<zor::medialib::VideoMixer> m_mixer;
    std::shared_ptr<zor::medialib::video_mixer_output_filter> m_consumer;
    // Between the consumer and the target: a picture is stamped with the
    // start of the interval it was composed in.
    std::unique_ptr<MediaTimeStamper> m_stamper;
    std::vector<PinInfo> m_pins;
    std::map<const zor::medialib::IMediaPin*, PinInfo*> m_pinMap;
    std::mutex m_lock;
    // The panes of the layout installed last (under m_lock).
    std::vector<zor::medialib::pane> m_installed;
    // Serialises connect_outbound and disconnect_outbound.
    std::mutex m_outputLock;
};

}  // namespace recording
