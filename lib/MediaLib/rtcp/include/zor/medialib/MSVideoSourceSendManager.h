#pragma once

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/PayloadClass.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/net/EngineClock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// What this side asks a Microsoft peer to send (outgoing video source
// requests), one request per requested source, rebuilt when the inputs change
// and repeated on a fixed schedule. Runs on the RTCP controller's dispatcher.
class MSVideoSourceSendManager {
public:
    using VideoResolution = zor::mediadescription::VideoResolution;
    using policy_source = std::function<std::unique_ptr<ResolutionPolicy>(
        PayloadClass cls, std::shared_ptr<CodecOption> option, const AspectRatio& aspect)>;
    using send_slot = std::function<void(const RtcpPacket& packet)>;

    // Sent at once, then 3 more times at least kFastInterval apart, then 4
    // more at least kSlowInterval apart.
    static constexpr std::uint32_t kFastSends = 4;
    static constexpr std::uint32_t kTotalSends = 8;
    static constexpr auto kFastInterval = std::chrono::nanoseconds(189'999'999);
    static constexpr auto kSlowInterval = std::chrono::seconds(3);
    static constexpr std::uint32_t kEntryFrameRate = 25;
    static constexpr std::uint32_t kPolicyFrameRate = 15;
    static constexpr std::uint32_t kMaxLossesLevel = 7;

    explicit MSVideoSourceSendManager(zor::log::Category& category,
                                      policy_source policies = codec_resolution_policy);

    void enable() { m_enabled = true; }
    bool is_enabled() const { return m_enabled; }

    void set_active_codec(std::uint8_t payload_type, PayloadClass cls);
    void set_macroblock_processing_rate(double rate);
    void set_losses_level(std::uint32_t level);
    void set_bitrate(std::uint32_t kbps);
    // A lower maximum also lowers the current bitrate.
    void set_max_bitrate(std::uint32_t kbps);
    void set_frame_rate(std::uint32_t fps);
    // Zero width or height removes the source.
    void set_source_size(std::uint32_t source_id, VideoResolution size);
    // Every request is rebuilt, with a key frame wanted, at the next send_updates.
    void rebuild_all() { m_rebuildAll = true; }

    // Builds and sends what is due; true when a packet went to send.
    bool send_updates(std::uint32_t sender_ssrc,
                      const std::map<std::uint8_t, PayloadClass>& payload_types,
                      const send_slot& send);

    VideoResolution get_max_incoming_resolution(VideoResolution size, const AspectRatio& aspect,
                                                PayloadClass cls, std::uint32_t frame_rate) const;
    VideoResolution get_max_incoming_resolution(VideoResolution size, PayloadClass cls) const;
    static AspectRatio get_aspect_ratio(VideoResolution size, PayloadClass cls);

    std::uint32_t bitrate() const { return m_bitrate; }
    std::uint32_t request_counter() const { return m_requestCounter; }
    std::size_t source_count() const { return m_sources.size(); }
    // The request of a source as it stands; null when there is no such source.
    const MSVSRPacket* request_of(std::uint32_t source_id) const;

private:
    struct source_state {
        MSVSRPacket request{0, 0, 0, false};
        std::uint32_t sent = 0;
        zor::net::EngineClock::time_point last_sent{};
        VideoResolution requested;
        VideoResolution active_size;
        std::shared_ptr<const std::string> log_text;
    };

    void rebuild(std::uint32_t source_id, source_state& source, std::uint32_t sender_ssrc,
                 const std::map<std::uint8_t, PayloadClass>& payload_types,
                 zor::net::EngineClock::time_point now);
    bool send_due(source_state& source, const send_slot& send,
                  zor::net::EngineClock::time_point now);
    std::uint16_t next_request_id();

    bool m_enabled = false;
    std::uint32_t m_requestCounter = 0;
    bool m_rebuildAll = false;
    bool m_recheckSizes = false;
    bool m_bitrateChanged = false;
    PayloadClass m_activeClass = PayloadClass::NONE;
    std::uint8_t m_activePayloadType = 255;
    std::uint32_t m_maxBitrate = 0xFFFFFFFF;
    std::uint32_t m_bitrate = 0;
    double m_macroblockRate = 0;
    std::int32_t m_macroblockRate16 = 0;
    std::uint32_t m_lossesLevel = 0;
    std::uint32_t m_frameRate = zor::mediadescription::MAX_FPS;
    std::map<std::uint32_t, source_state> m_sources;
    zor::log::Category& m_category;
    policy_source m_policies;
};

}  // namespace zor::medialib
