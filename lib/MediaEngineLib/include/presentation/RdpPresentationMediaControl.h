#pragma once

// The presentation control of an application-sharing (RDP) call: no token,
// no re-INVITE. The local presentation is active as soon as it starts; the
// incoming one follows the presentation stream after each renegotiation,
// limited by the receive bandwidth.

#include "presentation/PresentationMediaControl.h"

namespace presentation {

class RdpPresentationMediaControl : public PresentationMediaControl {
public:
    explicit RdpPresentationMediaControl(PresentationCallControl& callControl);

    PresentationMediaControlType GetType() const override {
        return PresentationMediaControlType::RDP;
    }
    void OnSessionUpdated() override;
    // 220 kbit/s of transmit bandwidth or more.
    bool is_enough_resources() override;

protected:
    bool OnStartOutgoingPresentation() override;
    bool OnStopOutgoingPresentation(KDPresentationReasonCode rc) override;
    void OnPresentationStatesChanged(KDPresentationState incoming, KDPresentationState outgoing,
                                     KDPresentationReasonCode rc) override;

private:
    zor::log::Category& m_log;
};

}  // namespace presentation
