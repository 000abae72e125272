#pragma once

#include "zor/medialib/MediaChainProcessor.h"
#include "zor/medialib/RTPInputBase.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace zor::medialib {

class Frame;

// The RTP input of the real-time text stream. It follows one sender: packets
// of another SSRC are dropped (logged once per SSRC) while the followed one
// was heard within kSenderHoldTime; after that silence the next sender takes
// over (announced, and the output restarted). On every media-clock tick it
// takes the packets queued since the last one, groups them into frames by
// RTP time stamp (time stamp 0 included) and pushes every frame it holds,
// oldest first; joining the frames of one message and waiting for its marker
// is the depacketizer's. A frame over kMaxFrameBytes is dropped.
class TextRTPInput : public RTPInputBase, public MediaChainProcessor {
public:
    static constexpr std::chrono::seconds kSenderHoldTime{5};
    static constexpr std::uint32_t kMaxFrameBytes = 64 * 1024;
    // Foreign SSRCs remembered for their one drop log line.
    static constexpr std::size_t kMaxLoggedForeignSsrcs = 16;

    TextRTPInput(MediaStreamType streamType, const std::string& name);
    ~TextRTPInput() override;

    const char* GetFilterName() const override { return "TextRTPInput"; }
    // Registers the payload type; the first one becomes the active one.
    void add_media_properties(const CompressedMedia& media) override;
    // Forgets the followed sender, then enables the base.
    void enable() override;
    void disable() override;
    ssrc_set get_active_ssrc_set(bool all) const override;
    void query_reception_statistics(std::map<std::uint32_t, reception_stats>& out) const override;
    bool is_new_stream(const Packet& packet) const override;
    bool is_ssrc_set_empty() const override;
    bool has_ssrc(std::uint32_t ssrc) const override;
    ssrc_set get_ssrc_set() const override;
    void update_reception_statistics(const Packet& packet) override;
    void on_media_clock_event(media_clock_time_point tick) override;

    // Payload-type switch a downstream callback asks for (second element).
    void process(const request& what) override;

    std::uint32_t get_current_ssrc() const { return currentSsrc.load(std::memory_order_relaxed); }
    std::uint32_t get_frame_count() const { return frameCount; }
    // A copy of the followed sender's record.
    ReceptionStatistics get_statistics() const;

protected:
    // The packet's checks; false (logged) when it is to be dropped.
    bool can_process(const Packet& packet);
    void handle_new_stream(const Packet& packet);
    void reset_playout_stream(const Packet& packet);
    void process(std::shared_ptr<Packet>&& packet);
    void enqueue(std::shared_ptr<Packet>&& packet);
    // Unlinks and returns the oldest frame; null when there is none.
    std::shared_ptr<Frame> dequeue();
    Error playout(Frame& frame);

private:
    void release_frames();
    // Announces the active media and starts the output; false (logged, the
    // record cleared) when either fails.
    bool restart_output();

    std::atomic<std::uint32_t> currentSsrc{0};
    // Arrival of the followed sender's latest packet.
    time_point lastHeard{};
    std::set<std::uint32_t> loggedForeignSsrcs;
    std::shared_ptr<Frame> frames;
    std::uint32_t frameCount = 0;
    // Written on the clock thread, read by the RTCP side too.
    mutable std::mutex statisticsMutex;
    mutable ReceptionStatistics receptionStatistics;
};

}  // namespace zor::medialib
