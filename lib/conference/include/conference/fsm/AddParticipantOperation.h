#pragma once

// An operation that adds a participant: by inviting it or by transferring
// an existing call into the conference.

#include <cstdint>
#include <memory>

#include "conference/fsm/ParticipantOperation.h"

class EndpointCall;

namespace conference::fsm {

class AddParticipantOperation : public ParticipantOperation {
public:
    // How the participant is invited.
    enum InviteMethod : std::int32_t {
        // The focus calls the participant.
        DialOut = 1,
        // The client sends the participant a conferencing invitation.
        ApplicationInvitation = 2,
        // The invitation, then the dial-out.
        InvitationThenDialOut = 3,
        // The participants' operation manager decides.
        NotChosen = 4,
    };

    using ParticipantOperation::ParticipantOperation;

    virtual bool IsCallTransfer() const { return false; }
    virtual std::shared_ptr<EndpointCall> GetTransferredCall() const { return nullptr; }
    virtual InviteMethod GetInviteMethod() const { return NotChosen; }

    // Executed only while the conference is Active.
    bool IsWaitsForActive() const { return m_waitsForActive; }
    void SetWaitsForActive(bool waits) { m_waitsForActive = waits; }
    bool IsOfferAudio() const { return m_offerAudio; }
    void SetOfferAudio(bool offer) { m_offerAudio = offer; }
    bool IsOfferVideo() const { return m_offerVideo; }
    void SetOfferVideo(bool offer) { m_offerVideo = offer; }

private:
    bool m_waitsForActive = false;
    bool m_offerAudio = false;
    bool m_offerVideo = false;
};

}  // namespace conference::fsm
