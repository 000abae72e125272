#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/MSVideoSourceInfo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace zor::medialib {

class MSVSRPacket;
class MSVideoSourceSendManager;
class RtcpController;
class video_constraints_listener;

// The frame rate of a request entry's bitmask: its highest known bit (0x40
// 60 fps down to 0x01 7 fps); 0 when none is set.
unsigned MSVideoSourceFrameRate(std::uint32_t bitmask);

// The RTCP controller's side of Microsoft video source requests: passes the
// peer's requests (repetitions dropped) to the video constraints listener,
// and collects what the media graph says about local video for the
// Microsoft adapter's send manager.
//
// Threads: set_video_source_info, set_source_requests_enabled and the
// read-only accessors may be called from any thread; everything else runs
// on the controller's dispatcher.
class MSVideoSourceRequestHandler {
public:
    using VideoResolution = zor::mediadescription::VideoResolution;

    static constexpr std::size_t kRequestSlots = 200;
    static constexpr int kMaxSpareNodes = 100;

    // Installs itself as the controller's video source request handler and
    // removes itself when destroyed, so it must not outlive the controller.
    explicit MSVideoSourceRequestHandler(RtcpController& controller);
    ~MSVideoSourceRequestHandler();
    MSVideoSourceRequestHandler(const MSVideoSourceRequestHandler&) = delete;
    MSVideoSourceRequestHandler& operator=(const MSVideoSourceRequestHandler&) = delete;

    // Not owned; without one incoming requests are dropped.
    void set_video_constraints_listener(video_constraints_listener* listener) {
        m_listener = listener;
    }
    void OnMSVideoSourceRequest(const MSVSRPacket* packet);

    // Any thread.
    void set_video_source_info(const MSVideoSourceInfo& info);
    // Set by the Microsoft adapter's start for a video stream with SRC or
    // X-ART feedback; cleared when the controller chooses its adapter or stops.
    void set_source_requests_enabled(bool enabled) {
        m_enabled.store(enabled, std::memory_order_relaxed);
    }
    bool source_requests_enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    bool source_requests_may_be_sent() const { return m_maySend.load(std::memory_order_relaxed); }
    VideoResolution max_incoming_resolution() const;
    std::uint32_t frame_rate() const { return m_frameRate.load(std::memory_order_relaxed); }
    double macroblock_processing_rate() const {
        return m_macroblockRate.load(std::memory_order_relaxed);
    }

    // The adapter's timer step: moves the macroblock rate, frame rate,
    // renderer size (renderer_override when given, else the maximum incoming
    // resolution), force flag and queued source sizes into the manager.
    // Bitrate, losses level and codec stay with the adapter.
    void transfer_to(MSVideoSourceSendManager& manager,
                     std::optional<VideoResolution> renderer_override = std::nullopt);

    // Queued source sizes now and spare nodes kept.
    int queued_count() const { return m_pendingCount.load(std::memory_order_relaxed); }
    int spare_count() const { return m_spareCount.load(std::memory_order_relaxed); }

private:
    struct size_node {
        std::int32_t id = 0;
        VideoResolution size;
        size_node* next = nullptr;
    };
    struct request_slot {
        std::uint32_t msi = 0;
        std::uint64_t fingerprint = 0;
        bool used = false;
    };

    size_node* take_spare();
    void release(size_node* node);
    static void free_list(size_node* node);
    static std::uint64_t pack(VideoResolution size) {
        return std::uint64_t{size.width} << 32 | size.height;
    }

    RtcpController& m_controller;
    video_constraints_listener* m_listener = nullptr;
    std::array<request_slot, kRequestSlots> m_slots{};

    std::atomic<std::uint64_t> m_maxIncoming{0};
    std::atomic<std::uint32_t> m_frameRate{zor::mediadescription::MAX_FPS};
    std::atomic<double> m_macroblockRate{0};
    std::atomic<bool> m_force{false};
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_maySend{false};

    // Producers push on m_pending; the consumer takes the whole stack.
    std::atomic<size_node*> m_pending{nullptr};
    std::atomic<int> m_pendingCount{0};
    std::atomic<size_node*> m_spare{nullptr};
    std::atomic<int> m_spareCount{0};

    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
