/*
 * Replaces the device end of a video channel with a graph that does no media work and writes down
 * the calls it gets. Most methods append a line of text to one shared list, so a test can check
 * their order across methods. Some values also go, or go only, into typed fields. The codec
 * graph's address is kept from connection to disconnection, and the rate and resolution setters
 * look through it to see that graph's state at the moment of the call.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FilterGraphs/VideoCodecGraph.h"
#include "FilterGraphs/VideoIOGraph.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/FecType.h"
#include "zor/medialib/MediaStreamType.h"

namespace FilterGraphs::test {

// A device-side video graph that records what the channel asks of it; each
// encoder change notes whether the codec graph's black-frame-upon-stop was
// off at that moment ("bf-off").
class VcgFakeVideoIOGraph : public VideoIOGraph {
public:
    VcgFakeVideoIOGraph() : VideoIOGraph("fake.video", zor::medialib::MEDIA_STREAM_VIDEO, 0) {}

    void ConnectWith(RTPGraph&) override { calls.push_back("ConnectWith(rtp)"); }
    void DisconnectFrom(RTPGraph&) override { calls.push_back("DisconnectFrom(rtp)"); }
    void ConfigureReceiving(RTPGraph&) override { calls.push_back("ConfigureReceiving(rtp)"); }
    void UnconfigureReceiving(RTPGraph&) override { calls.push_back("UnconfigureReceiving(rtp)"); }
    // The call is recorded before the result is returned, so a test that sets a failing result
    // still sees the attempt in the list.
    zor::medialib::Error StartReceiving() override {
        calls.push_back("StartReceiving");
        return start_receiving_result;
    }
    zor::medialib::Error StartTransmitting() override {
        calls.push_back("StartTransmitting");
        return start_transmitting_result;
    }
    void StopReceiving() override { calls.push_back("StopReceiving"); }
    void StopTransmitting() override { calls.push_back("StopTransmitting"); }
    void ConnectWith(VideoCodecGraph& graph) override {
        // From here on Bracket() reads this graph, so it must stay alive until DisconnectFrom
        // clears the pointer.
        codec = &graph;
        calls.push_back("ConnectWith(codec)");
    }
    void DisconnectFrom(VideoCodecGraph&) override {
        codec = nullptr;
        calls.push_back("DisconnectFrom(codec)");
    }
    void ConfigureReceiving(VideoCodecGraph&) override {
        calls.push_back("ConfigureReceiving(codec)");
    }
    void SetBitRate(std::uint32_t bps) override {
        calls.push_back("SetBitRate " + std::to_string(bps) + Bracket());
        // The bare number is kept as well, so tests can compare rates without parsing the text.
        bitrates.push_back(bps);
    }
    void SetEncoderCodec(const zor::medialib::Codec&) override {
        calls.push_back("SetEncoderCodec");
    }
    // Only the last size is kept and no line is added to `calls`, so the order of this call can't
    // be checked.
    void SetMaximumPayloadSize(std::uint32_t size) override { payload_size = size; }
    void set_maximum_transmit_resolution(const zor::mediadescription::VideoResolution& r) override {
        calls.push_back("set_maximum_transmit_resolution " + std::to_string(r.width) + "x" +
                        std::to_string(r.height) + Bracket());
    }
    void SetMaximumFrameRate(std::uint32_t fps) override {
        calls.push_back("SetMaximumFrameRate " + std::to_string(fps) + Bracket());
    }
    // Requests are kept by SSRC in a list of their own; their place among the other calls isn't
    // recorded.
    void transmit_iframe(std::uint32_t ssrc) override { iframes.push_back(ssrc); }
    void get_statistics(zor::medialib::CombinedStatistics&) override {
        calls.push_back("get_statistics");
    }
    void set_fec_type(zor::medialib::FecType) override {}
    void set_fec_ptype(std::uint8_t) const override {}
    void set_fec_level(std::uint32_t level) override { fec_levels.push_back(level); }
    void OptimizeDataSharing(bool) override {}

    // With a codec graph connected and its black frame off, SetBitRate(500000) is logged as
    // "SetBitRate 500000 bf-off". The suffix is missing both when the black frame is on and when
    // no codec graph is connected, so a bare line alone doesn't tell these apart.
    std::string Bracket() const {
        return codec != nullptr && !codec->black_frame_upon_stop_enabled() ? " bf-off" : "";
    }

    VideoCodecGraph* codec = nullptr;
    std::vector<std::string> calls;
    std::vector<std::uint32_t> bitrates;
    std::vector<std::uint32_t> iframes;
    std::vector<std::uint32_t> fec_levels;
    std::uint32_t payload_size = 0;
    // Both results start as Success; a test overwrites one to see how the channel deals with a
    // start that fails.
    zor::medialib::Error start_receiving_result = zor::medialib::Error::Success;
    zor::medialib::Error start_transmitting_result = zor::medialib::Error::Success;
};

}  // namespace FilterGraphs::test
