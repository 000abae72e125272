#pragma once

#include "zor/medialib/RTPInputBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zor::medialib {

class Frame;

// The RTP input of media over one TCP connection (RFC 4571 framing below).
// The transport delivers in order and without loss, so this input follows
// one source, restarts the decoder chain when a new source begins and hands
// every packet downstream as a frame of its own on the next clock tick: no
// jitter queue, no reordering, no loss accounting.
class TcpRtpInput : public RTPInputBase {
public:
    // Packets taken from the hand-over queue per tick.
    static constexpr unsigned kPacketsPerTick = 100;

    TcpRtpInput(MediaStreamType streamType, const std::string& name);
    ~TcpRtpInput() override;

    const char* GetFilterName() const override { return "TcpRtpInput"; }
    void add_media_properties(const CompressedMedia& media) override;
    void enable() override;
    void disable() override;
    ssrc_set get_active_ssrc_set(bool all) const override;
    void query_reception_statistics(std::map<std::uint32_t, reception_stats>& out) const override;
    bool is_ssrc_set_empty() const override;
    bool has_ssrc(std::uint32_t ssrc) const override;
    ssrc_set get_ssrc_set() const override;
    void update_reception_statistics(const Packet& packet) override;
    void on_media_clock_event(media_clock_time_point tick) override;
    void take_packets(unsigned most) override;

    std::uint32_t get_frame_count() const { return frame_count; }
    std::uint32_t get_current_ssrc() const { return current_ssrc.load(std::memory_order_relaxed); }
    // A copy of the current source's record.
    ReceptionStatistics get_statistics() const;

protected:
    void process(const std::shared_ptr<Packet>& packet);
    void EnqueuePacket(const std::shared_ptr<Packet>& packet);
    std::shared_ptr<Frame> DequeueFrame();
    void PlayoutFrame(Frame& frame);

    std::shared_ptr<Frame> first_frame;
    std::uint32_t frame_count = 0;
    std::atomic<std::uint32_t> current_ssrc{0};
    // Also read by the RTCP controller's thread.
    mutable std::mutex statistics_mutex;
    mutable ReceptionStatistics statistics;
    std::uint32_t last_timestamp = 0;
    std::int64_t last_media_time = 0;
    time_point last_packet_arrival{};

private:
    void empty_queue();
    Frame* last_frame = nullptr;
};

}  // namespace zor::medialib
