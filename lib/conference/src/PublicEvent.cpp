/*
 * Gives public events their log category, "conference.events".
 */
#include "conference/PublicEvent.h"

#include "zor/log/Category.h"

namespace conference {

PublicEvent::PublicEvent() : m_log(zor::log::Category::GetInstance("conference.events")) {}

}  // namespace conference
