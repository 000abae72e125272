#include "zor/webapi/url.h"

#include <string_view>

#include "zor/base/Ascii.h"

namespace zor::webapi {

// A-Z become a-z, every other byte (UTF-8 included) is kept.
using zor::base::ascii::ToLower;

url::url(const std::string& text) : m_url(text) {
    if (!text.empty()) {
        parse(text);
    }
}

void url::parse(const std::string& text) {
    const std::string_view view(text);
    std::size_t hostStart = 0;
    if (const std::size_t separator = view.find("://"); separator != std::string_view::npos) {
        m_protocol = ToLower(view.substr(0, separator));
        hostStart = separator + 3;
    }

    std::size_t pathStart = view.find('/', hostStart);
    if (pathStart == std::string_view::npos) {
        pathStart = view.size();
    }
    std::size_t hostEnd = pathStart;
    // A ':' past the path start belongs to the path or the query.
    if (const std::size_t colon = view.find(':', hostStart); colon < pathStart) {
        m_port = std::string(view.substr(colon + 1, pathStart - colon - 1));
        hostEnd = colon;
    }
    m_host = ToLower(view.substr(hostStart, hostEnd - hostStart));

    const std::size_t question = view.find('?', pathStart);
    if (question == std::string_view::npos) {
        m_path = std::string(view.substr(pathStart));
    } else {
        m_path = std::string(view.substr(pathStart, question - pathStart));
        m_query = std::string(view.substr(question + 1));
    }

    m_target = std::string(view.substr(pathStart));
    if (m_target.empty()) {
        m_target = "/";
    }
}

}  // namespace zor::webapi
