#pragma once

// Where calls' information records are written: the call log writes them
// asynchronously, inserting a new row or updating the row it gave before.

#include <cstdint>
#include <functional>
#include <memory>

namespace EndpointObject {
struct CallInfo;
}

namespace calllog {

class CallLog {
public:
    using Completion = std::function<void(bool succeeded, std::int64_t rowId)>;

    virtual ~CallLog() = default;
    // Inserts the record (row id 0) or updates its row, asynchronously;
    // `done` gets the outcome and the row id.
    virtual void SaveOrUpdate(const std::shared_ptr<EndpointObject::CallInfo>& record,
                              std::int64_t rowId, Completion done) = 0;
};

}  // namespace calllog
