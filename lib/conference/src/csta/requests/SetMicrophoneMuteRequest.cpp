/*
 * Turns the text of a SetMicrophoneMute request into an object holding its device, auditory
 * apparatus and mute flag. Factory::is tests only the root element, while Factory::new_instance
 * repeats that test and then reads the fields. Both read the text afresh and turn a BeansException
 * into a logged negative result, so callers see false or null rather than that exception.
 */
#include "conference/csta/requests/SetMicrophoneMuteRequest.h"

#include <utility>

#include "CstaDocuments.h"

namespace conference::csta::requests {

namespace ed5 = detail::ed5;

SetMicrophoneMuteRequest::SetMicrophoneMuteRequest(std::string device,
                                                   std::string auditoryApparatus,
                                                   bool microphoneMuteOn)
    : m_device(std::move(device)),
      m_auditoryApparatus(std::move(auditoryApparatus)),
      m_microphoneMuteOn(microphoneMuteOn) {}

bool SetMicrophoneMuteRequest::Factory::is(const std::string& text) {
    try {
        return detail::Answer(text).RootIs("SetMicrophoneMute");
    } catch (const xmlbeansxx::BeansException& e) {
        detail::Log().Error("%s: Failed to deserialize: %s", "is", e.what());
        return false;
    }
}

// Null means either another root element or text that raised a BeansException; only the second is
// logged.
std::shared_ptr<SetMicrophoneMuteRequest> SetMicrophoneMuteRequest::Factory::new_instance(
    const std::string& text) {
    try {
        const detail::Answer answer(text);
        if (!answer.RootIs("SetMicrophoneMute")) {
            return nullptr;
        }
        const ed5::SetMicrophoneMuteDocument_SetMicrophoneMute request(answer.Root());
        return std::make_shared<SetMicrophoneMuteRequest>(request.getDevice().getStringValue(),
                                                          request.getAuditoryApparatus(),
                                                          request.getMicrophoneMuteOn());
    } catch (const xmlbeansxx::BeansException& e) {
        detail::Log().Error("%s: Failed to deserialize: %s", "new_instance", e.what());
        return nullptr;
    }
}

}  // namespace conference::csta::requests
