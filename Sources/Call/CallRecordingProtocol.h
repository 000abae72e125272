#pragma once

namespace orvo {

// The recording controls' messages, both optional.
class CallRecordingProtocol {
public:
    virtual ~CallRecordingProtocol() = default;
    virtual void didPressPlayPause() {}
    virtual void didPressStop() {}
};

}  // namespace orvo
