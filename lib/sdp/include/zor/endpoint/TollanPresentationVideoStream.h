#pragma once

// The dual-video presentation stream in the form Tollan systems negotiate it:
// an m=control media description.

#include <memory>

#include "zor/endpoint/DualVideoPresentationStream.h"

namespace endpoint {

class TollanPresentationVideoStream : public DualVideoPresentationStream {
public:
    // As the dual-video stream, media name "control".
    TollanPresentationVideoStream(const std::shared_ptr<CodecSettings>& codecSettings,
                                  std::shared_ptr<StreamTransportChannels> channels,
                                  const std::shared_ptr<PerformanceInfo>& performanceInfo);

    // Control (m=control).
    int GetMediaType() const override;
};

}  // namespace endpoint
