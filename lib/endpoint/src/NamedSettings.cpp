/*
 * Keeps a list of named settings in step with a backing store and tells event handlers when a
 * setting appears or goes. The store holds the values; the list holds one shared object per known
 * name, filled from the store at construction. Writes and deletes go to the store first, and the
 * list and the events follow only when the store accepted the change. The event objects write a
 * log line before calling a handler, with values masked when the name suggests a secret.
 */
#include "endpoint/NamedSettings.h"

#include <algorithm>
#include <cctype>

#include "zor/log/Category.h"
#include "zor/sip/SipURL.h"

namespace endpoint {

namespace {

// The match is by substring on a lowercased copy, so "SipPassword" and "PIN" count, and so do
// "Keyboard" and "Mapping".
bool HoldsSecretWord(const std::string& name) {
    std::string lower(name.size(), '\0');
    std::transform(name.begin(), name.end(), lower.begin(), [](char c) {
        // Going through unsigned char matters: std::tolower is undefined for negative values,
        // which a plain char can hold for non-ASCII bytes.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    for (const char* word : {"password", "pin", "key", "secret", "token"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string PrintableSettingValue(const std::string& name, const std::string& value) {
    // The mask has a fixed length, so the log doesn't reveal how long the value is.
    return HoldsSecretWord(name) ? std::string("********") : value;
}

Setting::Setting(std::string name, zor::base::SettingsIO& store)
    : m_name(std::move(name)), m_store(store) {}

std::string Setting::GetValue() const {
    return m_store.ReadString(m_name, "");
}

bool Setting::SetValue(const std::string& value) {
    long error = 0;
    return m_store.WriteString(m_name, value, error);
}

SettingCreatedEvent::SettingCreatedEvent()
    : m_log(zor::log::Category::GetInstance("conference.events")) {}

void SettingCreatedEvent::operator()(SettingsEventHandler* handler,
                                     const std::shared_ptr<Setting>& setting) const {
    if (handler == nullptr) {
        return;
    }
    // The trace line is inside the try as well, so a failure while reading the value for the log
    // also ends in the error line and the handler isn't called.
    try {
        m_log.Notice("%s. => Try raise OnSettingCreated event. Setting. Name = %s, Value = %s.",
                     "operator()", setting->GetName().c_str(),
                     PrintableSettingValue(setting->GetName(), setting->GetValue()).c_str());
        handler->OnSettingCreated(setting);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnSettingCreated event", "operator()");
    }
}

SettingRemovedEvent::SettingRemovedEvent()
    : m_log(zor::log::Category::GetInstance("conference.events")) {}

void SettingRemovedEvent::operator()(SettingsEventHandler* handler,
                                     const std::shared_ptr<Setting>& setting) const {
    if (handler == nullptr) {
        return;
    }
    try {
        m_log.Notice("%s. => Try raise OnSettingRemoved event. Setting. Name = %s, Value = %s.",
                     "operator()", setting->GetName().c_str(),
                     PrintableSettingValue(setting->GetName(), setting->GetValue()).c_str());
        handler->OnSettingRemoved(setting);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnSettingRemoved event", "operator()");
    }
}

Settings::Settings(zor::base::SettingsIO store) : m_store(std::move(store)) {
    std::vector<std::string> names;
    // When the names can't be listed the object starts with an empty list; no error leaves the
    // constructor.
    if (m_store.EnumValuesSettingsIO(names) == 0) {
        for (const std::string& name : names) {
            m_items.push_back(std::make_shared<Setting>(name, m_store));
        }
    }
}

Settings::~Settings() = default;

bool Settings::GetItem(unsigned index, std::shared_ptr<Setting>& result) const {
    if (index >= m_items.size()) {
        return false;
    }
    result = m_items[index];
    return true;
}

// Searches in list order and takes the first match; on a miss `result` keeps what the caller had
// in it.
bool Settings::GetItem(const std::string& name, std::shared_ptr<Setting>& result) const {
    for (const auto& item : m_items) {
        if (item->GetName() == name) {
            result = item;
            return true;
        }
    }
    return false;
}

bool Settings::HasItemWithKey(const std::string& name) const {
    std::shared_ptr<Setting> found;
    return GetItem(name, found);
}

std::string Settings::GetProperty(const std::string& name) const {
    return m_store.ReadString(name, "");
}

bool Settings::SetProperty(const std::string& name, const std::string& value) {
    long error = 0;
    if (!m_store.WriteString(name, value, error)) {
        return false;
    }
    // A listed setting needs no new object and raises no event, so overwriting a value is silent
    // here.
    if (HasItemWithKey(name)) {
        return true;
    }
    auto setting = std::make_shared<Setting>(name, m_store);
    // Listed before the event is raised, so a handler that looks the name up already finds it.
    m_items.push_back(setting);
    RaiseEvent(SettingCreatedEvent(), setting);
    return true;
}

bool Settings::RemoveProperty(const std::string& name) {
    long error = 0;
    if (!m_store.DeleteValue(name, error)) {
        return false;  // still stored: it stays listed
    }
    auto found = std::find_if(m_items.begin(), m_items.end(),
                              [&](const auto& item) { return item->GetName() == name; });
    if (found == m_items.end()) {
        return false;
    }
    // This copy keeps the setting alive through the event. The iterator can't be used afterwards,
    // because a handler may change the list.
    std::shared_ptr<Setting> removed = *found;
    RaiseEvent(SettingRemovedEvent(), removed);
    // A handler may have removed it meanwhile.
    auto again = std::find(m_items.begin(), m_items.end(), removed);
    if (again != m_items.end()) {
        m_items.erase(again);
    }
    return true;
}

bool Settings::RemoveProperty(unsigned index) {
    if (index >= m_items.size()) {
        return false;
    }
    // The name is taken before the other overload runs, since that one may erase the item at this
    // index.
    const std::string name = m_items[index]->GetName();
    return RemoveProperty(name);
}

bool Settings::SetSipAddress(const std::string& name, const std::string& address) {
    SipURL url;
    std::string error;
    if (!url.FromString(address, error)) {
        zor::log::Category::GetInstance("endpoint.settings")
            .Error("%s failed due to error: %s", "SetSipAddress", error.c_str());
        return false;
    }
    // Parsing serves as a check alone: the text is stored as the caller gave it, not as the parsed
    // URL would print it.
    return SetProperty(name, address);
}

}  // namespace endpoint
