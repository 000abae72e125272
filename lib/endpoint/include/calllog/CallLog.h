#pragma once

// Where calls' information records are written: the call log writes them
// asynchronously, inserting a new row or updating the row it gave before.

#include <cstdint>
#include <memory>

namespace EndpointObject {
struct CallInfo;
}

namespace calllog {

class CallLog {
public:
    virtual ~CallLog() = default;
    // Inserts the record (row id 0) or updates its row; the record keeps
    // the row id the log reports on success.
    virtual void SaveOrUpdate(const std::shared_ptr<EndpointObject::CallInfo>& record,
                              std::int64_t rowId) = 0;
};

}  // namespace calllog
