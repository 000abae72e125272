// Reads the input as a JSON object of call properties and applies it to a
// call's information record, then clones the record. Nothing may crash; the
// stream table keeps at most the three streams a property object names,
// every stream keeps its four statistics records, and each byte total keeps
// its KiB counter.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "endpoint/CallInfoProperties.h"
#include "endpoint/EndpointObject.h"
#include "zor/base/json/Reader.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckTable(const EndpointObject::RTPInfo& table) {
    std::size_t streams = 0;
    for (std::size_t type = 0; type < EndpointObject::RTPInfo::kStreamTypeCount; ++type) {
        for (const auto& record : table.row(static_cast<zor::medialib::MediaStreamType>(type))) {
            if (!record) {
                continue;
            }
            ++streams;
            check(record->currentReceiving && record->currentSending && record->totalReceiving &&
                  record->totalSending);
            for (const auto* total : {record->totalReceiving.get(), record->totalSending.get()}) {
                check(total->wireBytes == EndpointObject::KiBytes(total->wireByteTotal));
                check(total->payloadBytes == EndpointObject::KiBytes(total->payloadByteTotal));
            }
        }
    }
    check(streams <= 3);
    check(table.GetCount() <= streams);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zor::base::json::ErrorLog errors;
    const zor::base::json::Object properties = zor::base::json::Reader().readString(text, errors);
    if (!properties.isDefined()) {
        return 0;
    }
    EndpointObject::CallInfo info{zor::medialib::StreamSupportPolicy()};
    EndpointObject::SetCallInfoPropertyValues(info, properties);
    CheckTable(*info.rtpInfo);
    const std::shared_ptr<EndpointObject::CallInfo> copy = info.Clone();
    CheckTable(*copy->rtpInfo);
    check(copy->rtpInfo->GetCount() == info.rtpInfo->GetCount());
    check(copy->callId == info.callId);
    return 0;
}
