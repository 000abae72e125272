#pragma once

#include <memory>
#include <string>

#include "recording/RecordEventCodec.h"

namespace conference::csta::ccevents {

// The recording notices' record-event codec over RecordEvent::Factory (which
// cannot be the codec itself: its new_instance gives a RecordEvent).
class RecordEventCodec : public recording::RecordEventCodec {
public:
    std::string make_document(const std::string& call_id, int cause) const override;
    std::shared_ptr<recording::RecordEventData> new_instance(const std::string& xml) const override;
};

}  // namespace conference::csta::ccevents
