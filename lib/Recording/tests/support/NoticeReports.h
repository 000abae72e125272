#pragma once

// Collects what an agent reports on its state_changed signal.

#include <variant>
#include <vector>

#include "recording/NotificationAgent.h"

namespace recording::notice_test {

struct NoticeReport {
    std::size_t index;    // the subject's alternative
    const void* subject;  // the object it names
    KDRecordingSessionState state;
    KDRSSReasonCode reason;

    bool operator==(const NoticeReport&) const = default;
};

class NoticeReports {
public:
    explicit NoticeReports(details::INotificationAgent& agent) {
        m_connection = agent.state_changed.connect(
            [this, &agent](details::INotificationAgent* from, const NotificationSubject& subject,
                           KDRecordingSessionState state, KDRSSReasonCode reason) {
                fromItself = fromItself && from == &agent;
                const void* object = std::visit(
                    [](const auto& pointer) -> const void* { return pointer.get(); }, subject);
                reports.push_back({subject.index(), object, state, reason});
            });
    }

    std::vector<NoticeReport> reports;
    // Every report named the agent itself as the reporter.
    bool fromItself = true;

private:
    boost::signals2::scoped_connection m_connection;
};

}  // namespace recording::notice_test
