#pragma once

#include <string>

namespace zor::webapi::test {

// What xmllint says about a document text, standard error included: empty
// for a namespace-well-formed document. (Its exit status alone misses
// namespace errors.)
std::string XmlLintComplaints(const std::string& text);

}  // namespace zor::webapi::test
