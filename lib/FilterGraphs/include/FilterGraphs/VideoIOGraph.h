#pragma once

#include "FilterGraphs/IOGraph.h"

#include <cstdint>

namespace zor::mediadescription {
struct VideoResolution;
}
namespace zor::medialib {
class CombinedStatistics;
struct Codec;
enum class FecType : std::uint8_t;
}  // namespace zor::medialib

namespace FilterGraphs {

class VideoCodecGraph;

// Device side of a video stream (camera or screen capture, rendering).
class VideoIOGraph : public IOGraph {
public:
    using IOGraph::ConfigureReceiving;
    using IOGraph::ConnectWith;
    using IOGraph::DisconnectFrom;
    using IOGraph::IOGraph;

    virtual void ConnectWith(VideoCodecGraph& graph) = 0;
    virtual void DisconnectFrom(VideoCodecGraph& graph) = 0;
    virtual void ConfigureReceiving(VideoCodecGraph& graph) = 0;
    virtual void SetBitRate(std::uint32_t bps) = 0;
    virtual void SetEncoderCodec(const zor::medialib::Codec& codec) = 0;
    virtual void SetMaximumPayloadSize(std::uint32_t size) = 0;
    virtual void set_maximum_transmit_resolution(
        const zor::mediadescription::VideoResolution& resolution) = 0;
    virtual void SetMaximumFrameRate(std::uint32_t fps) = 0;
    virtual void transmit_iframe(std::uint32_t ssrc) = 0;
    virtual void get_statistics(zor::medialib::CombinedStatistics& statistics) = 0;
    virtual void set_fec_type(zor::medialib::FecType type) = 0;
    virtual void set_fec_ptype(std::uint8_t ptype) const = 0;
    virtual void set_fec_level(std::uint32_t level) = 0;
    virtual void OptimizeDataSharing(bool enabled) = 0;
};

}  // namespace FilterGraphs
