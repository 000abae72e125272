#pragma once

// The CSTA RecordEvent document (ECMA-323 edition 5) as the recording
// notices write and read it.

#include <memory>
#include <string>

namespace recording {

struct RecordEventData {
    std::string monitor_cross_ref_id;
    // The connection's call id and device id.
    std::string call_id;
    std::string device_id;
    // The EventCause index.
    int cause = 0;
};

class RecordEventCodec {
public:
    // EventCause indexes of "activation" and "earlyStop".
    static constexpr int kCauseActivation = 3;
    static constexpr int kCauseEarlyStop = 40;

    virtual ~RecordEventCodec() = default;

    // The XML text of a RecordEvent whose connection holds `call_id` and
    // whose cause is EventCause `cause`; empty on a serialization failure.
    virtual std::string make_document(const std::string& call_id, int cause) const = 0;
    // Empty when `xml` is not a RecordEvent document or does not parse.
    virtual std::shared_ptr<RecordEventData> new_instance(const std::string& xml) const = 0;
};

}  // namespace recording
