#pragma once

// A SIPp client scenario of one request outside a dialog to the endpoint,
// its answer (checked by SIPp), and the ACK of a refused INVITE.

#include <string>

namespace endpoint::test {

struct SippRequest {
    std::string name = "request";
    std::string method = "INVITE";
    std::string uriScheme = "sip";
    std::string user = "bob";  // of the request URI and To
    std::string toTag;
    std::string extra;  // header lines ending in "\r\n"
    std::string contentType;
    std::string body;
    int code = 0;
    std::string expect;  // a regular expression the answer must match
};

// A body's SDP session lines before its m-lines, on SIPp's own address.
inline constexpr const char* kSippSdpSession =
    "v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n";

inline std::string SippRequestScenario(const SippRequest& s) {
    const std::string uri = s.uriScheme + ":" + s.user + "@[remote_ip]:[remote_port]";
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<scenario name=\"" +
                      s.name + "\">\n  <send retrans=\"500\"><![CDATA[\n";
    xml += s.method + " " + uri + " SIP/2.0\n";
    xml +=
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]\n"
        "To: <sip:" +
        s.user + "@[remote_ip]:[remote_port]>" + (s.toTag.empty() ? "" : ";tag=" + s.toTag) +
        "\nCall-ID: [call_id]\nCSeq: 1 " + s.method +
        "\nContact: <sip:alice@[local_ip]:[local_port]>\nMax-Forwards: 70\n";
    std::string extra = s.extra;
    for (std::size_t at; (at = extra.find("\r\n")) != std::string::npos;) {
        extra.replace(at, 2, "\n");
    }
    xml += extra;
    if (!s.contentType.empty()) {
        xml += "Content-Type: " + s.contentType + "\n";
    }
    xml += "Content-Length: [len]\n\n" + s.body + "]]></send>\n";
    if (s.code != 100) {
        xml += "  <recv response=\"100\" optional=\"true\"/>\n";
    }
    xml += "  <recv response=\"" + std::to_string(s.code) + "\"";
    if (s.expect.empty()) {
        xml += "/>\n";
    } else {
        xml += "><action><ereg regexp=\"" + s.expect +
               "\" search_in=\"msg\" check_it=\"true\" assign_to=\"seen\"/></action></recv>\n"
               "  <Reference variables=\"seen\"/>\n";
    }
    // A refused INVITE is acknowledged; a taken one is left ringing.
    if (s.method == "INVITE" && s.code >= 300) {
        xml += "  <send><![CDATA[\nACK " + uri +
               " SIP/2.0\n[last_Via:]\n"
               "From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]\n"
               "[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\n"
               "Content-Length: 0\n\n]]></send>\n";
    }
    xml += "  <pause milliseconds=\"200\"/>\n</scenario>\n";
    return xml;
}

}  // namespace endpoint::test
