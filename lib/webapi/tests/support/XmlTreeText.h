#pragma once

#include <memory>
#include <string>

#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"

// Helpers for tests of the XML document model, parser and writers.
namespace zor::test {

// A one-line structural picture of a subtree that shows what the writer
// would hide: every name's binding (prefix and URI, or none), attributes,
// declarations and text-node boundaries.
//   element     <NAME ATTR... ns{prefix|uri}...>CHILD...</>
//   name        local (no binding) or {prefix|uri}local
//   attribute   @NAME="value"
//   text        "text"
std::string DescribeXml(const zor::webapi::XmlNode* node);
std::string DescribeXml(const zor::webapi::XmlDocument& document);

struct ParsedXml {
    std::shared_ptr<zor::webapi::XmlDocument> document;
    bool error = false;
    std::string message;
    int line = -1;
};
// Parses text in one piece with the given options.
ParsedXml ParseXml(const std::string& text, bool keepUtf8 = false, bool skipWhitespace = false);

// Runs xmllint --noout on the text and returns what it printed on either
// stream together with its exit status as "status N: ...". A well-formed,
// namespace-correct document gives exactly "status 0: ".
std::string XmllintVerdict(const std::string& text);

}  // namespace zor::test
