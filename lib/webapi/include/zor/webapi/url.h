#pragma once

#include <string>

namespace zor::webapi {

// The parts of an absolute HTTP URL that a request needs:
//
//     scheme "://" host [ ":" port ] [ path [ "?" query ] ]
//
// Any text gives a result; what the text lacks stays empty. Nothing is
// decoded, validated or normalised beyond lowering the scheme and the host
// (ASCII letters only): no user information, no bracketed IPv6 literal, no
// fragment is recognised, so "user:pw@host" reads "pw@host" as the port and a
// "#..." stays in the path or the query.
class url {
public:
    url() = default;
    // Keeps the text; parses it when it is not empty.
    explicit url(const std::string& text);

    // Fills the parts from `text`; the parts are expected to be empty.
    void parse(const std::string& text);

    std::string protocol() const { return m_protocol; }
    std::string host() const { return m_host; }
    std::string path() const { return m_path; }
    std::string port() const { return m_port; }
    std::string query() const { return m_query; }
    // The text exactly as given.
    std::string url_string() const { return m_url; }
    // Path, "?" and query as written; "/" when the text has no path. Empty
    // only for an empty text.
    std::string target() const { return m_target; }

private:
    std::string m_protocol;
    std::string m_host;
    std::string m_path;
    std::string m_port;
    std::string m_query;
    std::string m_url;
    std::string m_target;
};

}  // namespace zor::webapi
