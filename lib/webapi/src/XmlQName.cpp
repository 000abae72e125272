#include "zor/webapi/XmlQName.h"

#include <cstdio>

#include "zor/base/StringUtils.h"

namespace zor::webapi {

bool XmlQName::operator==(const XmlQName& other) const {
    if (m_localName != other.m_localName) {
        return false;
    }
    if (!m_namespace) {
        return other.uri().empty();
    }
    return other.m_namespace && m_namespace->m_uri == other.m_namespace->m_uri;
}

const std::string& XmlQName::uri() const {
    return m_namespace ? m_namespace->m_uri : zor::base::EMPTY_STRING;
}

const std::string& XmlQName::prefix() const {
    return m_namespace ? m_namespace->m_prefix : zor::base::EMPTY_STRING;
}

void XmlQName::dump() const {
    if (!prefix().empty()) {
        std::printf("%s:%s", prefix().c_str(), m_localName.c_str());
    } else {
        std::printf("%s", m_localName.c_str());
    }
}

}  // namespace zor::webapi
