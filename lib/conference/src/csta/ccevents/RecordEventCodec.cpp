#include "conference/csta/ccevents/RecordEventCodec.h"

#include "conference/csta/ccevents/CSTAEvents.h"

namespace conference::csta::ccevents {

std::string RecordEventCodec::make_document(const std::string& call_id, int cause) const {
    return RecordEvent::Factory::make_document(call_id, cause);
}

std::shared_ptr<recording::RecordEventData> RecordEventCodec::new_instance(
    const std::string& xml) const {
    const std::shared_ptr<RecordEvent> event = RecordEvent::Factory::new_instance(xml);
    if (!event) {
        return nullptr;
    }
    auto data = std::make_shared<recording::RecordEventData>();
    data->monitor_cross_ref_id = event->monitorCrossRefId;
    data->call_id = event->callId;
    data->device_id = event->deviceId;
    data->cause = event->cause;
    return data;
}

}  // namespace conference::csta::ccevents
