#pragma once

// A presentation stream whose sending and receiving the call's presentation
// control (BFCP floor control or SIP dual video) pauses and releases as
// presentations start and stop. Both directions start paused.

#include <memory>

#include "zor/endpoint/PresentationVideoStream.h"

namespace endpoint {

class DualVideoPresentationStream : public PresentationVideoStream {
public:
    // As the presentation stream, both directions paused, media name "video".
    DualVideoPresentationStream(const std::shared_ptr<CodecSettings>& codecSettings,
                                std::shared_ptr<StreamTransportChannels> channels,
                                const std::shared_ptr<PerformanceInfo>& performanceInfo);

    // The base's answer, and false while the direction is paused.
    bool IsActuallySending() const override;
    bool IsActuallyReceiving() const override;

    bool IsReceivingPaused() const { return m_receivingPaused; }
    void SetReceivingPaused(bool paused) { m_receivingPaused = paused; }
    bool IsSendingPaused() const { return m_sendingPaused; }
    void SetSendingPaused(bool paused) { m_sendingPaused = paused; }

private:
    bool m_receivingPaused = true;
    bool m_sendingPaused = true;
};

}  // namespace endpoint
