#pragma once

// A SIPp scenario step of the conference engine that called us: it takes
// the next INFO of the dialog, whose document's root element must be
// `root`, and answers it with the engine's default answer for that root.

#include <string>

#include "SippConferenceEngine.h"

namespace conference::test {

inline std::string EngineInfoAnswer(const std::string& root) {
    std::string body;
    for (const EngineAnswer& answer : EngineOptions::DefaultAnswers()) {
        if (answer.root == root) {
            body = answer.body;
        }
    }
    return "  <recv request=\"INFO\">\n    <action>\n"
           "      <ereg regexp=\"&lt;([A-Za-z_]+:)?" +
           root +
           "[ /&gt;]\" search_in=\"body\" check_it=\"true\" assign_to=\"root\"/>\n"
           "    </action>\n  </recv>\n"
           "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
           "[last_Call-ID:]\n[last_CSeq:]\nContent-Type: application/csta+xml\n"
           "Content-Length: [len]\n\n" +
           body + "]]></send>\n";
}

}  // namespace conference::test
