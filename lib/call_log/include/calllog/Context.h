#pragma once

#include <string>

#include "calllog/CallLogSettings.h"
#include "calllog/EventManager.h"
#include "calllog/db/Database.h"

namespace calllog {

// What the call log, its record store and its jobs share: the history
// limits, the open database and the change-event manager. Destroyed in
// reverse: events, database (closes the file), settings.
class Context : public CallLogSettings {
public:
    // A database failure leaves as its zor::db::Exception, with the parts
    // already built destroyed.
    Context(const std::string& path, zor::base::SettingsIO& settings, bool recordOnly);

    db::Database& GetDatabase() { return m_database; }
    EventManager& GetEventManager() { return m_events; }
    // Queries answer nothing and changes do nothing; saving still works.
    bool IsRecordOnly() const { return m_recordOnly; }

private:
    db::Database m_database;
    EventManager m_events;
    const bool m_recordOnly;
};

}  // namespace calllog
