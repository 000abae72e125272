/*
 * Creates conference info from a conference-info document, with null when the document cannot be
 * read, or as a new record without any document.
 */
#include "conference/lync/ConferenceInfoFactory.h"

#include "conference/ConferenceInfo.h"
#include "conference/lync/ConferenceInfoUtilities.h"

namespace conference::lync {

std::shared_ptr<ConferenceInfo> ConferenceInfoFactory::NewInstance(const std::string& document) {
    return ConferenceInfoUtilities::Deserialize(document);
}

std::shared_ptr<ConferenceInfo> ConferenceInfoFactory::NewInstance() {
    return std::make_shared<ConferenceInfo>();
}

}  // namespace conference::lync
