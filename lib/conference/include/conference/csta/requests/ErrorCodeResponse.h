#pragma once

#include <string>

#include "conference/csta/requests/ReasonCodes.h"

namespace conference::csta::requests {

// The CSTA error answer ("CSTAErrorCode") and its mapping onto the reason
// codes. Values of the error enumerations are their positions in the
// ECMA-323 edition 5 schema; -1 stands for another value.
class ErrorCodeResponse {
public:
    // True when the text is well-formed and its root is "CSTAErrorCode";
    // false for any other text, also one that is not XML.
    static bool Is(const std::string& text);

    // The reason of an error answer: the "operation" value, else the
    // "stateIncompatibility" value, else 1 (also for another root or a text
    // that does not parse).
    static KDConferenceConnectionReasonCode ToKDCCRC(const std::string& text);
    static KDParticipantReasonCode ToKDPRC(const std::string& text);
    static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);

    static KDConferenceConnectionReasonCode operation_errors_to_KDCCRC(int value);
    static KDConferenceConnectionReasonCode state_incompatibility_errors_to_KDCCRC(int value);
    static KDParticipantReasonCode operation_errors_to_KDPRC(int value);
    static KDParticipantReasonCode state_incompatibility_errors_to_KDPRC(int value);
    static KDConferenceControlReasonCode operation_errors_to_KDCCLRC(int value);
    static KDConferenceControlReasonCode state_incompatibility_errors_to_KDCCLRC(int value);
};

}  // namespace conference::csta::requests
