#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <thread>

#include "FilterGraphs/MediaChannel.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FecType.h"

namespace zor::medialib {
class VideoBitrateChangeListener;
class video_constraints_listener;
struct Codec;
}  // namespace zor::medialib

namespace FilterGraphs {

class VideoCodecGraph;
class VideoIOGraph;

// The media channel of a video stream: its RTP graph (owned by the base), a
// video codec graph it owns and the device-side graph the controller attaches.
// Encoder settings go to the codec graph first, then to the device graph;
// every encoder reconfiguration is bracketed by black-frame-upon-stop off/on,
// so a restarted encoder does not show a black picture.
class VideoChannel : public MediaChannel {
public:
    using VideoResolution = zor::mediadescription::VideoResolution;

    static constexpr std::uint32_t kDefaultPayloadSize = 1400;

    // `flag` false (every creator): offers the codec graph a forwarder of
    // source-resolution changes to the RTP graph.
    VideoChannel(RTPGraph* graph, bool flag);
    ~VideoChannel() override;

    void OnTransmitSRTPProfileChanged(RTPGraph* graph) override;
    void UseSettingsIO(zor::base::SettingsIO* io) override;
    void SetErrorListener(zor::medialib::ErrorListener* listener) override;
    void SetNegotiatedBitRate(std::uint32_t bps) override;
    void set_current_bitrate(std::uint32_t bps, bool force) override;
    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;
    void get_statistics(zor::medialib::CombinedStatistics& statistics) override;
    bool set_encoding_bitrate(std::uint32_t bps) override;

    virtual void SetEncoderCodec(const zor::medialib::Codec& codec);
    virtual void SetMaximumFrameRate(std::uint32_t fps);
    virtual void SetBitrateChangeListener(zor::medialib::VideoBitrateChangeListener*) {}
    virtual void SetConstraintsListener(zor::medialib::video_constraints_listener*) {}
    virtual void SetMute(bool mute);
    virtual void OnConfigureDecoding() = 0;
    virtual void OnUnconfigureDecoding() = 0;

    void SetVideoIOGraph(const std::shared_ptr<VideoIOGraph>& graph);
    void UpdateMaximumPayloadSize();
    void rtp_payload_max_size(std::uint32_t bytes);
    void set_minimum_transmit_resolution(const VideoResolution& r);
    void set_maximum_transmit_resolution(const VideoResolution& r);
    void set_presentation_max_fs(std::uint32_t macroblocks);
    void transmit_iframe(std::uint32_t id);
    VideoResolution GetTransmitResolution() const;
    void fec_type(zor::medialib::FecType type);
    zor::medialib::FecType fec_type() const { return m_fecType; }
    void fec_ptype(std::uint8_t payload_type);
    void resend_vsr();
    void on_rendering_resolution_changed(std::uint32_t width, std::uint32_t height);

    VideoCodecGraph& GetCodecGraph() const { return *m_codecGraph; }
    const std::shared_ptr<VideoIOGraph>& GetVideoIOGraph() const { return m_ioGraph; }

    // min(maximum transmit bandwidth, negotiated bitrate); 0 with nothing
    // negotiated.
    std::uint32_t transmit_ceiling() const;

protected:
    // Brackets an encoder reconfiguration.
    void BlackFrameOff();
    void BlackFrameOn();
    // The transmit start from the device-graph check on.
    zor::medialib::Error StartTransmittingMedia();
    void ApplyPayloadSize();
    // True inside SetNegotiatedBitRate's base call, on its thread.
    bool StoringNegotiated() const;

private:
    zor::medialib::FecType m_fecType{};
    std::uint32_t m_payloadSize = kDefaultPayloadSize;
    std::shared_ptr<VideoIOGraph> m_ioGraph;
    std::unique_ptr<VideoCodecGraph> m_codecGraph;
    // The thread on which the base is storing a negotiated bitrate: its
    // set_current_bitrate call from there is not applied. Feedback on other
    // threads goes on as usual.
    std::atomic<std::thread::id> m_storingNegotiated{};
};

}  // namespace FilterGraphs
