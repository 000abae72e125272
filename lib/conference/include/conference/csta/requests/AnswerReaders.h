#pragma once

// The readers of an answer that carries nothing but its root element, shared
// by the request classes' Response: Is(text) tests the root (false for a
// text that does not parse); ToKDPRC and ToKDCCLRC give 0 for the root, the
// mapped reason of a CSTA error answer, 3 or 2 for another document and, for
// a text that does not parse, the request's failure code or 1.
#include <string>

#include "conference/csta/requests/ReasonCodes.h"

namespace conference::csta::requests {

namespace detail {
bool RootIs(const std::string& text, const char* name);
KDParticipantReasonCode ReadKDPRC(const char* reader, const std::string& text, const char* root,
                                  KDParticipantReasonCode failure);
KDConferenceControlReasonCode ReadKDCCLRC(const char* reader, const std::string& text,
                                          const char* root);
}  // namespace detail

template <const char* Root>
struct RootAnswer {
    static bool Is(const std::string& text) { return detail::RootIs(text, Root); }
};

template <const char* Root, KDParticipantReasonCode Failure>
struct ParticipantAnswer : RootAnswer<Root> {
    static KDParticipantReasonCode ToKDPRC(const std::string& text) {
        return detail::ReadKDPRC("ToKDPRC", text, Root, Failure);
    }
};

template <const char* Root>
struct ControlAnswer : RootAnswer<Root> {
    static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text) {
        return detail::ReadKDCCLRC("ToKDCCLRC", text, Root);
    }
};

template <const char* Root, KDParticipantReasonCode Failure>
struct ParticipantAndControlAnswer : ParticipantAnswer<Root, Failure> {
    static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text) {
        return detail::ReadKDCCLRC("ToKDCCLRC", text, Root);
    }
};

}  // namespace conference::csta::requests
