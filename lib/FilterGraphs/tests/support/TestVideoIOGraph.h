#pragma once

// The device side of a video stream for tests: 15's pattern generator is
// the camera and a recording sink the screen. Receive playout is paced by a
// 33.3 ms media clock of its own. The encoder settings the channel passes
// are kept for the test to read.

#include <cstdint>
#include <memory>
#include <string>

#include "FilterGraphs/VideoIOGraph.h"
#include "RecordingSinks.h"
#include "zor/mediadescription/VideoResolution.h"

namespace zor::medialib {
class DispatcherClock;
class VideoPatternGenerator;
}  // namespace zor::medialib
namespace zor::net {
class IOChannelDispatcher;
}

namespace FilterGraphs::test {

class TestVideoIOGraph : public VideoIOGraph {
public:
    static constexpr std::int64_t kClockMicros = 33333;

    explicit TestVideoIOGraph(
        const zor::mediadescription::VideoResolution& size, const std::string& name = "test.video",
        zor::medialib::MediaStreamType type = zor::medialib::MEDIA_STREAM_VIDEO, int index = 0);
    ~TestVideoIOGraph() override;

    void ConnectWith(RTPGraph& graph) override;
    void DisconnectFrom(RTPGraph& graph) override;
    void ConfigureReceiving(RTPGraph& graph) override;
    void UnconfigureReceiving(RTPGraph& graph) override;
    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;

    void ConnectWith(VideoCodecGraph& graph) override;
    void DisconnectFrom(VideoCodecGraph& graph) override;
    void ConfigureReceiving(VideoCodecGraph& graph) override;
    void SetBitRate(std::uint32_t bps) override { m_bitrate = bps; }
    void SetEncoderCodec(const zor::medialib::Codec& codec) override;
    void SetMaximumPayloadSize(std::uint32_t size) override { m_payloadSize = size; }
    void set_maximum_transmit_resolution(
        const zor::mediadescription::VideoResolution& resolution) override {
        m_maxResolution = resolution;
    }
    void SetMaximumFrameRate(std::uint32_t fps) override { m_maxFrameRate = fps; }
    void transmit_iframe(std::uint32_t) override { ++m_iframeRequests; }
    void get_statistics(zor::medialib::CombinedStatistics&) override {}
    void set_fec_type(zor::medialib::FecType) override {}
    void set_fec_ptype(std::uint8_t) const override {}
    void set_fec_level(std::uint32_t) override {}
    void OptimizeDataSharing(bool) override {}

    RecordingVideoSink& Sink() { return m_sink; }
    std::uint32_t BitRate() const { return m_bitrate; }
    std::uint32_t MaximumPayloadSize() const { return m_payloadSize; }
    std::uint32_t MaximumFrameRate() const { return m_maxFrameRate; }
    int IframeRequests() const { return m_iframeRequests; }

private:
    std::unique_ptr<zor::net::IOChannelDispatcher> m_sourceThread;
    std::unique_ptr<zor::medialib::VideoPatternGenerator> m_source;
    RecordingVideoSink m_sink;
    std::shared_ptr<zor::medialib::DispatcherClock> m_clock;
    zor::mediadescription::VideoResolution m_maxResolution{0, 0};
    std::uint32_t m_bitrate = 0;
    std::uint32_t m_payloadSize = 0;
    std::uint32_t m_maxFrameRate = 0;
    int m_iframeRequests = 0;
    bool m_receiving = false;
    bool m_transmitting = false;
};

// The best luma PSNR (dB) of `picture` against the first `count` pictures
// of the line-and-box pattern at its size: which of them the encoder kept
// is not known. 0 for an empty picture.
double BestPatternPsnr(const RecordingVideoSink::Picture& picture, unsigned count = 300);

}  // namespace FilterGraphs::test
