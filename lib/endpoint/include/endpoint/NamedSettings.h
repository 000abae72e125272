#pragma once

// A property bag over one subkey of the endpoint's settings store: every
// value stored directly in the subkey is a named string property. Handlers
// are told when a property is added or removed. Used from one thread.

#include <memory>
#include <string>
#include <vector>

#include "zor/base/EventSource.h"
#include "zor/base/SettingsIO.h"

namespace zor::log {
class Category;
}

namespace endpoint {

class Setting {
public:
    Setting(std::string name, zor::base::SettingsIO& store);
    virtual ~Setting() = default;

    const std::string& GetName() const { return m_name; }
    // "" when missing or not a string.
    std::string GetValue() const;
    // Writes the value only; no event.
    bool SetValue(const std::string& value);

private:
    std::string m_name;
    zor::base::SettingsIO& m_store;
};

class SettingsEventHandler : public ::events::EventsHandler {
public:
    virtual void OnSettingCreated(const std::shared_ptr<Setting>& /*setting*/) {}
    virtual void OnSettingRemoved(const std::shared_ptr<Setting>& /*setting*/) {}
};

// The printed form of a setting's value: names holding "password", "pin",
// "key", "secret" or "token" (any case) print as "********".
std::string PrintableSettingValue(const std::string& name, const std::string& value);

class SettingCreatedEvent {
public:
    SettingCreatedEvent();
    virtual ~SettingCreatedEvent() = default;
    void operator()(SettingsEventHandler* handler, const std::shared_ptr<Setting>& setting) const;

private:
    zor::log::Category& m_log;
};

class SettingRemovedEvent {
public:
    SettingRemovedEvent();
    virtual ~SettingRemovedEvent() = default;
    void operator()(SettingsEventHandler* handler, const std::shared_ptr<Setting>& setting) const;

private:
    zor::log::Category& m_log;
};

class Settings : public ::events::EventSource<SettingsEventHandler*> {
public:
    explicit Settings(zor::base::SettingsIO store);
    ~Settings() override;

    std::size_t GetCount() const { return m_items.size(); }
    bool GetItem(unsigned index, std::shared_ptr<Setting>& result) const;
    // Exact, case-sensitive name.
    bool GetItem(const std::string& name, std::shared_ptr<Setting>& result) const;
    bool HasItemWithKey(const std::string& name) const;
    // Reads the store, whatever the item list holds.
    std::string GetProperty(const std::string& name) const;
    bool SetProperty(const std::string& name, const std::string& value);
    // False when the store could not forget the value (the setting stays).
    bool RemoveProperty(const std::string& name);
    bool RemoveProperty(unsigned index);
    // Refuses text that is not a SIP URL.
    bool SetSipAddress(const std::string& name, const std::string& address);

private:
    std::vector<std::shared_ptr<Setting>> m_items;
    zor::base::SettingsIO m_store;
};

}  // namespace endpoint
