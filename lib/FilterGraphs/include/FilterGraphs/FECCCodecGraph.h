#pragma once

#include "zor/base/NonCopyable.h"
#include "zor/medialib/Error.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zor::medialib {
class Filter;
class FECCDecoderFilter;
class FECCEncoderFilter;
struct Codec;
}  // namespace zor::medialib

namespace FilterGraphs {

class RTPGraph;

// The codec graph of a camera-control stream: the H.224 encoder on the
// transmit side and the decoder on the receive side. The media session
// controller sets its codecs directly.
class FECCCodecGraph : private zor::base::NonCopyable {
public:
    FECCCodecGraph();
    virtual ~FECCCodecGraph();

    // The graph's output takes the encoder; its receive input feeds the decoder.
    void ConnectWith(RTPGraph& graph);
    zor::medialib::Error ConnectDecoderTo(zor::medialib::Filter& filter);
    zor::medialib::Error ConnectToEncoder(zor::medialib::Filter& filter);
    void DisconnectDecoder();
    void DisconnectEncoder();

    void SetDecoderCodecs(const std::vector<zor::medialib::Codec>& codecs);
    const std::vector<zor::medialib::Codec>& GetDecoderCodecs() const;
    void SetFECCPType(std::uint8_t payloadType);
    // The graph accepts exactly the stored decoder codecs.
    void ConfigureDecoding(RTPGraph& graph);
    void ConfigureEncoding();

    zor::medialib::FECCEncoderFilter& GetEncoder();
    zor::medialib::FECCDecoderFilter& GetDecoder();

private:
    struct Members;
    std::unique_ptr<Members> m;
};

}  // namespace FilterGraphs
