#include "conference/lync/LyncConferenceService.h"

#include <utility>

#include "conference/InviteSession.h"

namespace conference {

LyncConferenceService::LyncConferenceService(std::string uri) : m_uri(std::move(uri)) {}

LyncConferenceService::~LyncConferenceService() = default;

void LyncConferenceService::OnInviteSessionCreated(const std::shared_ptr<InviteSession>&) {}

}  // namespace conference
