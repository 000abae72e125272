#pragma once

// What a presentation control may ask of its call. The call implements it;
// the control keeps a reference and never owns it.

#include <memory>

#include "zor/endpoint/MediaModes.h"

namespace endpoint {
class Session;
}

namespace presentation {

class PresentationCallControl {
public:
    virtual ~PresentationCallControl() = default;

    // Re-divides the call's transmit bandwidth among its streams.
    virtual bool reallocate_transmit_bandwidth() = 0;
    // Tells the call's active media handler that the media session changed.
    virtual void OnUpdatedMediaSession() = 0;
    // Continues the local hold that waited for the presentation to end.
    virtual void OnPresentationStoppedBeforeLocalHold() = 0;
    // Whether the next SDP offers, and whether the call accepts, a
    // presentation stream.
    virtual void SetOfferPresentation(bool offer) = 0;
    virtual void SetAcceptPresentation(bool accept) = 0;
    // kbit/s.
    virtual unsigned GetReceiveBandwidth() = 0;
    virtual unsigned GetTransmitBandwidth() = 0;
    // A re-INVITE on the call's dialog.
    virtual void Reinvite() = 0;
    // The modes (a set of KDMediaMode bits) the call allows for its
    // presentation stream.
    virtual KDMediaMode GetAllowedPresentationMode() = 0;
    virtual void SetAllowedPresentationMode(KDMediaMode modes) = 0;
    // False when the call has no media handler.
    virtual bool IsEnoughResourcesForDualVideo() = 0;
    // May be empty.
    virtual std::shared_ptr<endpoint::Session> getMediaSession() = 0;
};

}  // namespace presentation
