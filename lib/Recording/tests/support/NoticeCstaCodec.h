#pragma once

// A RecordEvent codec for tests against real peers: ECMA-323 edition 5 XML
// written with XmlWriter and read with XmlParser. Only the EventCause values
// the notices use have names here; any other cause reads as index -1.

#include "recording/RecordEventCodec.h"

namespace recording::notice_test {

class CstaRecordEventCodec : public RecordEventCodec {
public:
    static constexpr const char* kNamespace =
        "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
    // Longest document read.
    static constexpr std::size_t kMaxDocument = 64 * 1024;

    std::string make_document(const std::string& call_id, int cause) const override;
    std::shared_ptr<RecordEventData> new_instance(const std::string& xml) const override;
};

}  // namespace recording::notice_test
