#include "conference/ConferenceException.h"

namespace conference {

const char* const IncompatibleConferenceServiceTypeException::g_strErrorMessage =
    "Incompatible conference service type";
const char* const IllegalConferenceStateException::g_strErrorMessage =
    "The operation can not be executed in current state of the conference";
const char* const ParticipantAlreadyExistsException::g_strErrorMessage =
    "The participant already exists in the conference collection";
const char* const ItemNotFoundInCollectionException::g_strErrorMessage =
    "Item not found in the collection";
const char* const IllegalParticipantStateException::g_strErrorMessage =
    "The operation can not be executed in current state of the participant";
const char* const OtherConferenceInCreatingStateException::g_strErrorMessage =
    "Other conference in creating state";
const char* const UnsupportedServiceTypeException::g_strErrorMessage = "Unsupported service type";
const char* const IllegalCallStateForEscalationException::g_strErrorMessage =
    "The call can not be escalated into conference in current state. The valid states is: "
    "ESTABLISHED, RECV_RINGING, RECV_ACCEPTING, RECV_PREPARING";
const char* const IllegalCallState::g_strErrorMessage =
    "The operation can not be executed in current state of the conference call";
const char* const PrivilegeViolationException::g_strErrorMessage =
    "The operation can not be executed due to privilege violation";
const char* const ParticipantIsAConferenceException::g_strErrorMessage =
    "Operation is not allowed for remote conference call";
const char* const ConferenceURINotFoundException::g_strErrorMessage = "Conference URI not found";

}  // namespace conference
