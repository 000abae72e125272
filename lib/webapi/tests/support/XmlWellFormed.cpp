#include "XmlWellFormed.h"

#include "TestFiles.h"

namespace zor::webapi::test {

std::string XmlLintComplaints(const std::string& text) {
    zor::test::TempDir dir;
    const std::string path = dir.Write("document.xml", text);
    const zor::test::ToolResult result =
        zor::test::RunTool("xmllint --noout --nonet " + zor::test::ShellQuote(path) + " 2>&1", 30);
    if (result.status != 0 && result.output.empty()) {
        return "xmllint exit status " + std::to_string(result.status);
    }
    return result.output;
}

}  // namespace zor::webapi::test
