#pragma once

#include <memory>
#include <string>

namespace zor::base {

// Base of every named engine object. The name is immutable and shared, so a
// log event can keep it after the object is gone.
class NamedObject {
public:
    explicit NamedObject(std::string name)
        : m_name(std::make_shared<const std::string>(std::move(name))) {}
    virtual ~NamedObject() = default;

    const std::string& GetName() const { return *m_name; }
    const std::shared_ptr<const std::string>& GetSharedName() const { return m_name; }

private:
    const std::shared_ptr<const std::string> m_name;
};

}  // namespace zor::base
