#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "zor/medialib/MediaStreamType.h"

namespace zor::medialib {

class Packet;

// Keeps the audio and the video of one call playing in step. One per call,
// shared by the call's RTP inputs, which call it from their own threads.
// Audio is type 1; every other type is the video side.
//
// Media are aligned by their RTP timestamps converted to time when the two
// turn out to share one timestamp base, else by comparing how long each
// medium's single-packet frames wait between arrival and playout. Sender
// reports are not used.
class media_stream_synchronizer {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // The log category is "medialib.lip.sync", followed by "." and the name
    // when one is given.
    explicit media_stream_synchronizer(const std::string& name = std::string());
    ~media_stream_synchronizer();
    media_stream_synchronizer(const media_stream_synchronizer&) = delete;
    media_stream_synchronizer& operator=(const media_stream_synchronizer&) = delete;

    // Keeps the smoothed `average_rtt` as the round-trip time of the side of
    // `type`; the latest measurement `rtt` is not used.
    void on_roundtrip_time(MediaStreamType type, std::chrono::nanoseconds rtt,
                           std::chrono::nanoseconds average_rtt);

    // When the first frame of a new source of group `key` is to play; makes
    // the group on first use (its creation time is this packet's arrival).
    time_point get_initial_playback_time(std::uint64_t key, MediaStreamType type,
                                         const Packet& packet, std::uint32_t clockRate);

    // Updates and returns the playout delay both media are to use.
    // `playbackDelay` is the input's average wait of incomplete frames;
    // `loss` raises the loss compensation (10 ms per 5 s, up to 500 ms) and
    // keeps the delay from falling.
    std::chrono::nanoseconds get_frame_delay(std::uint64_t key, MediaStreamType type,
                                             std::chrono::nanoseconds averageJitter,
                                             std::chrono::nanoseconds playbackDelay, bool loss);
    // The synchronized delay without updating it.
    std::chrono::nanoseconds get_current_frame_delay(std::uint64_t key);
    // For frames of one packet: how much later this medium's playout should
    // move at once (0 for none).
    std::chrono::nanoseconds get_immediate_adjust(std::uint64_t key, MediaStreamType type,
                                                  time_point arrival, time_point playout);

    struct impl;

private:
    std::unique_ptr<impl> m_impl;
};

}  // namespace zor::medialib
