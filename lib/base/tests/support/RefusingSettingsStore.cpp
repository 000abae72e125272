/*
 * Builds clones that refuse writes just as their source does and differ from it at most in the
 * key.
 */
#include "RefusingSettingsStore.h"

#include "zor/base/json/Value.h"

namespace zor::test {

std::unique_ptr<zor::base::SettingsIOImpl> RefusingSettingsStore::Clone() const {
    return std::make_unique<RefusingSettingsStore>(GetKey());
}

std::unique_ptr<zor::base::SettingsIOImpl> RefusingSettingsStore::CloneWithSubkey(
    const std::string& subkey) const {
    // Key "A" and subkey "B" give "A\B".
    return std::make_unique<RefusingSettingsStore>(GetKey() + "\\" + subkey);
}

zor::base::json::Value RefusingSettingsStore::ReadValue(const std::string&) const {
    return {};
}

}  // namespace zor::test
