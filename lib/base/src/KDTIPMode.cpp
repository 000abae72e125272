/*
 * Converts an IP mode to its name and back through one table in enum order; null or unmatched text
 * sets the mode to Invalid.
 */
#include "zor/base/KDTIPMode.h"

#include "KDTNames.h"

namespace {

const char* const kNames[] = {"Invalid", "Static", "DHCP"};

}  // namespace

const char* KDTIPMode::GetString() const {
    return zor::base::detail::NameOf(kNames, m_mode, "Unknown IP mode");
}

KDTIPMode& KDTIPMode::GetMode(const char* name) {
    const std::int32_t found = zor::base::detail::FindName(kNames, name);
    m_mode = found < 0 ? Invalid : static_cast<_Mode>(found);
    return *this;
}
