#pragma once

// A call log that keeps to the contract of calllog::ICallLog without a
// database: every change runs as a job on a write thread of its own, in the
// order queued; a save copies the record on the caller's thread, inserts
// (row id 0 and no row of that Call-ID, which compares without regard to
// ASCII case) or updates, and posts its completion to the caller's
// dispatcher while the log lives. Create and destroy it on the dispatcher of
// its callers, so no completion runs while it goes.

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calllog/ICallLog.h"
#include "endpoint/EndpointObject.h"
#include "zor/base/Ascii.h"
#include "zor/base/SafetyFlag.h"
#include "zor/net/IOChannelDispatcher.h"

namespace endpoint::test {

class ThreadedCallLog : public calllog::ICallLog {
public:
    struct Row {
        std::shared_ptr<const EndpointObject::CallInfo> record;  // as last saved
        std::string metaData;
        bool synchronizationPending = false;
        int saves = 0;
        // Read from the copy on the write thread, as rows would be written.
        std::uint32_t streams = 0;
        std::uint64_t wireBytesSent = 0;
    };

    ThreadedCallLog()
        : m_writer(
              zor::net::IOChannelDispatcher::Create("CallLogWriter", zor::base::Thread::Normal)) {}
    ~ThreadedCallLog() override {
        m_safety.SetNotAlive();
        Resume();
        m_writer.reset();  // runs the jobs queued so far
    }

    void SaveOrUpdate(const std::shared_ptr<EndpointObject::CallInfo>& record, std::int64_t rowId,
                      Completion done) override {
        zor::net::IOChannelDispatcher* caller =
            zor::net::IOChannelDispatcher::GetCurrentDispatcher();
        if (caller == nullptr) {
            ADD_FAILURE() << "a save from a thread without a dispatcher";
            return;
        }
        std::shared_ptr<const EndpointObject::CallInfo> copy = record->Clone();
        m_writer->Post([this, copy, rowId, caller, done = std::move(done)]() mutable {
            std::int64_t id = rowId;
            bool succeeded = false;
            {
                std::lock_guard lock(m_mutex);
                if (id == 0) {
                    id = FindLocked(copy->callId);
                }
                if (id == 0) {
                    id = ++m_lastId;
                }
                if (m_failSaves == 0) {
                    Row& row = m_rows[id];
                    row.record = copy;
                    row.metaData = copy->metaData;
                    row.synchronizationPending = copy->synchronizationPending;
                    ++row.saves;
                    std::vector<std::shared_ptr<EndpointObject::RTPStreamInfo>> streams;
                    copy->rtpInfo->get_all_streams_info(streams);
                    row.streams = static_cast<std::uint32_t>(streams.size());
                    row.wireBytesSent = 0;
                    for (const auto& stream : streams) {
                        row.wireBytesSent += stream->totalSending->wireByteTotal;
                    }
                    succeeded = true;
                } else {
                    --m_failSaves;
                    id = 0;
                }
            }
            caller->Post(
                m_safety.Guard([done = std::move(done), succeeded, id] { done(succeeded, id); }));
        });
    }
    void UpdateMetaData(long long id, const std::string& metaData) override {
        Change("meta " + std::to_string(id), [id, metaData](std::map<std::int64_t, Row>& rows) {
            if (const auto row = rows.find(id); row != rows.end()) {
                row->second.metaData = metaData;
            }
        });
    }
    void UpdateSynchronizationPending(long long id, bool pending) override {
        Change("sync " + std::to_string(id), [id, pending](std::map<std::int64_t, Row>& rows) {
            if (const auto row = rows.find(id); row != rows.end()) {
                row->second.synchronizationPending = pending;
            }
        });
    }
    bool DeleteCallLog(long long id) override {
        Change("delete " + std::to_string(id),
               [id](std::map<std::int64_t, Row>& rows) { rows.erase(id); });
        return true;
    }
    // Only a Call-ID stored by now is queued.
    bool DeleteCallLog(const std::string& callID) override {
        std::lock_guard lock(m_mutex);
        const std::int64_t id = FindLocked(callID);
        if (id == 0) {
            return false;
        }
        m_writer->Post([this, id] {
            std::lock_guard lock(m_mutex);
            m_rows.erase(id);
        });
        m_requests.push_back("delete " + callID);
        return true;
    }

    // Holds the write thread until Resume: the jobs queued meanwhile wait.
    void Pause() {
        Resume();
        m_gate = std::make_unique<std::promise<void>>();
        m_writer->Post([gate = m_gate->get_future()] { gate.wait(); });
    }
    void Resume() {
        if (m_gate != nullptr) {
            m_gate->set_value();
            m_gate.reset();
        }
    }
    // Every job queued so far has run and posted its completion.
    void Settle() {
        m_writer->SyncCall([] {});
    }
    std::map<std::int64_t, Row> Rows() const {
        std::lock_guard lock(m_mutex);
        return m_rows;
    }
    // The updates and deletions asked for, in order.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // The next `count` saves fail.
    void FailSaves(int count) {
        std::lock_guard lock(m_mutex);
        m_failSaves = count;
    }

private:
    template <class F>
    void Change(std::string request, F change) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(request));
        }
        m_writer->Post([this, change] {
            std::lock_guard lock(m_mutex);
            change(m_rows);
        });
    }
    std::int64_t FindLocked(const std::string& callID) const {
        for (const auto& [id, row] : m_rows) {
            if (zor::base::ascii::EqualsIgnoreCase(row.record->callId, callID)) {
                return id;
            }
        }
        return 0;
    }

    mutable std::mutex m_mutex;
    std::map<std::int64_t, Row> m_rows;
    std::vector<std::string> m_requests;
    std::int64_t m_lastId = 0;
    int m_failSaves = 0;
    std::unique_ptr<std::promise<void>> m_gate;
    zor::base::SafetyFlag m_safety;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_writer;
};

}  // namespace endpoint::test
