#pragma once

// The call as a presentation media control sees it. Every operation goes to
// the call; once the call has gone (Detach) each one does nothing and answers
// false, 0 or none, so a control that outlives its call reaches nothing.
//
// Engine thread only, like the call.

#include <memory>

#include "presentation/PresentationCallControl.h"
#include "zor/base/SequenceGuard.h"

class EndpointCall;

class EndpointCallProxy : public presentation::PresentationCallControl {
public:
    explicit EndpointCallProxy(EndpointCall* call) : m_call(call) {}
    EndpointCallProxy(const EndpointCallProxy&) = delete;
    EndpointCallProxy& operator=(const EndpointCallProxy&) = delete;
    ~EndpointCallProxy() override;

    bool reallocate_transmit_bandwidth() override;
    // Only while the call's media handler is media-active.
    void OnUpdatedMediaSession() override;
    void OnPresentationStoppedBeforeLocalHold() override;
    void SetOfferPresentation(bool offer) override;
    void SetAcceptPresentation(bool accept) override;
    unsigned GetReceiveBandwidth() override;
    unsigned GetTransmitBandwidth() override;
    void Reinvite() override;
    KDMediaMode GetAllowedPresentationMode() override;
    void SetAllowedPresentationMode(KDMediaMode modes) override;
    // False without a media handler.
    bool IsEnoughResourcesForDualVideo() override;
    std::shared_ptr<endpoint::Session> getMediaSession() override;

    // The call; none once detached.
    EndpointCall* GetCall() const { return m_call; }
    void Detach() { m_call = nullptr; }

private:
    EndpointCall* m_call;
    zor::base::SequenceGuard m_sequence;
};
