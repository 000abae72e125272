#include "conference/Participant.h"

#include "conference/Utils.h"

namespace conference {

Participant::Participant(const std::shared_ptr<Conference>& conference, const std::string&,
                         const std::string& displayName, bool isSelf, bool isMaintainance,
                         bool isHighPriority)
    : m_conference(conference), m_id(Utils::GenerateRandom()), m_isSelf(isSelf) {
    m_user.displayName = displayName;
    m_user.isMaintainance = isMaintainance;
    m_user.isHighPriority = isHighPriority;
}

}  // namespace conference
