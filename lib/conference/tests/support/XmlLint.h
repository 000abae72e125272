#pragma once

// One XML document in a file, and xmllint's view of it: a document as a
// reader other than our own parser sees it.

#include <string>
#include <vector>

#include "TestFiles.h"

namespace conference::test {

class XmlLint {
public:
    explicit XmlLint(const std::string& text) : m_path(m_dir.Write("document.xml", text)) {}

    zor::test::ToolResult Run(const std::string& options) const {
        return zor::test::RunTool("xmllint " + options + " " + zor::test::ShellQuote(m_path) +
                                  " 2>&1");
    }
    // The string value of an XPath 1.0 expression; "<status N>" when xmllint
    // fails.
    std::string XPath(const std::string& expression) const {
        const zor::test::ToolResult result =
            Run("--xpath " + zor::test::ShellQuote("string(" + expression + ")"));
        if (result.status != 0) {
            return "<status " + std::to_string(result.status) + ">";
        }
        return result.output.substr(0, result.output.find_last_not_of('\n') + 1);
    }
    // "name{namespace}" of every child of the root, in document order.
    std::vector<std::string> Children() const {
        std::vector<std::string> names;
        const int count = std::stoi(XPath("count(/*/*)"));
        for (int i = 1; i <= count; ++i) {
            const std::string at = "/*/*[" + std::to_string(i) + "]";
            names.push_back(XPath("local-name(" + at + ")") + "{" +
                            XPath("namespace-uri(" + at + ")") + "}");
        }
        return names;
    }

private:
    zor::test::TempDir m_dir;
    std::string m_path;
};

}  // namespace conference::test
