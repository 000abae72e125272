#include "conference/User.h"

namespace conference {

std::string User::ToString() const {
    std::string text = "DisplayName: " + displayName;
    if (identity) {
        text += "\nIdentity: " + identity->ToString();
    }
    if (privilege) {
        text += "\nPrivilege: " + privilege->ToString();
    }
    text += "\nState: " + std::to_string(state);
    text += "\nReasonCode: " + std::to_string(reasonCode);
    text += isMaintainance ? "\nIsMaintainance: 1" : "\nIsMaintainance: 0";
    text += isHighPriority ? "\nIsHighPriority: 1" : "\nIsHighPriority: 0";
    text += "\nMediaSessions: ";
    for (const auto& session : mediaSessions) {
        text += '\n';
        text += session->ToString();
    }
    return text;
}

}  // namespace conference
