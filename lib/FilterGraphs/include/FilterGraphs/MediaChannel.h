#pragma once

#include "FilterGraphs/RTPGraphEvents.h"
#include "zor/base/NonCopyable.h"
#include "zor/medialib/Error.h"
#include "zor/sip/SdpMediaChannel.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace zor::base {
class SettingsIO;
}
namespace zor::log {
class Category;
}
namespace zor::medialib {
class CombinedStatistics;
class ErrorListener;
class WatchdogManager;
}  // namespace zor::medialib

namespace FilterGraphs {

class RTPGraph;

// One negotiated stream of a call: joins the stream's RTP graph (owned) to a
// codec graph of its kind and, but for text, to a device-side I/O graph.
//
// Start/stop protocol of the concrete channels:
// - receive: the device graph is configured before the RTP graph starts, and
//   the RTP graph stops before the device graph;
// - transmit: the RTP graph starts before the device graph, and the device
//   graph stops first.
// The channel keeps no running state of its own: receiving and transmitting
// are the RTP graph's flags.
//
// Operations come from the media session controller; set_current_bitrate may
// also come from the graph's RTCP thread, so the current bitrate is atomic.
class MediaChannel : private zor::base::NonCopyable, public RTPGraphEvents {
public:
    using SdpFeedbackType = zor::sip::SdpMediaChannel::SdpFeedbackType;
    using HeaderExtensionMap = std::map<std::uint8_t, std::uint8_t>;

    // Takes ownership of `graph` and becomes its transmit-profile listener.
    explicit MediaChannel(RTPGraph* graph);
    // Unregisters, disconnects the graph's network channels, deletes it.
    ~MediaChannel() override;

    virtual RTPGraph* GetRTPGraph();
    virtual const RTPGraph* GetRTPGraph() const;
    // `io` must not be null; reads "VidResolutionAdaptationEnabled" (true).
    virtual void UseSettingsIO(zor::base::SettingsIO* io);
    virtual void SetErrorListener(zor::medialib::ErrorListener* listener);
    virtual void SetWatchdogManager(std::shared_ptr<zor::medialib::WatchdogManager> manager);
    virtual void SetNegotiatedBitRate(std::uint32_t bps);
    // Asks the encoder for min(bps, negotiated); stores it when accepted.
    virtual void set_current_bitrate(std::uint32_t bps, bool force);
    virtual zor::medialib::Error StartReceiving() = 0;
    virtual zor::medialib::Error StartTransmitting() = 0;
    virtual void StopReceiving() = 0;
    virtual void StopTransmitting() = 0;
    virtual void get_statistics(zor::medialib::CombinedStatistics& statistics);
    virtual void rtcp_feedback_type(SdpFeedbackType type);
    virtual void rtp_header_extensions(std::unique_ptr<HeaderExtensionMap>&& extensions);
    virtual void set_sfu_mode(bool enabled);
    virtual void OnRemoteAddressesKnown();
    // False: a channel without an encoder takes no bitrate.
    virtual bool set_encoding_bitrate(std::uint32_t bps);

    // `size` less the IP/UDP/RTP overhead (104) and the transmit SRTP padding.
    std::uint32_t adjust_payload_size(std::uint32_t size) const;
    SdpFeedbackType rtcp_feedback_type() const;

    std::uint32_t GetNegotiatedBitRate() const { return m_negotiatedBitrate.load(); }
    std::uint32_t GetCurrentBitRate() const { return m_currentBitrate.load(); }
    bool IsResolutionAdaptationEnabled() const { return m_resolutionAdaptation; }

protected:
    zor::log::Category& Log() const { return *m_category; }
    zor::base::SettingsIO* Settings() const { return m_settings; }
    zor::medialib::ErrorListener* GetErrorListener() const { return m_errorListener; }
    const std::shared_ptr<zor::medialib::WatchdogManager>& GetWatchdogManager() const {
        return m_watchdogManager;
    }

    // Written by the channels that react to a new maximum transmit bandwidth.
    std::uint32_t m_maxTransmitBandwidth = 0xFFFFFFFFu;

private:
    std::unique_ptr<RTPGraph> m_graph;
    std::unique_ptr<zor::log::Category> m_category;
    std::atomic<std::uint32_t> m_negotiatedBitrate{0};
    std::atomic<std::uint32_t> m_currentBitrate{0};
    zor::base::SettingsIO* m_settings = nullptr;
    zor::medialib::ErrorListener* m_errorListener = nullptr;
    std::shared_ptr<zor::medialib::WatchdogManager> m_watchdogManager;
    bool m_resolutionAdaptation = false;
};

}  // namespace FilterGraphs
