#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// One named text setting of a group. Objects are not cached; compare them
// with isImplementedBy or by name().
class ZVMESetting : public virtual ZVMEObject {
public:
    virtual std::string name() const = 0;
    // Read from the store now; "" when it holds none.
    virtual std::string value() const = 0;
    // Writes the store (not given is ""); raises no event.
    virtual void setValue(const std::optional<std::string>& value) = 0;
};

// What a group tells its handlers, on the main queue.
class ZVMESettingsEvents {
public:
    virtual ~ZVMESettingsEvents() = default;
    // A name the group did not hold was set.
    virtual void OnSettingCreated(std::shared_ptr<ZVMESetting> /*setting*/) {}
    // A setting is being removed.
    virtual void OnSettingRemoved(std::shared_ptr<ZVMESetting> /*setting*/) {}
};

// What removeProperty takes: a setting's name, its position, or nothing
// (which is neither, code 1).
using ZVMESettingKey = std::variant<std::monostate, std::string, std::int32_t>;

// A named group of text settings of the endpoint (getSettings of the
// endpoint): its settings in the order the store listed them, then in the
// order they were added. An empty name (code 0) or one holding "\" (code 3
// at its offset) is refused with the code -1 error: the one names the group
// itself, the other a group below it.
class ZVMESettings : public virtual ZVMEObject {
public:
    virtual std::uint64_t count() const = 0;
    // Null and no error for a name the group does not hold.
    virtual std::shared_ptr<ZVMESetting> objectForKey(const std::optional<std::string>& name,
                                                      ZVMEErrorPtr* error) const = 0;
    // Null and the code-0 error for a position not below count().
    virtual std::shared_ptr<ZVMESetting> objectAtIndex(std::uint64_t index,
                                                       ZVMEErrorPtr* error) const = 0;
    // Every setting, taken at once.
    virtual std::vector<std::shared_ptr<ZVMESetting>> allObjects() const = 0;
    // Stores the value (not given is ""); a new name raises OnSettingCreated.
    // The code-0 error when the store could not be written.
    virtual ZVMEErrorPtr setProperty(const std::optional<std::string>& name,
                                     const std::optional<std::string>& value) = 0;
    // The stored text, "" when there is none.
    virtual std::string getProperty(const std::optional<std::string>& name,
                                    ZVMEErrorPtr* error) const = 0;
    // Raises OnSettingRemoved, then takes the setting out. The code-0 error
    // when nothing is found; code 1 for an empty key.
    virtual ZVMEErrorPtr removeProperty(const ZVMESettingKey& key) = 0;
    // setProperty for a SIP address; the code-0 error for text that is not
    // one.
    virtual ZVMEErrorPtr setSipAddress(const std::optional<std::string>& name,
                                       const std::optional<std::string>& sipAddress) = 0;
    // The handlers belong to the group: one added through an object of a
    // group can be removed through another object of that group. Added twice,
    // a handler hears each event twice; one removal takes one.
    virtual void addEventHandler(std::shared_ptr<ZVMESettingsEvents> handler) const = 0;
    virtual void removeEventHandler(const std::shared_ptr<ZVMESettingsEvents>& handler) const = 0;
};
