#pragma once

// What a call's information record asks of the call log it is attached to:
// saving the record, changing the stored metadata and synchronization flag
// of its row, and deleting the row. The call log runs each change as a job
// of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace EndpointObject {
struct CallInfo;
}

namespace calllog {

class ICallLog {
public:
    using Completion = std::function<void(bool succeeded, std::int64_t rowId)>;

    virtual ~ICallLog() = default;
    // Inserts the record (row id 0) or updates its row, asynchronously;
    // `done` gets the outcome and the row id on the caller's dispatcher.
    virtual void SaveOrUpdate(const std::shared_ptr<EndpointObject::CallInfo>& record,
                              std::int64_t rowId, Completion done) = 0;
    // Queue a change of the stored metadata or flag of one row.
    virtual void UpdateMetaData(long long id, const std::string& metaData) = 0;
    virtual void UpdateSynchronizationPending(long long id, bool pending) = 0;
    // Queue the deletion of a row, by its id or by the call's Call-ID; false
    // when nothing was queued.
    virtual bool DeleteCallLog(long long id) = 0;
    virtual bool DeleteCallLog(const std::string& callID) = 0;
};

}  // namespace calllog
